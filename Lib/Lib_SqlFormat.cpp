#include "Lib/Lib_SqlFormat.h"

#include <vector>

#include "com/Registry.h"

namespace Lib {

std::string SqlFormatter::Call(const char* member, com::Variant v) const {
  std::vector<com::Variant> args{std::move(v)};
  return com::Deref(o_).Invoke(member, com::DispKind::Method, args).ToString();
}

std::string SqlFormatter::Text(const std::string& v) const { return Call("FormatSqlText", com::Variant(v)); }
std::string SqlFormatter::String(const std::string& v) const { return Call("FormatSqlString", com::Variant(v)); }
std::string SqlFormatter::Long(int32_t v) const { return Call("FormatSqlLong", com::Variant(v)); }
std::string SqlFormatter::Double(double v) const { return Call("FormatSqlDouble", com::Variant(v)); }
std::string SqlFormatter::Date(com::Date v) const { return Call("FormatSqlDate", com::Variant(v)); }

SqlFormatter NewFormatter() { return SqlFormatter(com::CreateObject("VylLibrary.Utilities")); }

const SqlFormatter& ThreadFormatter() {
  thread_local SqlFormatter f = NewFormatter();
  return f;
}

}  // namespace Lib
