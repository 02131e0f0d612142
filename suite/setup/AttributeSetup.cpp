/*
 * Creates and fills the attribute tables in the common database: HALVEXATTRIBUTE holds one data
 * type per code, and HALVEXATTRIBUTENAME holds a display name per code and locale. Each setter
 * replaces a row by deleting the row of the same key and then inserting the new one. Text values
 * pass through SqlText before they go into the statements.
 */
#include "Suite/AttributeSetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"

namespace suite {

// Both tables are created only when absent, so calling this again leaves existing rows as they
// are.
void CreateAttributeSchema(const std::string& connectionString) {
  RunStatements(connectionString,
                {"CREATE TABLE IF NOT EXISTS HALVEXATTRIBUTE (ATTRIBUTECODE VARCHAR(255) NOT NULL, DATATYPE INTEGER "
                 "NOT NULL, PRIMARY KEY (ATTRIBUTECODE))",
                 "CREATE TABLE IF NOT EXISTS HALVEXATTRIBUTENAME (ATTRIBUTECODE VARCHAR(255) NOT NULL, LOCALEID "
                 "INTEGER NOT NULL, DISPLAYNAME VARCHAR(255) NOT NULL, PRIMARY KEY (ATTRIBUTECODE, LOCALEID))"});
}

void SetAttribute(const std::string& connectionString, const std::string& code, int32_t dataType) {
  const std::string c = SqlText(code);
  // The delete runs before the insert, so a second call with the same code gives the new data type
  // instead of breaking the primary key.
  RunStatements(connectionString, {"DELETE FROM HALVEXATTRIBUTE WHERE ATTRIBUTECODE = " + c,
                                   "INSERT INTO HALVEXATTRIBUTE (ATTRIBUTECODE, DATATYPE) VALUES (" + c + ", " +
                                       std::to_string(dataType) + ")"});
}

void SetAttributeName(const std::string& connectionString, const std::string& code, int32_t localeId,
                      const std::string& displayName) {
  // The key is the code and locale pair, so names of the code in other locales stay. The locale is
  // a number and goes in without SqlText.
  const std::string c = SqlText(code), l = std::to_string(localeId);
  RunStatements(connectionString,
                {"DELETE FROM HALVEXATTRIBUTENAME WHERE ATTRIBUTECODE = " + c + " AND LOCALEID = " + l,
                 "INSERT INTO HALVEXATTRIBUTENAME (ATTRIBUTECODE, LOCALEID, DISPLAYNAME) VALUES (" + c + ", " + l +
                     ", " + SqlText(displayName) + ")"});
}

}  // namespace suite
