#pragma once
// The runtime's small text helpers. Case is that of ASCII letters only: every other byte (UTF-8 included)
// stays as it is and compares as itself.
#include <string>
#include <string_view>

namespace com {

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// The text without the given characters at either end (by default spaces only).
std::string Trim(std::string_view s, std::string_view chars = " ");
// The same, as a view into s (no copy; s must outlive it).
std::string_view TrimView(std::string_view s, std::string_view chars = " ");
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace com
