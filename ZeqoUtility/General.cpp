// "ZeqoUtility.General": separators of joined records, posted form fields, dates and times in a locale,
// typed times of day, comparisons to the minute and the application identifiers.
#include "ZeqoUtility/General.h"

#include <cmath>
#include <vector>

#include "Classes.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_Text.h"
#include "com/Dispatch.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"
#include "nls/Locale.h"

namespace ZeqoUtility {

namespace {

// Matched without regard to case by CheckForDelimiters, unlike the field separator, which is found
// with com::InStr.
constexpr const char* RecordSeparator = "#KRV#";
constexpr const char* FieldSeparator = "|";
// Length in characters of every result buffer given to the locale functions; CToVBStringW reads no
// further than this, so a buffer filled to the end without a NUL still yields at most 50
// characters.
constexpr int kBufferSize = 50;

std::string TrimSpaces(const std::string& s) { return com::Trim(s); }

// The text split at the separator compared without regard to case; empty text has no parts, and an empty
// separator leaves the text whole.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  if (separator.empty()) return {text};
  // Positions are 1-based, as com::Mid and Lib::InStrText count them. With "12:30" and ":", the
  // separator is found at 3, the part Mid(1, 2) is "12", start moves to 4 and the tail Mid(4) is
  // "30". Adjacent or trailing separators give empty parts, so "12:" splits into "12" and "".
  int32_t start = 1;
  for (int32_t at; (at = Lib::InStrText(start, text, separator)) != 0; start = at + com::Len(separator))
    parts.push_back(com::Mid(text, start, at - start));
  parts.push_back(com::Mid(text, start));
  return parts;
}

// A part of a typed time is an hour or a minute when, trimmed, it is a whole number in 0..limit. A number
// beyond 32 bits overflows (6).
bool ValidTimePart(const std::string& part, int32_t limit) {
  // Trimming first lets " 7 " pass, while a sign, a decimal point or an inner space fails the
  // digit test.
  const std::string t = TrimSpaces(part);
  if (t.empty()) return false;
  // Accumulated in 64 bits so that the check against INT32_MAX sees the overflow before it
  // happens; "007" reads as 7, and "24" fails a limit of 23.
  int64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) com::Raise(com::err::Overflow);
  }
  return value <= limit;
}

// Only a one-character part gains a leading "0": "7" becomes "07", while "10" and "007" stay as
// they are.
std::string Padded(const std::string& part) { return com::Len(part) == 1 ? "0" + part : part; }

// A high surrogate followed by a low one forms one code point; any other surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // For 0xD83D followed by 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written
      // below as four bytes.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // One to four bytes by range; for example 0xE9 becomes 0xC3 (0xC0 | 0xE9 >> 6) and then 0xA9
    // (0x80 | 0x29).
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

nls::LCID LocaleOf(const com::Variant& v) { return static_cast<nls::LCID>(v.ToLong()); }

// SYSTEMTIME fields hold 16 bits, so a value outside 0..65535 is set to 0 rather than wrapped.
uint16_t Part(int v) { return v < 0 || v > 0xFFFF ? 0 : static_cast<uint16_t>(v); }

// The values of a posted field joined with no separator.
std::string JoinedValues(const com::Variant& form, const std::string& name) {
  // Item(name) gives the field's value collection, numbered from 1; values "a" and "b" join to
  // "ab", and a count of 0 gives empty text.
  com::ObjectPtr field = com::GetProperty(form.ToObject(), "Item", {com::Variant(name)}).ToObject();
  const int32_t count = com::GetProperty(field, "Count").ToLong();
  std::string text;
  for (int32_t i = 1; i <= count; ++i) text += com::GetProperty(field, "Item", {com::Variant(i)}).ToString();
  return text;
}

// Seconds are dropped, so 10:15:00 and 10:15:59 both give 615.
int MinutesOfDay(com::Date d) {
  int y, mo, day, h, mi, s;
  d.ToParts(y, mo, day, h, mi, s);
  return 60 * h + mi;
}

class General final : public IGeneral {
 public:
  ZEQO_UTILITY_GENERAL_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoUtility.General"; }
  ZEQO_DISPATCH_TABLE(General, ZEQO_UTILITY_GENERAL_MEMBERS)

 private:
  // The text of a result buffer before its first NUL.
  static std::string CToVBStringW(const char16_t (&i_sBuffer)[kBufferSize]) {
    return Lib::Query::Run(
        "ZeqoUtility.General", "CToVBStringW",
        [&](Lib::Query&) {
          size_t n = 0;
          while (n < kBufferSize && i_sBuffer[n]) ++n;
          return Utf8FromUtf16(i_sBuffer, n);
        },
        Lib::Trap::UnlessPending);
  }

  // A locale's information, or empty text when the locale function fails.
  static std::string GetUserLocaleInfoW(const com::Variant& i_vLocaleID, int32_t i_lLCType) {
    return Lib::Query::Run(
        "ZeqoUtility.General", "GetUserLocaleInfoW",
        [&](Lib::Query&) {
          char16_t buffer[kBufferSize] = {};
          // A return of 0 counts as failure and gives empty text without reading the buffer.
          if (nls::GetLocaleInfoW(LocaleOf(i_vLocaleID), static_cast<uint32_t>(i_lLCType), buffer, kBufferSize) == 0)
            return std::string();
          return CToVBStringW(buffer);
        },
        Lib::Trap::UnlessPending);
  }
};

bool General::CheckForDelimiters(const std::string& i_sString) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "CheckForDelimiters",
      [&](Lib::Query&) {
        return com::InStr(1, i_sString, FieldSeparator) > 0 || Lib::InStrText(1, i_sString, RecordSeparator) > 0;
      },
      Lib::Trap::UnlessPending);
}

std::string General::GetFormVariable(const com::Variant& i_vRequestForm, const std::string& i_sVariableName) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "GetFormVariable",
      [&](Lib::Query&) { return JoinedValues(i_vRequestForm, i_sVariableName); }, Lib::Trap::UnlessPending);
}

bool General::ValidateFormVarForLength(const com::Variant& i_vRequestForm, const std::string& i_sVariableName,
                                       int32_t i_lLength) {
  ZEQO_CALL_SCOPE;
  // True when the joined length is at most i_lLength: with a limit of 5, "abcde" passes and
  // "abcdef" does not.
  return Lib::Query::Run(
      "ZeqoUtility.General", "ValidateFormVarForLength",
      [&](Lib::Query&) { return i_lLength >= com::Len(JoinedValues(i_vRequestForm, i_sVariableName)); },
      Lib::Trap::UnlessPending);
}

com::Variant General::DateTime(com::Date i_dDateValue, const com::Variant& i_vLocaleID,
                               const com::Variant& i_bWithTime) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "DateTime",
      [&](Lib::Query&) {
        const nls::LCID locale = LocaleOf(i_vLocaleID);
        const bool withTime = !i_bWithTime.IsMissing() && i_bWithTime.ToBool();
        int y, mo, d, h, mi, s;
        i_dDateValue.ToParts(y, mo, d, h, mi, s);
        nls::SYSTEMTIME st;
        st.wYear = Part(y);
        st.wMonth = Part(mo);
        st.wDay = Part(d);
        char16_t dateBuffer[kBufferSize] = {};
        // The result of this call is not checked; if nothing is written, the zeroed buffer gives
        // empty date text.
        nls::GetDateFormatW(locale, nls::DATE_SHORTDATE, &st, nullptr, dateBuffer, kBufferSize);
        std::string text;
        // Every space is dropped wherever it sits, so a short date such as "1. 2. 3" becomes
        // "1.2.3".
        for (char c : CToVBStringW(dateBuffer))
          if (c != ' ') text += c;
        if (withTime) {
          st.wHour = Part(h);
          st.wMinute = Part(mi);
          st.wSecond = Part(s);
          char timeBuffer[kBufferSize] = {};
          // The narrow result is trimmed of spaces before it is joined to the date with one space.
          nls::GetTimeFormatA(locale, nls::TIME_FORCE24HOURFORMAT, &st, "HH':'mm'", timeBuffer, kBufferSize);
          text += " " + TrimSpaces(std::string(timeBuffer));
        }
        return com::Variant(text);
      },
      Lib::Trap::UnlessPending);
}

com::Variant General::getValidTimeString(const com::Variant& i_vTimeString, const com::Variant& i_vLocaleID) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "getValidTimeString",
      [&](Lib::Query&) {
        // When the locale lookup fails the separator is empty and Split keeps the whole text as
        // one part, so "9" becomes "09" + "" + "00", that is "0900".
        const std::string separator = GetTimeSeparator(i_vLocaleID);
        const std::vector<std::string> parts = Split(i_vTimeString.ToString(), separator);
        // Checked before the empty case, so "1:2:3" gives Null; empty text gives no parts and
        // raises a subscript error.
        if (parts.size() > 2) return com::Variant::Null();
        if (parts.empty()) com::Raise(com::err::Subscript);  // no hour part to test
        // Hours must be 0..23 and minutes 0..59, so "24:00" and "9:60" both give Null.
        if (!ValidTimePart(parts[0], 23)) return com::Variant::Null();
        if (parts.size() == 2 && !ValidTimePart(parts[1], 59)) return com::Variant::Null();
        // With ":" as the separator, "7:5" gives "07:05" and "9" gives "09:00".
        return com::Variant(Padded(parts[0]) + separator + (parts.size() == 2 ? Padded(parts[1]) : "00"));
      },
      Lib::Trap::UnlessPending);
}

std::string General::GetTimeSeparator(const com::Variant& i_lLocaleId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "GetTimeSeparator",
      [&](Lib::Query&) { return GetUserLocaleInfoW(i_lLocaleId, nls::LOCALE_STIME); }, Lib::Trap::UnlessPending);
}

bool General::IsDateTime1OnOrBeforeDateTime2(com::Date iDate1, com::Date iDate2) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "IsDateTime1OnOrBeforeDateTime2",
      [&](Lib::Query&) {
        // The floor of a date value is its whole day, so different days are decided by day alone
        // and minutes are compared only within one day.
        const double day1 = std::floor(iDate1.value), day2 = std::floor(iDate2.value);
        if (day1 != day2) return day1 < day2;
        // Seconds do not count: 10:15:30 and 10:15:10 on the same day are each on or before, and
        // on or after, the other.
        return MinutesOfDay(iDate1) <= MinutesOfDay(iDate2);
      },
      Lib::Trap::UnlessPending);
}

bool General::IsDateTime1OnOrAfterDateTime2(com::Date iDate1, com::Date iDate2) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "IsDateTime1OnOrAfterDateTime2",
      [&](Lib::Query&) {
        const double day1 = std::floor(iDate1.value), day2 = std::floor(iDate2.value);
        if (day1 != day2) return day1 > day2;
        return MinutesOfDay(iDate1) >= MinutesOfDay(iDate2);
      },
      Lib::Trap::UnlessPending);
}

std::string General::GetTendaraIdentifier() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "GetTendaraIdentifier", [&](Lib::Query&) { return Lib::GetTendaraAppIdentifier(); },
      Lib::Trap::UnlessPending);
}

std::string General::GetQuorIdentifier() {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(
      "ZeqoUtility.General", "GetQuorIdentifier", [&](Lib::Query&) { return Lib::GetApplicationIdentifier(); },
      Lib::Trap::UnlessPending);
}

}  // namespace

com::ObjectPtr NewGeneral() { return std::make_shared<General>(); }

}  // namespace ZeqoUtility
