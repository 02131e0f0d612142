#pragma once
// The platform's text comparison, where the components compare or search text without regard to case: both
// sides upper-cased character by character (nls::UpperCase), so that "É" finds "é" while "ß" stays itself.
// Upper-casing keeps every character's count of UTF-16 units, so a position found holds in the text itself;
// positions count as com::InStr counts them.
#include <cstdint>
#include <string_view>

namespace Lib {

bool SameText(std::string_view a, std::string_view b);
int32_t InStrText(int32_t start, std::string_view s, std::string_view find);

}  // namespace Lib
