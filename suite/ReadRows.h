#pragma once
// The rows of one query on the common database, each a vector of its fields' values, read forward-only.
#include <string>
#include <vector>

#include "com/Variant.h"

namespace suite {

using Rows = std::vector<std::vector<com::Variant>>;

// what names the data in the error of an installation without the common database.
Rows ReadRows(const char* source, const std::string& what, const std::string& sql);
// The one row of a key; an unknown key fails with 5 and "<thing> "<key>" is not known".
std::vector<com::Variant> ReadOne(const char* source, const std::string& what, const std::string& sql,
                                  const std::string& thing, const std::string& key);

}  // namespace suite
