/*
 * Creates the category table and writes one row per category id. Each write deletes any row with
 * that id and then inserts the new one, so a repeated call replaces the row instead of failing on
 * the key.
 */
#include "Suite/CategorySetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"

namespace suite {

void CreateCategorySchema(const std::string& connectionString) {
  RunStatements(connectionString, {"CREATE TABLE IF NOT EXISTS HALVEXCATEGORY (CATEGORYID INTEGER NOT NULL, "
                                   "RFQWORKFLOWGRPCODE VARCHAR(50), PRIMARY KEY (CATEGORYID))"});
}

void SetCategory(const std::string& connectionString, int32_t categoryId, const std::optional<std::string>& group) {
  const std::string id = std::to_string(categoryId);
  // Calling twice with id 7 leaves one row holding the group from the last call. An empty optional
  // writes SQL NULL, not an empty text.
  RunStatements(connectionString, {"DELETE FROM HALVEXCATEGORY WHERE CATEGORYID = " + id,
                                   "INSERT INTO HALVEXCATEGORY (CATEGORYID, RFQWORKFLOWGRPCODE) VALUES (" + id + ", " +
                                       (group ? SqlText(*group) : std::string("NULL")) + ")"});
}

}  // namespace suite
