// "VylLibrary.Utilities": values as SQL literals of the product database.
#include "VylenorFramework/Utilities.h"

#include "Classes.h"
#include "SqlLiteral.h"
#include "com/Dispatch.h"

namespace vylenor {

namespace {

class Utilities final : public IUtilities {
 public:
  // The two text forms are the same literal: both keep every character as data.
  std::string FormatSqlText(const std::string& value) override { return TextLiteral(value); }
  std::string FormatSqlString(const std::string& value) override { return TextLiteral(value); }
  std::string FormatSqlLong(int32_t value) override { return LongLiteral(value); }
  std::string FormatSqlDouble(double value) override { return DoubleLiteral(value); }
  std::string FormatSqlDate(com::Date value) override { return DateLiteral(value); }

  const char* ClassName() const override { return "VylLibrary.Utilities"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Utilities>()
                                            .Method("FormatSqlText", &Utilities::FormatSqlText)
                                            .Method("FormatSqlString", &Utilities::FormatSqlString)
                                            .Method("FormatSqlLong", &Utilities::FormatSqlLong)
                                            .Method("FormatSqlDouble", &Utilities::FormatSqlDouble)
                                            .Method("FormatSqlDate", &Utilities::FormatSqlDate)
                                            .Build();
    return &t;
  }
};

}  // namespace

com::ObjectPtr NewUtilities() { return std::make_shared<Utilities>(); }

}  // namespace vylenor
