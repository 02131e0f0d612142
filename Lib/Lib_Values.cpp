/*
 * Predicates that sort loosely typed values into blank, true or non-zero.
 */
#include "Lib/Lib_Values.h"

#include <string>

#include "com/Text.h"

namespace Lib {

using com::Variant;

bool IsNullOrBlank(const Variant& v) {
  if (v.IsEmpty() || v.IsMissing() || v.IsNull()) return true;
  if (!v.IsString()) return false;
  // Only spaces count as blank: a tab makes the text non-blank, while an empty string is blank.
  return v.Str().find_first_not_of(' ') == std::string::npos;
}

bool IsBlankText(const Variant& v) {
  if (v.IsEmpty()) return true;
  // Null is not blank here, unlike in IsNullOrBlank.
  if (v.IsNull()) return false;
  return com::Trim(v.ToString()).empty();
}

bool IsTrue(const Variant& v) { return !v.IsNull() && v.ToBool(); }

bool IsNonZero(const Variant& v) { return !v.IsNull() && !v.IsEmpty() && v.ToDouble() != 0; }

}  // namespace Lib
