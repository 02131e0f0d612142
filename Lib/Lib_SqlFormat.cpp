/*
 * Turns values into SQL literal text by calling a named method on the object held in o_ with one
 * argument and converting the result to a string; ThreadFormatter gives each thread its own
 * formatter.
 */
#include "Lib/Lib_SqlFormat.h"

#include "com/Registry.h"

namespace Lib {

std::string SqlFormatter::Call(const char* member, com::Variant v) const {
  // The argument in place, without a list made for one value.
  com::Variant args[1] = {std::move(v)};
  return com::CallMethod(o_, member, std::span<com::Variant>(args)).ToString();
}

std::string SqlFormatter::Text(const std::string& v) const { return Call("FormatSqlText", com::Variant(v)); }
std::string SqlFormatter::String(const std::string& v) const { return Call("FormatSqlString", com::Variant(v)); }
std::string SqlFormatter::Long(int32_t v) const { return Call("FormatSqlLong", com::Variant(v)); }
std::string SqlFormatter::Double(double v) const { return Call("FormatSqlDouble", com::Variant(v)); }
std::string SqlFormatter::Date(com::Date v) const { return Call("FormatSqlDate", com::Variant(v)); }

SqlFormatter NewFormatter() { return SqlFormatter(com::CreateObject("VylLibrary.Utilities")); }

const SqlFormatter& ThreadFormatter() {
  // Built on the thread's first call and reused by every later call on that thread.
  thread_local SqlFormatter f = NewFormatter();
  return f;
}

}  // namespace Lib
