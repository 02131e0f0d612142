#pragma once
// The membership directory's users, kept in the common database (connection string "Tircom" of the
// application "VylServer") in VYLMEMBERUSER and VYLMEMBERUSERTYPE.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vylenor {

struct MemberRecord {
  std::string userId, emailAddress, firstName, lastName, localeId, employeeNumber;
  int32_t languageId = 0;
  std::vector<int32_t> userTypes;
};

// The common database's connection string from the configuration.
std::string DirectoryConnectionString();
// The user with exactly this identifier, or nullopt.
std::optional<MemberRecord> FindMember(const std::string& connectionString, const std::string& userId);

}  // namespace vylenor
