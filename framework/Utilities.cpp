// "VylLibrary.Utilities": values as SQL literals of the product database.
#include "VylenorFramework/Utilities.h"

#include "Classes.h"
#include "SqlLiteral.h"
#include "com/Dispatch.h"

namespace vylenor {

namespace {

class Utilities final : public IUtilities {
 public:
  ZEQO_VYLLIBRARY_UTILITIES_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "VylLibrary.Utilities"; }
  ZEQO_DISPATCH_TABLE(Utilities, ZEQO_VYLLIBRARY_UTILITIES_MEMBERS)
};

// The two text forms are the same literal: both keep every character as data.
std::string Utilities::FormatSqlText(const std::string& value) { return TextLiteral(value); }

std::string Utilities::FormatSqlString(const std::string& value) { return TextLiteral(value); }

std::string Utilities::FormatSqlLong(int32_t value) { return LongLiteral(value); }

std::string Utilities::FormatSqlDouble(double value) { return DoubleLiteral(value); }

std::string Utilities::FormatSqlDate(com::Date value) { return DateLiteral(value); }

}  // namespace

com::ObjectPtr NewUtilities() { return std::make_shared<Utilities>(); }

}  // namespace vylenor
