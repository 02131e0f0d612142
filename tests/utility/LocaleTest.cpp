// The locale functions: the platform's defaults for the usual ids, ICU for the others (opened on first use), and
// the buffer rules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <cstdlib>
#include <string>

#include "nls/Locale.h"

namespace {

// Fills only year, month, day, hour, minute and second. The casts narrow each part to a 16-bit
// field, so callers pass parts that are already in range.
nls::SYSTEMTIME Day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  nls::SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  st.wHour = static_cast<uint16_t>(h);
  st.wMinute = static_cast<uint16_t>(mi);
  st.wSecond = static_cast<uint16_t>(s);
  return st;
}

// Converts UTF-16 to ASCII one code unit at a time and replaces anything at or above 0x80 with
// '?'. A non-ASCII result therefore shows up as a visible mismatch; for example, u"Köln" becomes
// "K?ln".
std::string Narrow(const char16_t* s) {
  std::string r;
  for (; *s; ++s) r += *s < 0x80 ? static_cast<char>(*s) : '?';
  return r;
}

// Formats with the locale's short-date picture into a 50-unit buffer. A zero return means failure
// and becomes the sentinel "<fail>", so failures can be compared as plain strings.
std::string ShortDate(nls::LCID id, const nls::SYSTEMTIME& st) {
  char16_t buf[50] = {};
  if (nls::GetDateFormatW(id, nls::DATE_SHORTDATE, &st, nullptr, buf, 50) == 0) return "<fail>";
  return Narrow(buf);
}

// Uses the narrow entry point with the 24-hour flag forced on. The default picture quotes its
// colon, so the separator comes from the picture and not from the locale.
std::string Time24(nls::LCID id, const nls::SYSTEMTIME& st, const char* picture = "HH':'mm'") {
  char buf[50] = {};
  if (nls::GetTimeFormatA(id, nls::TIME_FORCE24HOURFORMAT, &st, picture, buf, 50) == 0) return "<fail>";
  return buf;
}

// Reads one locale setting by its type through the wide entry point, and maps a zero return to the
// same "<fail>" sentinel.
std::string Info(nls::LCID id, uint32_t type) {
  char16_t buf[50] = {};
  if (nls::GetLocaleInfoW(id, type, buf, 50) == 0) return "<fail>";
  return Narrow(buf);
}

TEST(Locale, ShortDatesOfTheUsualIdsAndOfIcu) {
  const nls::SYSTEMTIME march5 = Day(2004, 3, 5);
  struct Case {
    nls::LCID id;
    const char* date;
    const char* separator;
  } cases[] = {
      {1033, "3/5/2004", ":"},
      {2057, "05/03/2004", ":"},
      {1031, "05.03.2004", ":"},
      {1036, "05/03/2004", ":"},
      {1043, "5-3-2004", ":"},
      {1053, "2004-03-05", ":"},
      {1035, "5.3.2004", "."},
      {1051, "5. 3. 2004", ":"},
      {1041, "2004/03/05", ":"},
      {nls::LOCALE_USER_DEFAULT, "3/5/2004", ":"},
      {nls::LOCALE_INVARIANT, "03/05/2004", ":"},
      // Ids the table does not hold come from ICU, years widened to four digits.
      {1030, "05.03.2004", "."},
      {1060, "5. 03. 2004", ":"},
      {1029, "05.03.2004", ":"},
  };
  // Each id is checked for its short date of 5 March 2004 and for its time separator; streaming
  // the id into the message names the failing row.
  for (auto& c : cases) {
    EXPECT_EQ(ShortDate(c.id, march5), c.date) << c.id;
    EXPECT_EQ(Info(c.id, nls::LOCALE_STIME), c.separator) << c.id;
  }
}

TEST(Locale, TheTimePictureGivesHoursAndMinutesOnTheTwentyFourHourClock) {
  EXPECT_EQ(Time24(1033, Day(2004, 3, 5, 14, 7, 9)), "14:07");
  EXPECT_EQ(Time24(1035, Day(2004, 3, 5, 0, 0, 59)), "00:00");  // the picture's ":" whatever the locale
  EXPECT_EQ(Time24(1033, Day(2004, 3, 5, 9, 5), "h:mm tt"), "9:05");  // forced: no marker, 24 hours
  char buf[50] = {};
  nls::SYSTEMTIME pm = Day(2004, 3, 5, 21, 5, 3);
  // With no flags and no picture the locale's default time format applies, with seconds and the
  // AM/PM marker; TIME_NOSECONDS then drops only the seconds.
  ASSERT_GT(nls::GetTimeFormatA(1033, 0, &pm, nullptr, buf, 50), 0);
  EXPECT_STREQ(buf, "9:05:03 PM");
  ASSERT_GT(nls::GetTimeFormatA(1033, nls::TIME_NOSECONDS, &pm, nullptr, buf, 50), 0);
  EXPECT_STREQ(buf, "9:05 PM");
}

TEST(Locale, PicturesWithNamesAndQuotedText) {
  char16_t buf[50] = {};
  const nls::SYSTEMTIME march5 = Day(2004, 3, 5);
  // The picture letters produce the names: dddd the weekday, MMMM the month and yy a two-digit
  // year. Quoted text such as 'of' is copied as it stands.
  ASSERT_GT(nls::GetDateFormatW(1033, 0, &march5, u"dddd, MMMM d 'of' yy", buf, 50), 0);
  EXPECT_EQ(Narrow(buf), "Friday, March 5 of 04");
  EXPECT_EQ(Info(1033, nls::LOCALE_SSHORTDATE), "M/d/yyyy");
  EXPECT_EQ(Info(1033, nls::LOCALE_SDATE), "/");
  EXPECT_EQ(Info(1031, nls::LOCALE_SNAME), "de-DE");
}

TEST(Locale, UnknownIdsAndBadArgumentsFail) {
  const nls::SYSTEMTIME march5 = Day(2004, 3, 5);
  // Every id in this list must fail all three calls; the error code is checked only after the date
  // call.
  for (nls::LCID id : {9999u, 0u, 4096u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ShortDate(id, march5), "<fail>") << id;
    EXPECT_EQ(nls::GetLastError(), nls::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Time24(id, march5), "<fail>") << id;
    EXPECT_EQ(Info(id, nls::LOCALE_STIME), "<fail>") << id;
  }
  // Impossible dates fail as well: 30 February 2004 and year 1600 for the date, and hour 24 for
  // the time.
  EXPECT_EQ(ShortDate(1033, Day(2004, 2, 30)), "<fail>");
  EXPECT_EQ(ShortDate(1033, Day(1600, 1, 1)), "<fail>");
  EXPECT_EQ(Time24(1033, Day(2004, 3, 5, 24, 0)), "<fail>");
  // An unknown info type fails with ERROR_INVALID_FLAGS, not with the parameter error that unknown
  // ids give.
  EXPECT_EQ(Info(1033, 0x7777), "<fail>");
  EXPECT_EQ(nls::GetLastError(), nls::ERROR_INVALID_FLAGS);
}

TEST(Locale, TheBufferSizeRules) {
  const nls::SYSTEMTIME march5 = Day(2004, 3, 5);
  EXPECT_EQ(nls::GetDateFormatW(1033, nls::DATE_SHORTDATE, &march5, nullptr, nullptr, 0), 9);  // "3/5/2004" + NUL
  char16_t small[8] = {u'x', 0};
  // Eight units is one short of the nine needed, so the call fails with ERROR_INSUFFICIENT_BUFFER
  // and leaves the buffer as it was.
  EXPECT_EQ(nls::GetDateFormatW(1033, nls::DATE_SHORTDATE, &march5, nullptr, small, 8), 0);
  EXPECT_EQ(nls::GetLastError(), nls::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], u'x');  // untouched
  char16_t exact[9];
  // Exactly nine units is enough, and the return value counts the terminating NUL.
  EXPECT_EQ(nls::GetDateFormatW(1033, nls::DATE_SHORTDATE, &march5, nullptr, exact, 9), 9);
  EXPECT_EQ(Narrow(exact), "3/5/2004");
}

// Whether ICU's common library is mapped in this process.
bool IcuLoaded() {
  // RTLD_NOLOAD only looks for a library that is already mapped and never loads one, so the probe
  // cannot change its own answer. The handle it returns holds a reference, which dlclose gives
  // back.
  void* h = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

// ICU is opened on first use: the built-in ids' short dates and times, pictures without names and ASCII
// upper-casing run without it; a month name loads it. In a process of its own, which has not loaded it yet.
TEST(Locale, IcuIsLoadedOnlyWhenAFunctionNeedsIt) {
  // The threadsafe style re-executes the test binary for the child, so the child starts without
  // ICU whatever earlier tests loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 1 if ICU was already mapped, 2 if an ICU-free call
  // gave a wrong result, 3 if those calls loaded ICU, 4 for a wrong month name and 5 if the month
  // name did not load ICU. Only 0 passes, and _Exit skips atexit handlers and static destructors.
  EXPECT_EXIT(
      {
        const nls::SYSTEMTIME march5 = Day(2004, 3, 5, 14, 7, 9);
        int code = IcuLoaded() ? 1 : 0;
        if (ShortDate(1031, march5) != "05.03.2004" || Time24(1033, march5) != "14:07" ||
            Info(2057, nls::LOCALE_SSHORTDATE) != "dd/MM/yyyy" || nls::UpperCase("city") != "CITY")
          code = 2;
        char buf[50] = {};
        if (nls::GetTimeFormatA(1033, nls::TIME_FORCE24HOURFORMAT, &march5, nullptr, buf, 50) == 0) code = 2;
        if (IcuLoaded()) code = 3;
        char16_t month[50] = {};
        if (nls::GetDateFormatW(1033, 0, &march5, u"MMMM", month, 50) == 0 || Narrow(month) != "March") code = 4;
        if (!IcuLoaded()) code = 5;
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Locale, UpperCaseMapsCharacterByCharacter) {
  EXPECT_EQ(nls::UpperCase("city"), "CITY");
  // Multi-byte UTF-8 letters are mapped, é to É, while ß has no single-character upper form and
  // stays as it is.
  EXPECT_EQ(nls::UpperCase("caf\xC3\xA9 stra\xC3\x9F"
                           "e"),
            "CAF\xC3\x89 STRA\xC3\x9F"
            "E");
  // A byte that is not valid UTF-8 passes through unchanged, and the letters on either side of it
  // are still mapped.
  EXPECT_EQ(nls::UpperCase("a\xFF"
                           "b"),
            "A\xFF"
            "B");  // invalid bytes stay
}

}  // namespace
