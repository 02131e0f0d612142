#include "com/Text.h"

#include <cstring>

#include "com/Error.h"

namespace com {

namespace {
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One character of UTF-8 text: its bytes and its UTF-16 units.
struct Char {
  size_t bytes;
  int32_t units;
};

// The character at s[i]. A sequence that is no UTF-8 (overlong, a surrogate, beyond U+10FFFF, cut short) is
// taken as one byte of one unit.
Char CharAt(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return {1, 1};
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return {1, 1};
  if (i + n > s.size()) return {1, 1};
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return {1, 1};
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {1, 1};
  return {n, n == 4 ? 2 : 1};
}

void CheckStart(int32_t start) {
  if (start < 1) Raise(err::InvalidCall, "", "A text position counts from 1");
}

void CheckLength(int32_t length) {
  if (length < 0) Raise(err::InvalidCall, "", "A text length cannot be negative");
}

// The whole characters of s within the units [from, from + count), from counted from 0.
std::string Units(std::string_view s, int64_t from, int64_t count) {
  const int64_t end = from + count;
  size_t first = s.size(), last = s.size();
  int64_t u = 0;
  for (size_t i = 0; i < s.size();) {
    const Char c = CharAt(s, i);
    if (u >= end) {
      last = i;
      break;
    }
    if (first == s.size() && u >= from) first = i;
    if (u + c.units > end) {
      last = i;
      break;
    }
    u += c.units;
    i += c.bytes;
  }
  if (first >= last) return {};
  return std::string(s.substr(first, last - first));
}
}  // namespace

std::string Upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = UpperChar(c);
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = LowerChar(c);
  return r;
}

std::string_view TrimView(std::string_view s, std::string_view chars) {
  const size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

std::string Trim(std::string_view s, std::string_view chars) { return std::string(TrimView(s, chars)); }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly spelt alike: those are answered by one comparison.
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  // Otherwise they mostly come in one case: eight bytes that are equal need no folding, and are compared at once.
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x == y) continue;
    for (size_t k = i; k < i + 8; ++k)
      if (UpperChar(a[k]) != UpperChar(b[k])) return false;
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

int32_t Len(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const Char c = CharAt(s, i);
    n += c.units;
    i += c.bytes;
  }
  return static_cast<int32_t>(n);
}

std::string Left(std::string_view s, int32_t length) {
  CheckLength(length);
  return Units(s, 0, length);
}

std::string Mid(std::string_view s, int32_t start) {
  CheckStart(start);
  return Units(s, start - 1, INT64_MAX / 2);
}

std::string Mid(std::string_view s, int32_t start, int32_t length) {
  CheckStart(start);
  CheckLength(length);
  return Units(s, start - 1, length);
}

int32_t InStr(int32_t start, std::string_view s, std::string_view find) {
  CheckStart(start);
  int64_t u = 0;
  for (size_t i = 0; i < s.size();) {
    const Char c = CharAt(s, i);
    if (u >= start - 1 && s.size() - i >= find.size() && std::memcmp(s.data() + i, find.data(), find.size()) == 0)
      return static_cast<int32_t>(u + 1);
    u += c.units;
    i += c.bytes;
  }
  return 0;
}

std::string ConcatText(const Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }

}  // namespace com
