/*
 * Creates the RFI response table and writes one response id with an optional business partner. Any
 * earlier row for that id is replaced, and an empty optional stores NULL.
 */
#include "Suite/RFIResponseSetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"

namespace suite {

void CreateRFIResponseSchema(const std::string& connectionString) {
  RunStatements(connectionString, {"CREATE TABLE IF NOT EXISTS HALVEXRFIRESPONSE (RESPONSEID VARCHAR(255) NOT NULL, "
                                   "BUSINESSPARTNERID INTEGER, PRIMARY KEY (RESPONSEID))"});
}

void SetRFIResponse(const std::string& connectionString, const std::string& responseId,
                    std::optional<int32_t> businessPartnerId) {
  // The id is text. It is quoted once and used in both statements, so the DELETE removes exactly
  // the row the INSERT then rewrites.
  const std::string id = SqlText(responseId);
  RunStatements(connectionString,
                {"DELETE FROM HALVEXRFIRESPONSE WHERE RESPONSEID = " + id,
                 "INSERT INTO HALVEXRFIRESPONSE (RESPONSEID, BUSINESSPARTNERID) VALUES (" + id + ", " +
                     (businessPartnerId ? std::to_string(*businessPartnerId) : std::string("NULL")) + ")"});
}

}  // namespace suite
