#pragma once
// Dates as the providers store them: SQLite keeps Julian day numbers rounded to the second, PostgreSQL
// keeps timestamp(0) values written and read as "YYYY-MM-DD HH:MM:SS".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/Variant.h"

namespace ado::detail {

// The Julian day number of a date, rounded to the second (one division, so equal seconds give equal numbers).
double JulianFromDate(com::Date d);
com::Date DateFromJulian(double jd);
com::Date DateFromEpochSeconds(int64_t secondsSince1970);
// "YYYY-MM-DD HH:MM:SS", rounded to the second.
std::string DateText(com::Date d);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS[.fff]" (also with "T"); nullopt otherwise.
std::optional<com::Date> ParseDateText(std::string_view text);

}  // namespace ado::detail
