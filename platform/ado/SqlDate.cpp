/*
 * Converts between com::Date and the stored forms of a date: Julian day numbers, seconds since
 * 1970 and fixed-width text. DateFromJulian rounds to a whole second and then goes through
 * DateFromEpochSeconds, so both paths share one calendar split. ParseDateText checks each field's
 * range and rounds any fraction to the nearest second. FormatDateLiteral wraps DateText as a
 * TIMESTAMP literal.
 */
#include "SqlDate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ado/Ado.h"

namespace ado::detail {

namespace {

// Seconds from the start of the Julian period (JD 0 is noon) to 1970-01-01 00:00.
constexpr int64_t kEpochJulianSeconds = 2440587LL * 86400 + 43200;

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 1900 has 28 days in February, 2000 has 29. The caller must pass m in
  // 1..12.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

double JulianFromDate(com::Date d) {
  int y, mo, day, h, mi, s;
  d.ToParts(y, mo, day, h, mi, s);
  // Example: 1970-01-01 00:00:00 gives 0 days, so secs equals the epoch offset and the result is
  // 2440587.5.
  int64_t secs = com::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(day)) * 86400 + h * 3600 +
                 mi * 60 + s + kEpochJulianSeconds;
  return static_cast<double>(secs) / 86400.0;
}

// llround absorbs the rounding error of the division in JulianFromDate, so a date that is turned
// into a day number and back keeps its second.
com::Date DateFromJulian(double jd) { return DateFromEpochSeconds(std::llround(jd * 86400.0) - kEpochJulianSeconds); }

com::Date DateFromEpochSeconds(int64_t secs) {
  // Floor division, so a negative time of day never occurs: secs = -1 gives days = -1 and sod =
  // 86399, which is 1969-12-31 23:59:59.
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t sod = secs - days * 86400;
  int y, m, d;
  com::CivilFromDays(days, y, m, d);
  return com::Date::FromParts(y, m, d, static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
                              static_cast<int>(sod % 60));
}

std::string DateText(com::Date d) {
  int y, mo, day, h, mi, s;
  d.ToParts(y, mo, day, h, mi, s);
  char buf[40];
  // The fast path below writes exactly four year digits. Years outside 0..9999, including a
  // negative year with its sign, go through snprintf.
  if (y < 0 || y > 9999) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, day, h, mi, s);
    return buf;
  }
  // Written digit by digit: every date bound or written as a literal comes here, and the formatted print
  // costs thousands of instructions a call.
  auto two = [&](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  two(buf, y / 100);
  two(buf + 2, y % 100);
  buf[4] = '-';
  two(buf + 5, mo);
  buf[7] = '-';
  two(buf + 8, day);
  buf[10] = ' ';
  two(buf + 11, h);
  buf[13] = ':';
  two(buf + 14, mi);
  buf[16] = ':';
  two(buf + 17, s);
  return std::string(buf, 19);
}

std::optional<com::Date> ParseDateText(std::string_view t) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!Digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, mo) || t[7] != '-' || !Digits(t, 8, 2, d))
    return std::nullopt;
  size_t p = 10;
  double frac = 0;
  if (p < t.size()) {
    if (t[p] != ' ' && t[p] != 'T') return std::nullopt;
    // Once a time is started, hours and minutes are both required; seconds and a fraction are
    // optional.
    if (!Digits(t, p + 1, 2, h) || p + 3 >= t.size() || t[p + 3] != ':' || !Digits(t, p + 4, 2, mi))
      return std::nullopt;
    p += 6;
    if (p < t.size()) {
      if (t[p] != ':' || !Digits(t, p + 1, 2, s)) return std::nullopt;
      p += 3;
      if (p < t.size()) {
        if (t[p] != '.') return std::nullopt;
        double scale = 0.1;
        ++p;
        // A dot with no digits after it is rejected.
        if (p >= t.size()) return std::nullopt;
        for (; p < t.size(); ++p) {
          if (t[p] < '0' || t[p] > '9') return std::nullopt;
          frac += (t[p] - '0') * scale;
          scale /= 10;
        }
      }
    }
  }
  // Digits yields only non-negative values, so only the upper bounds are checked. The month is
  // checked before DaysInMonth indexes its table.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  if (frac < 0.5) return com::Date::FromParts(y, mo, d, h, mi, s);
  // Timestamps with fractions are rounded to the second.
  int64_t secs =
      com::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
  // Rounding up goes through epoch seconds so that the carry crosses minutes, days and years:
  // "2023-12-31 23:59:59.7" becomes 2024-01-01 00:00:00.
  return DateFromEpochSeconds(secs + 1);
}

}  // namespace ado::detail

namespace ado {

std::string FormatDateLiteral(com::Date d) { return "TIMESTAMP '" + detail::DateText(d) + "'"; }

}  // namespace ado
