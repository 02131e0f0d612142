/*
 * Converts between the kinds a Variant can hold, and gives the text forms, the comparisons and the
 * Currency and Date value types. A Date is a Double counting days from 1899-12-30, with the time
 * of day as the fraction, subtracted rather than added for days before that. A Currency is a
 * 64-bit count of ten-thousandths. Text comes in through ParseNumber and ParseDate and goes out
 * through FormatDouble, FormatSingle and FormatDate. The To* methods of Variant raise
 * TypeMismatch, InvalidNull, Overflow or the not-given error rather than return a failure, and
 * rounding to integer kinds and to Currency is half to even.
 */
#include "com/Variant.h"

#include <cfenv>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "com/Error.h"
#include "com/Object.h"
#include "com/SafeArray.h"
#include "com/Text.h"

namespace com {

// Days from 1970-01-01 to a proleptic Gregorian date, with years counted from March so that the
// leap day falls last. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
// 4·146097 + 135080 − 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: splits a day count into 400-year eras, then the year of the era, then
// a March-based day of the year from which month and day follow; y moves up one for January and
// February.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

namespace {

constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958465.99999;  // 9999-12-31 23:59:59

// Works out to −25569, so subtracting it turns a count from 1970-01-01 into one from 1899-12-30:
// 1970-01-01 becomes 25569.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // 1899-12-30 relative to 1970-01-01

// Trims spaces and tabs only, so other whitespace such as a newline stays and makes the text fail
// to parse.
std::string_view Blanks(std::string_view s) { return TrimView(s, " \t"); }

[[noreturn]] void Mismatch() { Raise(err::TypeMismatch); }
[[noreturn]] void NullUse() { Raise(err::InvalidNull); }
[[noreturn]] void Overflow() { Raise(err::Overflow); }

// The number of a text, as every conversion reads it: text that is no number fails with 13, a number beyond a
// Double's range ("1e999") with 6, so that no conversion ever answers an infinity.
double TextNumber(std::string_view text) {
  auto v = ParseNumber(text);
  if (!v) Mismatch();
  if (!std::isfinite(*v)) Overflow();
  return *v;
}

// Rounds half to even before the range check, so 2147483647.4 passes while 2147483647.5 rounds to
// 2147483648 and overflows; NaN is caught first because it fails every comparison.
int32_t CheckedLong(double d) {
  if (std::isnan(d)) Overflow();
  double r = RoundHalfEven(d);
  if (r < -2147483648.0 || r > 2147483647.0) Overflow();
  return static_cast<int32_t>(r);
}

void CheckDateRange(double v) {
  // A value out of range, or NaN, raises Overflow rather than TypeMismatch.
  if (std::isnan(v) || v < kMinDate || v > kMaxDate + 1) Overflow();
}

}  // namespace

// A value outside the enumerators falls past the switch and gets "Unknown".
const char* TypeName(VT t) {
  switch (t) {
    case VT::Empty: return "Empty";
    case VT::Null: return "Null";
    case VT::Missing: return "Missing";
    case VT::Integer: return "Integer";
    case VT::Long: return "Long";
    case VT::Single: return "Single";
    case VT::Double: return "Double";
    case VT::Currency: return "Currency";
    case VT::Date: return "Date";
    case VT::String: return "String";
    case VT::Boolean: return "Boolean";
    case VT::Byte: return "Byte";
    case VT::Object: return "Object";
    case VT::Array: return "Array";
  }
  return "Unknown";
}

// 2.5 gives 2 and 3.5 gives 4, and CheckedLong and Currency::FromDouble both round this way.
double RoundHalfEven(double v) {
  // nearbyint honours the current rounding mode, which is round-to-nearest-even by default.
  return std::nearbyint(v);
}

// ---- Currency ----

Currency Currency::FromDouble(double v) {
  if (std::isnan(v)) Overflow();
  // Scales to ten-thousandths before rounding: 1.23456 becomes 12345.6 and then 12346, which is
  // 1.2346.
  double scaled = RoundHalfEven(v * 10000.0);
  // The bounds sit just inside the int64_t range, so the cast below cannot overflow.
  if (scaled < -9.223372036854775e18 || scaled > 9.223372036854775e18) Overflow();
  return Currency{static_cast<int64_t>(scaled)};
}

// Reads decimal text digit by digit without going through a Double, so "0.1" becomes raw 1000 with
// no binary error.
Currency Currency::FromText(std::string_view text) {
  std::string_view s = Blanks(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) Mismatch();
  size_t exp = s.find_first_of("eEdD");
  // Text with an exponent is handed whole, sign included, to the Double path, so it does not get
  // the exact reading of the loop below.
  if (exp != std::string_view::npos) return FromDouble(TextNumber(text));
  __int128 whole = 0;
  size_t i = 0;
  bool any = false;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    whole = whole * 10 + (s[i] - '0');
    any = true;
    // Capping the whole part at 2^80 keeps whole*10000 well inside __int128 however long the run
    // of digits is; any value that large overflows int64_t anyway.
    if (whole > static_cast<__int128>(1) << 80) Overflow();
  }
  __int128 frac = 0;
  int fd = 0;
  int roundDigit = -1;
  bool sticky = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
      any = true;
      // Four fraction digits are kept and the fifth decides the rounding; any later non-zero digit
      // only records that the fifth was not an exact tie.
      if (fd < 4) {
        frac = frac * 10 + (s[i] - '0');
        ++fd;
      } else if (roundDigit < 0) {
        roundDigit = s[i] - '0';
      } else if (s[i] != '0') {
        sticky = true;
      }
    }
  }
  // Rejects trailing text and texts with no digit at all, such as ".".
  if (i != s.size() || !any) Mismatch();
  while (fd < 4) {
    frac *= 10;
    ++fd;
  }
  __int128 raw = whole * 10000 + frac;
  // Half to even on the last kept digit, applied before the sign so that ties round alike on both
  // sides of zero: "2.00005" stays 20000, "2.00015" becomes 20002 and "2.000051" becomes 20001.
  if (roundDigit > 5 || (roundDigit == 5 && (sticky || (raw & 1)))) raw += 1;
  if (neg) raw = -raw;
  if (raw > INT64_MAX || raw < INT64_MIN) Overflow();
  return Currency{static_cast<int64_t>(raw)};
}

std::string Currency::ToString() const {
  // Negates through −(raw+1)+1 so that INT64_MIN, whose magnitude no int64_t can hold, still
  // converts.
  uint64_t mag = raw < 0 ? static_cast<uint64_t>(-(raw + 1)) + 1 : static_cast<uint64_t>(raw);
  std::string s = std::to_string(mag / 10000);
  uint64_t f = mag % 10000;
  if (f) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(f));
    std::string fs = buf;
    while (fs.back() == '0') fs.pop_back();
    s += fs;
  }
  return raw < 0 ? "-" + s : s;
}

// ---- Date ----

Date Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  // Only the ranges are checked here; a day beyond the length of its month is caught after the
  // round trip below.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    Raise(err::InvalidCall);
  int y, m, d;
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  CivilFromDays(days, y, m, d);
  if (d != day) Raise(err::InvalidCall);  // 2026-02-30 and the like
  days -= kEpochOffset;
  double t = (hour * 3600 + minute * 60 + second) / 86400.0;
  // Before 1899-12-30 the time is subtracted so that the whole part still names the day:
  // 1899-12-29 06:00 is −1.25, not −0.75.
  double v = days >= 0 ? static_cast<double>(days) + t : static_cast<double>(days) - t;
  CheckDateRange(v);
  return Date{v};
}

Date Date::Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_sec can be 60 during a leap second, which FromParts would reject.
  return FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}

Date Date::Today() { return Now().DateOnly(); }

void Date::ToParts(int& year, int& month, int& day, int& hour, int& minute, int& second) const {
  // Days and time are split toward zero and the fraction is taken as a magnitude, which undoes the
  // way FromParts builds negative values.
  double days = std::trunc(value);
  double frac = std::fabs(value - days);
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  int64_t di = static_cast<int64_t>(days);
  // Rounding to the nearest second can reach a full day: 0.9999999 gives 86400 seconds, which
  // carries over into 1899-12-31 00:00:00.
  if (secs >= 86400) {
    secs -= 86400;
    di += 1;
  }
  CivilFromDays(di + kEpochOffset, year, month, day);
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
}

// Rebuilds the value from the calendar day alone and drops the time; seconds that round up to
// midnight have already moved it to the next day.
Date Date::DateOnly() const {
  int y, m, d, h, mi, s;
  ToParts(y, m, d, h, mi, s);
  return FromParts(y, m, d);
}

// Always writes both the date and the time, unlike FormatDate, which gives the text form of a
// Variant.
std::string Date::ToIso() const {
  int y, m, d, h, mi, s;
  ToParts(y, m, d, h, mi, s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, h, mi, s);
  return buf;
}

// ---- parsing and formatting ----

std::optional<double> ParseNumber(std::string_view text) {
  std::string_view s = Blanks(text);
  if (s.empty()) return std::nullopt;
  // Needs at least one digit after "&H" or "&O"; a bare "&H" falls through to the decimal path and
  // fails there.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    for (size_t i = 2; i < s.size(); ++i) {
      int dgt;
      char c = s[i];
      if (c >= '0' && c <= '9') dgt = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
      else return std::nullopt;
      // Octal rejects 8 and 9 here, because they passed the decimal-digit test above.
      if (dgt >= base) return std::nullopt;
      v = v * base + dgt;
      // Checking after each digit keeps v from wrapping on long runs of digits; anything past 32
      // bits is not a number.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    // Hex literals of up to 32 bits are two's-complement Longs.
    if (v > 0x7FFFFFFFull) return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    // Up to 0x7FFFFFFF the value stays positive, so "&HFFFF" is 65535 while "&HFFFFFFFF" became −1
    // above.
    return static_cast<double>(v);
  }
  // Copies the decimal form into buf in the shape from_chars reads, with a D exponent rewritten as
  // e.
  std::string buf;
  buf.reserve(s.size());
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') buf += s[i++];
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) buf += s[i++], digits = true;
  if (i < s.size() && s[i] == '.') {
    buf += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) buf += s[i++], digits = true;
  }
  // A digit is needed on at least one side of the point, so "5." and ".5" are numbers but "." is
  // not.
  if (!digits) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    buf += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf += s[i++];
    bool ed = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) buf += s[i++], ed = true;
    // An exponent letter needs digits after it, so "1e" and "1e+" are rejected.
    if (!ed) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars reads the "C" form whatever the process's locale.
  double v = 0;
  auto [end, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec == std::errc::result_out_of_range) v = std::strtod(buf.c_str(), nullptr);  // keeps ±HUGE_VAL and 0
  else if (ec != std::errc() || end != buf.data() + buf.size()) return std::nullopt;
  return v;
}

namespace {

// Reads at most maxDigits digits and leaves the rest in s; it returns false when no digit is
// there, and out is then 0.
bool ReadInt(std::string_view& s, int& out, int maxDigits) {
  int n = 0, v = 0;
  while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front())) && n < maxDigits) {
    v = v * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++n;
  }
  out = v;
  return n > 0;
}

// Reads h:mm, then optionally :ss with a fraction that is ignored, then an optional AM or PM with
// or without a space; any other trailing text stays in s for the caller to reject.
bool ReadTime(std::string_view& s, int& h, int& mi, int& sec) {
  sec = 0;
  if (!ReadInt(s, h, 2)) return false;
  if (s.empty() || s.front() != ':') return false;
  s.remove_prefix(1);
  if (!ReadInt(s, mi, 2)) return false;
  if (!s.empty() && s.front() == ':') {
    s.remove_prefix(1);
    if (!ReadInt(s, sec, 2)) return false;
    if (!s.empty() && s.front() == '.') {  // fractions of a second are dropped
      s.remove_prefix(1);
      int ignored;
      ReadInt(s, ignored, 9);
    }
  }
  std::string_view rest = Blanks(s);
  if (rest.size() == 2 && (SameTextIgnoringCase(rest, "AM") || SameTextIgnoringCase(rest, "PM"))) {
    if (h < 1 || h > 12) return false;
    bool pm = SameTextIgnoringCase(rest, "PM");
    // 12 AM is hour 0 and 12 PM is hour 12; 1 PM becomes 13.
    if (h == 12) h = 0;
    if (pm) h += 12;
    // Consumes the suffix so that the caller's check for leftover text passes.
    s = {};
  }
  return h <= 23 && mi <= 59 && sec <= 59;
}

}  // namespace

std::optional<Date> ParseDate(std::string_view text) {
  std::string_view s = Blanks(text);
  if (s.empty()) return std::nullopt;
  try {
    // A text holding only a time keeps the date 1899-12-30, so its value is just the fraction of
    // the day.
    int y = 1899, m = 12, d = 30, h = 0, mi = 0, sec = 0;
    std::string_view t = s;
    bool haveDate = false;
    int a;
    std::string_view probe = t;
    // Taken as ISO only when exactly four digits come before the dash, so "26-5-1" is not read as
    // a year.
    if (ReadInt(probe, a, 4) && !probe.empty() && probe.front() == '-' && (t.size() - probe.size()) == 4) {
      // ISO: YYYY-MM-DD
      y = a;
      probe.remove_prefix(1);
      if (!ReadInt(probe, m, 2) || probe.empty() || probe.front() != '-') return std::nullopt;
      probe.remove_prefix(1);
      if (!ReadInt(probe, d, 2)) return std::nullopt;
      t = probe;
      haveDate = true;
    } else if (probe = t; ReadInt(probe, a, 2) && !probe.empty() && probe.front() == '/') {
      // M/D/YYYY
      m = a;
      probe.remove_prefix(1);
      if (!ReadInt(probe, d, 2) || probe.empty() || probe.front() != '/') return std::nullopt;
      probe.remove_prefix(1);
      std::string_view before = probe;
      if (!ReadInt(probe, y, 4)) return std::nullopt;
      // A year of one or two digits is windowed: "1/2/29" is 2029 and "1/2/30" is 1930.
      if (before.size() - probe.size() <= 2) y += y < 30 ? 2000 : 1900;
      t = probe;
      haveDate = true;
    }
    if (haveDate) {
      if (!t.empty() && (t.front() == 'T' || t.front() == ' ')) {
        t.remove_prefix(1);
        t = Blanks(t);
        if (!t.empty() && !ReadTime(t, h, mi, sec)) return std::nullopt;
      }
      if (!Blanks(t).empty()) return std::nullopt;
    } else {
      if (!ReadTime(t, h, mi, sec) || !Blanks(t).empty()) return std::nullopt;
    }
    return Date::FromParts(y, m, d, h, mi, sec);
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace {
// printf's %.<digits>G in the "C" form whatever the process's locale: "." as decimal mark, no grouping.
std::string GeneralForm(double v, int digits) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  std::string s(buf, end);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}
}  // namespace

std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Also catches −0, which prints as "0".
  if (v == 0) return "0";
  // Fifteen significant digits hide the last binary noise, so 0.1 + 0.2 prints as "0.3".
  return GeneralForm(v, 15);
}

std::string FormatSingle(float v) {
  if (std::isnan(v)) return "NaN";
  if (v == 0) return "0";
  return GeneralForm(static_cast<double>(v), 7);
}

namespace {
std::string FormatDate(double v) {
  Date d{v};
  int y, m, dd, h, mi, s;
  d.ToParts(y, m, dd, h, mi, s);
  char buf[40];
  // A value with no time shows only the date, and one whose whole part is 0 shows only the time: 0
  // is "1899-12-30", 0.5 is "12:00:00" and 1.5 is "1899-12-31 12:00:00".
  bool hasTime = h || mi || s;
  bool hasDate = std::trunc(v) != 0 || !hasTime;
  if (hasDate && hasTime) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, dd, h, mi, s);
  else if (hasDate) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, dd);
  else std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}
}  // namespace

// ---- Variant ----

Variant::Variant(long v) : t_(VT::Long) {
  // A value that fits no Long raises Overflow instead of being cut short.
  if (v < INT32_MIN || v > INT32_MAX) Overflow();
  n_.l = static_cast<int32_t>(v);
}
Variant::Variant(long long v) : t_(VT::Long) {
  if (v < INT32_MIN || v > INT32_MAX) Overflow();
  n_.l = static_cast<int32_t>(v);
}
// The array is held through a shared pointer, so copies of the Variant share it until ArrMut is
// called.
Variant::Variant(SafeArray a) : t_(VT::Array), p_(std::make_shared<SafeArray>(std::move(a))) {}

const SafeArray& Variant::Arr() const {
  if (t_ == VT::Missing) NotGiven();
  if (t_ != VT::Array) Mismatch();
  return *std::get<ArrayPtr>(p_);
}

SafeArray& Variant::ArrMut() {
  if (t_ == VT::Missing) NotGiven();
  if (t_ != VT::Array) Mismatch();
  auto& p = std::get<ArrayPtr>(p_);
  // Copy-on-write: a shared array is cloned before a mutable reference is handed out, so other
  // Variants holding it are not affected.
  if (p.use_count() > 1) p = std::make_shared<SafeArray>(*p);
  return *p;
}

bool Variant::IsNumeric() const {
  switch (t_) {
    case VT::Integer:
    case VT::Long:
    case VT::Single:
    case VT::Double:
    case VT::Currency:
    case VT::Byte: return true;
    default: return false;
  }
}

// Wider than IsNumeric: Empty and Boolean count, and so does text that ParseNumber accepts; a Date
// counts as neither.
bool Variant::LooksNumeric() const {
  switch (t_) {
    case VT::Empty:
    case VT::Boolean: return true;
    case VT::String: return ParseNumber(Str()).has_value();
    default: return IsNumeric();
  }
}

double Variant::ToDouble() const {
  switch (t_) {
    case VT::Empty: return 0;
    case VT::Null: NullUse();
    case VT::Missing: NotGiven();
    case VT::Integer: return n_.i;
    case VT::Long: return n_.l;
    case VT::Single: return n_.f;
    case VT::Double:
    case VT::Date: return n_.d;
    case VT::Currency: return static_cast<double>(n_.cy) / 10000.0;
    // True converts to −1, not to 1.
    case VT::Boolean: return n_.b ? -1 : 0;
    case VT::Byte: return n_.by;
    // Text goes through TextNumber, so "abc" raises TypeMismatch and "1e999" raises Overflow.
    case VT::String: return TextNumber(Str());
    default: Mismatch();
  }
}

int32_t Variant::ToLong() const {
  switch (t_) {
    case VT::Integer: return n_.i;
    case VT::Long: return n_.l;
    case VT::Byte: return n_.by;
    case VT::Boolean: return n_.b ? -1 : 0;
    case VT::Empty: return 0;
    case VT::Currency: {
      // Exact: round half to even on the fixed-point value.
      int64_t q = n_.cy / 10000, r = n_.cy % 10000;
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      else if (r < -5000 || (r == -5000 && (q & 1))) --q;
      if (q < INT32_MIN || q > INT32_MAX) Overflow();
      return static_cast<int32_t>(q);
    }
    // Other kinds go through a Double and CheckedLong, so 2.5 gives 2 and NaN raises Overflow.
    default: return CheckedLong(ToDouble());
  }
}

int16_t Variant::ToInteger() const {
  int32_t l = ToLong();
  // Goes through ToLong, so the rounding comes before the range check: 32767.4 passes and 32767.5
  // rounds to 32768 and overflows.
  if (l < INT16_MIN || l > INT16_MAX) Overflow();
  return static_cast<int16_t>(l);
}

uint8_t Variant::ToByte() const {
  int32_t l = ToLong();
  // −0.4 rounds to 0 and passes, while 255.5 rounds to 256 and overflows.
  if (l < 0 || l > 255) Overflow();
  return static_cast<uint8_t>(l);
}

float Variant::ToSingle() const {
  double d = ToDouble();
  // Checked against the largest finite float, so a Double beyond it raises Overflow rather than
  // becoming infinity.
  if (std::fabs(d) > 3.402823466e38) Overflow();
  return static_cast<float>(d);
}

Currency Variant::ToCurrency() const {
  switch (t_) {
    case VT::Currency: return Currency{n_.cy};
    case VT::Integer:
    case VT::Long:
    case VT::Byte:
    case VT::Boolean:
    // Integer kinds are scaled exactly, because an int32_t times 10000 always fits in an int64_t.
    case VT::Empty: return Currency{static_cast<int64_t>(ToLong()) * 10000};
    // Text keeps its decimal digits exactly through FromText instead of going through a Double.
    case VT::String: return Currency::FromText(Str());
    default: return Currency::FromDouble(ToDouble());
  }
}

Date Variant::ToDate() const {
  switch (t_) {
    case VT::Date: return Date{n_.d};
    case VT::Null: NullUse();
    case VT::String: {
      // Text is tried as a date first and only then as a number, so "45000" is day 45000 after
      // 1899-12-30.
      auto d = ParseDate(Str());
      if (d) return *d;
      const double n = TextNumber(Str());
      CheckDateRange(n);
      return Date{n};
    }
    case VT::Missing: NotGiven();
    case VT::Object:
    case VT::Array: Mismatch();
    default: {
      // Empty, Boolean and numbers are taken as day counts: Empty is 1899-12-30, and True, being
      // −1, is 1899-12-29.
      double v = ToDouble();
      CheckDateRange(v);
      return Date{v};
    }
  }
}

std::string Variant::ToString() && {
  // A String held by an rvalue gives up its buffer instead of being copied.
  if (t_ == VT::String) return std::move(std::get<std::string>(p_));
  return static_cast<const Variant&>(*this).ToString();
}

std::string Variant::ToString() const& {
  switch (t_) {
    case VT::Empty: return {};
    case VT::Null: NullUse();
    case VT::Integer: return std::to_string(n_.i);
    case VT::Long: return std::to_string(n_.l);
    case VT::Byte: return std::to_string(n_.by);
    case VT::Single: return FormatSingle(n_.f);
    case VT::Double: return FormatDouble(n_.d);
    case VT::Currency: return Currency{n_.cy}.ToString();
    case VT::Date: return FormatDate(n_.d);
    case VT::String: return Str();
    case VT::Boolean: return n_.b ? "True" : "False";
    case VT::Missing: NotGiven();
    default: Mismatch();
  }
}

bool Variant::ToBool() const {
  switch (t_) {
    case VT::Boolean: return n_.b;
    case VT::Empty: return false;
    case VT::Null: NullUse();
    case VT::String: {
      std::string_view s = Blanks(Str());
      // Text is trimmed and compared, ignoring case, with both spellings before it is read as a
      // number, so " true " is True and "0" is False.
      if (SameTextIgnoringCase(s, "True") || SameTextIgnoringCase(s, "#TRUE#")) return true;
      if (SameTextIgnoringCase(s, "False") || SameTextIgnoringCase(s, "#FALSE#")) return false;
      return TextNumber(s) != 0;
    }
    case VT::Currency: return n_.cy != 0;
    case VT::Missing: NotGiven();
    case VT::Object:
    case VT::Array: Mismatch();
    default: return ToDouble() != 0;
  }
}

// A positive n_.l puts the argument's position in the message; otherwise no description is passed.
void Variant::NotGiven() const {
  Raise(err::ArgNotOptional, {},
        n_.l > 0 ? StandardDescription(err::ArgNotOptional) + " (argument " + std::to_string(n_.l) + ")" : "");
}

ObjectPtr Variant::ToObject() const {
  if (t_ == VT::Object) return Obj();
  // Empty, Null and Missing hold no object and raise ObjectRequired; any other kind is the wrong
  // type.
  if (t_ == VT::Empty || t_ == VT::Null || t_ == VT::Missing) Raise(err::ObjectRequired);
  Mismatch();
}

Variant Variant::ChangeType(VT to) const {
  switch (to) {
    case VT::Empty: return Variant();
    case VT::Null: return Null();
    case VT::Missing: return Missing();
    case VT::Integer: return Variant(ToInteger());
    case VT::Long: return Variant(ToLong());
    case VT::Single: return Variant(ToSingle());
    case VT::Double: return Variant(ToDouble());
    case VT::Currency: return Variant(ToCurrency());
    case VT::Date: return Variant(ToDate());
    case VT::String: return Variant(ToString());
    case VT::Boolean: return Variant(ToBool());
    case VT::Byte: return Variant(ToByte());
    case VT::Object: return Variant(ToObject());
    // An array converts only to itself, and the result shares the SafeArray with this Variant.
    case VT::Array:
      if (t_ == VT::Missing) NotGiven();
      if (t_ != VT::Array) Mismatch();
      return *this;
  }
  Mismatch();
}

// Strict identity, unlike Compare: the types must match, so Integer 1 and Long 1 differ, and a NaN
// Double never matches itself.
bool Variant::SameAs(const Variant& o) const {
  if (t_ != o.t_) return false;
  switch (t_) {
    case VT::Empty:
    case VT::Null:
    case VT::Missing: return true;
    case VT::Integer: return n_.i == o.n_.i;
    case VT::Long: return n_.l == o.n_.l;
    case VT::Single: return n_.f == o.n_.f;
    case VT::Double:
    case VT::Date: return n_.d == o.n_.d;
    case VT::Currency: return n_.cy == o.n_.cy;
    case VT::Boolean: return n_.b == o.n_.b;
    case VT::Byte: return n_.by == o.n_.by;
    case VT::String: return Str() == o.Str();
    case VT::Object: return Obj() == o.Obj();
    case VT::Array: {
      const SafeArray &a = Arr(), &b = o.Arr();
      // Arrays are alike only with the same number of dimensions, the same bounds in each, and
      // every element alike when compared in turn.
      if (a.Dims() != b.Dims()) return false;
      for (int d = 1; d <= a.Dims(); ++d)
        if (a.LBound(d) != b.LBound(d) || a.Count(d) != b.Count(d)) return false;
      for (size_t i = 0; i < a.Size(); ++i)
        if (!a.Data()[i].SameAs(b.Data()[i])) return false;
      return true;
    }
  }
  return false;
}

std::optional<int> Compare(const Variant& a, const Variant& b) {
  // Null makes the result unknown, which Equal and NotEqual both answer with false.
  if (a.IsNull() || b.IsNull()) return std::nullopt;
  // Ranks kinds as 0 for Empty, 1 for anything numeric (Boolean and Date included) and 2 for
  // String.
  auto kind = [](const Variant& v) {
    switch (v.Type()) {
      case VT::Empty: return 0;
      case VT::String: return 2;
      case VT::Missing: v.NotGiven();
      case VT::Object:
      case VT::Array: Raise(err::TypeMismatch);
      default: return 1;
    }
  };
  int ka = kind(a), kb = kind(b);
  if (ka == 0 && kb == 0) return 0;
  if (ka == 0) ka = kb;  // Empty takes the other side's kind
  if (kb == 0) kb = ka;
  // Empty compared with text counts as "" and compared with a number counts as 0, so Empty equals
  // both "" and 0.
  if (ka == 2 && kb == 2) {
    const std::string& sa = a.IsEmpty() ? std::string() : a.Str();
    const std::string& sb = b.IsEmpty() ? std::string() : b.Str();
    // Byte by byte and case-sensitive, so "a" sorts after "B".
    int c = sa.compare(sb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (ka != kb) return ka < kb ? -1 : 1;  // a number ranks below a text
  // Two Currencies compare exactly on their raw values; any other pair is compared as Doubles.
  if (a.Type() == VT::Currency && b.Type() == VT::Currency) {
    int64_t x = a.ToCurrency().raw, y = b.ToCurrency().raw;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  double x = a.ToDouble(), y = b.ToDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool Equal(const Variant& a, const Variant& b) {
  auto c = Compare(a, b);
  return c && *c == 0;
}

bool NotEqual(const Variant& a, const Variant& b) {
  auto c = Compare(a, b);
  return c && *c != 0;
}

}  // namespace com
