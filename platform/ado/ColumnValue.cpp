/*
 * Decides what a table column stores for a written value. ConvertToKind applies the platform's
 * conversion for a kind, and StoredValue runs it under the ColumnRule that RuleOf derives from a
 * described column. StoredValue then checks any text result for valid UTF-8 and for the declared
 * length in characters. ReadWidth must have run on the column first, or RuleOf copies stale small
 * and wide flags. Column and UTF-8 refusals raise errors::MultipleStep through Refuse, with the
 * column or the text named in the message.
 */
#include "ColumnValue.h"

#include <cstring>

#include "Session.h"
#include "SqlDate.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

// Refuse appends the reason and the closing parenthesis to this prefix.
constexpr const char* kMultipleStep = "Multiple-step operation generated errors. Check each status value. (";

[[noreturn]] void Refuse(const char* source, const std::string& why) {
  com::Raise(errors::MultipleStep, source, kMultipleStep + why + ")");
}

// The length of the first UTF-8 sequence of s at i (0: not valid there), with what PostgreSQL refuses refused:
// overlong forms, surrogates and code points beyond U+10FFFF.
size_t SequenceLength(std::string_view s, size_t i) {
  // Bytes are read as unsigned so that lead bytes of 0x80 and above compare by their value.
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // Lead bytes 0x80 to 0xC1 and 0xF5 and above are refused outright; the mask keeps the lead
  // byte's payload bits.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  // Example: F4 90 80 80 decodes to 0x110000, beyond U+10FFFF, and is refused; ED A0 80 decodes to
  // 0xD800, a surrogate; E0 80 80 decodes to 0, an overlong form.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The number of characters of valid UTF-8 text; npos when it is not valid.
size_t Characters(std::string_view s) {
  size_t count = 0;
  // The loop's increment adds one per pass, so each fast path adds one less than the bytes it
  // skips: 32 ASCII bytes add 31 there plus 1 here.
  for (size_t i = 0; i < s.size(); ++count) {
    // Runs of ASCII, the usual text (every statement's), 32 or eight bytes at a time without the decoding.
    if (uint64_t w[4]; i + 32 <= s.size() && (std::memcpy(w, s.data() + i, 32),
                                              ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0)) {
      i += 32;
      count += 31;  // and the loop counts the last
      continue;
    }
    // Reached when fewer than 32 bytes remain or the 32 hold a byte of 0x80 or above.
    if (uint64_t w; i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), (w & 0x8080808080808080ULL) == 0)) {
      i += 8;
      count += 7;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    // A whole multibyte sequence counts as one character: "é" (C3 A9) advances i by 2 and count by
    // 1.
    const size_t n = SequenceLength(s, i);
    if (n == 0) return std::string_view::npos;
    i += n;
  }
  return count;
}

}  // namespace

// Conversion errors are not caught here; StoredValue turns them into a refusal. Kind::Unknown
// returns v unchanged.
com::Variant ConvertToKind(const com::Variant& v, Kind kind) {
  switch (kind) {
    case Kind::Long: return com::Variant(v.ToLong());
    case Kind::Double: return com::Variant(v.ToDouble());
    case Kind::String: return com::Variant(v.ToString());
    case Kind::Boolean: return com::Variant(v.ToBool());
    case Kind::Date:
      if (v.IsString()) {
        std::string s = v.Str();
        // Strips a TIMESTAMP '...' wrapper: 11 is the length of "TIMESTAMP '" and 12 adds the
        // closing quote, so "TIMESTAMP 'x'" (13 characters) becomes "x".
        if (s.rfind("TIMESTAMP '", 0) == 0 && s.size() > 12 && s.back() == '\'') s = s.substr(11, s.size() - 12);
        if (auto d = ParseDateText(s)) return com::Variant(*d);
      }
      // Text that does not parse as a date, and any other value, goes through the Variant's own
      // date conversion, which may raise.
      return com::Variant(v.ToDate());
    case Kind::Unknown: break;
  }
  return v;
}

// The declared length is kept only for String columns, so StoredValue checks lengths of text
// columns only.
ColumnRule RuleOf(const TableColumn& c) {
  ColumnRule r;
  r.kind = c.kind;
  r.size = c.kind == Kind::String ? c.size : 0;
  r.small = c.small;
  r.wide = c.wide;
  return r;
}

void ReadWidth(TableColumn& c) {
  c.small = c.wide = false;
  if (c.kind != Kind::Long) return;
  // A case-insensitive substring search of the declared type, so "smallint", "TINYINT" and
  // "BIGINT" all match.
  auto has = [&](std::string_view word) {
    for (size_t i = 0; i + word.size() <= c.declared.size(); ++i)
      if (com::SameTextIgnoringCase(std::string_view(c.declared).substr(i, word.size()), word)) return true;
    return false;
  };
  c.small = has("SMALL") || has("TINY") || has("BIT");
  c.wide = has("BIG") || has("INT8");
}

com::Variant StoredValue(const com::Variant& v, const ColumnRule& rule, std::string_view table, std::string_view column,
                         const char* source) {
  // Null and Empty skip both the conversion and the text checks.
  if (v.IsNull() || v.IsEmpty()) return v;
  // Upper case on both engines (PostgreSQL's catalog spells names in lower case).
  auto name = [&] { return com::Upper(std::string(table) + "." + std::string(column)); };
  com::Variant out = v;
  // A wide or Unknown column keeps the value as given; only the text checks below still apply to
  // it.
  if (rule.kind != Kind::Unknown && !rule.wide) {
    try {
      out = ConvertToKind(v, rule.kind);
      // ToInteger serves only as a range check, raising when the value does not fit 16 bits.
      if (rule.small) static_cast<void>(out.ToInteger());  // the range; the value stays a Long
    } catch (const com::Error& e) {
      Refuse(source, "The value does not fit column " + name() + ": " + e.Description());
    }
  }
  if (out.IsString()) {
    const size_t n = Characters(out.Str());
    if (n == std::string_view::npos) Refuse(source, "The text for column " + name() + " is not valid UTF-8.");
    // Length counts characters, not bytes: a column of size 3 takes "ééé" (six bytes) but refuses
    // "abcd".
    if (rule.size > 0 && n > static_cast<size_t>(rule.size))
      Refuse(source, "The text for column " + name() + " is longer than its " + std::to_string(rule.size) +
                         " characters: " + std::to_string(n) + ".");
  }
  return out;
}

void CheckUtf8(std::string_view text, const std::string& what, const char* source) {
  if (Characters(text) == std::string_view::npos) Refuse(source, what + " is not valid UTF-8.");
}

void RefuseFieldCount(const char* source) {
  // Raises errors::Unspecified, not MultipleStep.
  com::Raise(errors::Unspecified, source, "A query returns at most " + std::to_string(kMostFields) + " fields.");
}

}  // namespace ado::detail
