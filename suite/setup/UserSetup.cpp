/*
 * Creates the user table and writes one user by id, with its code, locale and optional business
 * partner, replacing any earlier row for that id.
 */
#include "Suite/UserSetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"

namespace suite {

void CreateUserSchema(const std::string& connectionString) {
  RunStatements(connectionString,
                {"CREATE TABLE IF NOT EXISTS VYLUSER (USERID VARCHAR(255) NOT NULL, USERCODE VARCHAR(255) NOT NULL, "
                 "LOCALEID INTEGER NOT NULL, BUSINESSPARTNERID INTEGER, PRIMARY KEY (USERID))"});
}

void SetUser(const std::string& connectionString, const std::string& userId, const std::string& userCode,
             int32_t localeId, std::optional<int32_t> businessPartnerId) {
  // The id is quoted once for both statements. An empty businessPartnerId stores NULL, while
  // userCode is always quoted because its column is NOT NULL.
  const std::string id = SqlText(userId);
  RunStatements(connectionString,
                {"DELETE FROM VYLUSER WHERE USERID = " + id,
                 "INSERT INTO VYLUSER (USERID, USERCODE, LOCALEID, BUSINESSPARTNERID) VALUES (" + id + ", " +
                     SqlText(userCode) + ", " + std::to_string(localeId) + ", " +
                     (businessPartnerId ? std::to_string(*businessPartnerId) : std::string("NULL")) + ")"});
}

}  // namespace suite
