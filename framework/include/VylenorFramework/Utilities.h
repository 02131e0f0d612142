#pragma once
// Interface of "VylLibrary.Utilities", the SQL-literal formatter, in slot order.
#include <string>

#include "com/Members.h"
#include "com/Object.h"

// The members of IUtilities in slot order.
#define ZEQO_VYLLIBRARY_UTILITIES_MEMBERS(X)                           \
  X(Method, std::string, FormatSqlText, (const std::string& value))   \
  X(Method, std::string, FormatSqlString, (const std::string& value)) \
  X(Method, std::string, FormatSqlLong, (int32_t value))              \
  X(Method, std::string, FormatSqlDouble, (double value))             \
  X(Method, std::string, FormatSqlDate, (com::Date value))

namespace vylenor {

class IUtilities : public com::Object {
 public:
  ZEQO_VYLLIBRARY_UTILITIES_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace vylenor
