#pragma once
// SQL literals as the formatter writes them; also used for the directory's own queries.
#include <cstdint>
#include <string>
#include <string_view>

#include "com/Variant.h"

namespace vylenor {

// '...' with every quote doubled; refuses a NUL character (5), which neither database stores in text.
std::string TextLiteral(std::string_view value);
std::string LongLiteral(int32_t value);
// Shortest text that reads back as the same double, always with a "." or an exponent so that the
// database takes it as a fractional number; refuses NaN and infinities (5).
std::string DoubleLiteral(double value);
std::string DateLiteral(com::Date value);

}  // namespace vylenor
