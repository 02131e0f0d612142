#pragma once
// The users of "VylCommon.User" live in the common database (connection string "Tircom" of the application
// "VylServer"), one row per user:
//   VYLUSER (USERID VARCHAR(255) NOT NULL, USERCODE VARCHAR(255) NOT NULL, LOCALEID INTEGER NOT NULL,
//            BUSINESSPARTNERID INTEGER, PRIMARY KEY (USERID))
// BUSINESSPARTNERID is the partner a supplier's user belongs to; NULL for a user of the buyer's company.
#include <cstdint>
#include <optional>
#include <string>

namespace suite {

// Creates the table when it does not exist.
void CreateUserSchema(const std::string& connectionString);
// Adds a user, or replaces the one of the same identifier.
void SetUser(const std::string& connectionString, const std::string& userId, const std::string& userCode,
             int32_t localeId, std::optional<int32_t> businessPartnerId = std::nullopt);

}  // namespace suite
