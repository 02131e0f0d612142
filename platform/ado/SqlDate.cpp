#include "SqlDate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ado/Ado.h"

namespace ado::detail {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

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

// Seconds from the start of the Julian period (JD 0 is noon) to 1970-01-01 00:00.
constexpr int64_t kEpochJulianSeconds = 2440587LL * 86400 + 43200;

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
  int64_t secs = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(day)) * 86400 + h * 3600 +
                 mi * 60 + s + kEpochJulianSeconds;
  return static_cast<double>(secs) / 86400.0;
}

com::Date DateFromJulian(double jd) { return DateFromEpochSeconds(std::llround(jd * 86400.0) - kEpochJulianSeconds); }

com::Date DateFromEpochSeconds(int64_t secs) {
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t sod = secs - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  return com::Date::FromParts(y, m, d, static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
                              static_cast<int>(sod % 60));
}

std::string DateText(com::Date d) {
  int y, mo, day, h, mi, s;
  d.ToParts(y, mo, day, h, mi, s);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, day, h, mi, s);
  return buf;
}

std::optional<com::Date> ParseDateText(std::string_view t) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!Digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, mo) || t[7] != '-' ||
      !Digits(t, 8, 2, d))
    return std::nullopt;
  size_t p = 10;
  double frac = 0;
  if (p < t.size()) {
    if (t[p] != ' ' && t[p] != 'T') return std::nullopt;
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
        if (p >= t.size()) return std::nullopt;
        for (; p < t.size(); ++p) {
          if (t[p] < '0' || t[p] > '9') return std::nullopt;
          frac += (t[p] - '0') * scale;
          scale /= 10;
        }
      }
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  if (frac < 0.5) return com::Date::FromParts(y, mo, d, h, mi, s);
  // Timestamps with fractions are rounded to the second.
  int64_t secs = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
  return DateFromEpochSeconds(secs + 1);
}

}  // namespace ado::detail

namespace ado {

std::string FormatDateLiteral(com::Date d) { return "TIMESTAMP '" + detail::DateText(d) + "'"; }

}  // namespace ado
