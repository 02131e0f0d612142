#pragma once
// The runtime's small text helpers. Upper, Lower and SameTextIgnoringCase know the case of ASCII letters only
// (names, switches, keywords): every other byte (UTF-8 included) stays as it is and compares as itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "com/Variant.h"

namespace com {

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// s as Lower makes it, into buf when it fits and into spill otherwise: a name lowered for a lookup, not copied.
template <size_t N>
std::string_view LowerView(std::string_view s, char (&buf)[N], std::string& spill) {
  if (s.size() > N) return spill = Lower(s);
  for (size_t i = 0; i < s.size(); ++i) buf[i] = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
  return std::string_view(buf, s.size());
}
// The text without the given characters at either end (by default spaces only).
std::string Trim(std::string_view s, std::string_view chars = " ");
// The same, as a view into s (no copy; s must outlive it).
std::string_view TrimView(std::string_view s, std::string_view chars = " ");
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// A map by text that a view finds without a copy (a name lowered by LowerView, say).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using ByText = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// The platform's Len, Left, Mid and InStr on UTF-8 text. They count as the platform's strings do, in UTF-16
// code units: a character beyond U+FFFF counts 2. A cut never halves such a character: one that a position or
// a length would split is left out whole, so that every result is whole characters. A byte that is no UTF-8
// counts as one unit and stays as it is. Positions count from 1; a start below 1 or a negative length is an
// invalid argument (5).
int32_t Len(std::string_view s);
std::string Left(std::string_view s, int32_t length);
std::string Mid(std::string_view s, int32_t start);
std::string Mid(std::string_view s, int32_t start, int32_t length);
// The position of the first find in s at or after start, compared byte for byte and found only where a
// character begins; 0 when there is none. An empty find is found at start when start is within s.
int32_t InStr(int32_t start, std::string_view s, std::string_view find);

// The text a value adds when the platform joins it to text: Null and Empty add nothing, any other value its
// text (so that Null & ": " gives ": ").
std::string ConcatText(const Variant& v);

}  // namespace com
