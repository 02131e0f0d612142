#pragma once
// Interface of "VylLibrary.Utilities", the SQL-literal formatter, in slot order.
#include <string>

#include "com/Object.h"

namespace vylenor {

class IUtilities : public com::Object {
 public:
  virtual std::string FormatSqlText(const std::string& value) = 0;
  virtual std::string FormatSqlString(const std::string& value) = 0;
  virtual std::string FormatSqlLong(int32_t value) = 0;
  virtual std::string FormatSqlDouble(double value) = 0;
  virtual std::string FormatSqlDate(com::Date value) = 0;
};

}  // namespace vylenor
