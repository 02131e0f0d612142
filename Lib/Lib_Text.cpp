/*
 * Compares and searches text without regard to case by upper-casing both sides through the locale
 * library first.
 */
#include "Lib/Lib_Text.h"

#include "com/Text.h"
#include "nls/Locale.h"

namespace Lib {

bool SameText(std::string_view a, std::string_view b) { return nls::UpperCase(a) == nls::UpperCase(b); }

int32_t InStrText(int32_t start, std::string_view s, std::string_view find) {
  return com::InStr(start, nls::UpperCase(s), nls::UpperCase(find));
}

}  // namespace Lib
