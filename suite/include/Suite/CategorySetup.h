#pragma once
// The categories of "HalvexCategory.Category" live in the common database (connection string "Tircom" of the
// application "VylServer"), one row per category:
//   HALVEXCATEGORY (CATEGORYID INTEGER NOT NULL, RFQWORKFLOWGRPCODE VARCHAR(50), PRIMARY KEY (CATEGORYID))
// RFQWORKFLOWGRPCODE is the workflow group that approves the category's documents; NULL for none.
#include <cstdint>
#include <optional>
#include <string>

namespace suite {

// Creates the table when it does not exist.
void CreateCategorySchema(const std::string& connectionString);
// Adds a category, or replaces the one of the same identifier.
void SetCategory(const std::string& connectionString, int32_t categoryId, const std::optional<std::string>& group);

}  // namespace suite
