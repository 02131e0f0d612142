// The text a date is bound and written as, and its reading back.
#include <gtest/gtest.h>

#include "SqlDate.h"

namespace {

using ado::detail::DateText;
using ado::detail::ParseDateText;

// Each case builds a date from parts and expects fixed "YYYY-MM-DD hh:mm:ss" text with every field
// zero-padded, then parses that text back. The cases span years 1000 to 9999 and include a leap
// day and single-digit times.
TEST(DateText, WritesEveryFieldWithLeadingZerosAndReadsBackTheSameDate) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* text;
  };
  const Case cases[] = {
      {2026, 6, 1, 0, 0, 0, "2026-06-01 00:00:00"},     {2024, 2, 29, 23, 59, 59, "2024-02-29 23:59:59"},
      {1999, 12, 31, 9, 5, 7, "1999-12-31 09:05:07"},   {1000, 1, 1, 12, 0, 0, "1000-01-01 12:00:00"},
      {1900, 3, 1, 1, 10, 20, "1900-03-01 01:10:20"},   {9999, 12, 31, 23, 59, 59, "9999-12-31 23:59:59"},
      {2000, 10, 10, 10, 10, 10, "2000-10-10 10:10:10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    com::Date date;
    ASSERT_NO_THROW(date = com::Date::FromParts(c.y, c.mo, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(DateText(date), c.text);
    std::optional<com::Date> back;
    // A text that fails to parse gives an empty optional, which the next assertion reports with
    // the text.
    ASSERT_NO_THROW(back = ParseDateText(c.text));
    ASSERT_TRUE(back.has_value()) << c.text;
    // The round trip is compared as text, so every field down to the second must come back
    // unchanged.
    EXPECT_EQ(DateText(*back), c.text);
  }
}

}  // namespace
