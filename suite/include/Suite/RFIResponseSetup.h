#pragma once
// The responses of "HalvexResponse.RFIResponse" live in the common database (connection string "Tircom" of the
// application "VylServer"), one row per response:
//   HALVEXRFIRESPONSE (RESPONSEID VARCHAR(255) NOT NULL, BUSINESSPARTNERID INTEGER, PRIMARY KEY (RESPONSEID))
// BUSINESSPARTNERID is the supplier that responded; NULL for a response entered inside the buyer's company.
#include <optional>
#include <string>

namespace suite {

// Creates the table when it does not exist.
void CreateRFIResponseSchema(const std::string& connectionString);
// Adds a response, or replaces the one of the same identifier.
void SetRFIResponse(const std::string& connectionString, const std::string& responseId,
                    std::optional<int32_t> businessPartnerId);

}  // namespace suite
