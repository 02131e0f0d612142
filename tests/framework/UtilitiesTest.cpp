/*
 * Checks how the utilities component turns values into SQL literals, both through its dispatch
 * members and through its native interface. Text is quoted by doubling single quotes, with every
 * other byte kept as data. Integers and doubles are written in a form that reads back to the same
 * value, and dates become TIMESTAMP literals. Arguments that cannot be written raise errors with a
 * fixed number, source and description. Format calls one member with a single argument and returns
 * the result as text.
 */
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale>

#include "FrameworkFixture.h"
#include "VylenorFramework/Utilities.h"
#include "com/Error.h"

using com::Variant;
using namespace fwtest;

namespace {

class UtilitiesTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    fmt_ = New("VylLibrary.Utilities");
  }
  // Goes through dispatch, so the member converts the variant argument as it would for a
  // late-bound caller.
  std::string Format(const char* member, Variant v) { return Call(fmt_, member, {std::move(v)}).ToString(); }
  com::ObjectPtr fmt_;
};

TEST_F(UtilitiesTest, TextLiteralsKeepEveryCharacterAsData) {
  struct Case {
    std::string value;
    std::string literal;
  } cases[] = {
      {"O'Brien", "'O''Brien'"},
      {"", "''"},
      {"'", "''''"},
      {"''", "''''''"},
      {"it's 'quoted'", "'it''s ''quoted'''"},
      {"back\\slash", "'back\\slash'"},
      {"line\r\nbreak", "'line\r\nbreak'"},
      {"-- not a comment; DROP TABLE X", "'-- not a comment; DROP TABLE X'"},
      {"Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       "'Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80'"},
      {"\xFF\xFE raw", "'\xFF\xFE raw'"},
  };
  // FormatSqlText and FormatSqlString must agree on every case. Only single quotes are doubled;
  // backslashes, line breaks, comment markers and bytes outside valid UTF-8 pass through
  // unchanged.
  for (auto& c : cases) {
    EXPECT_EQ(Format("FormatSqlText", Variant(c.value)), c.literal);
    EXPECT_EQ(Format("FormatSqlString", Variant(c.value)), c.literal);
  }
}

TEST_F(UtilitiesTest, ATextWithANulCharacterIsRefused) {
  for (const char* member : {"FormatSqlText", "FormatSqlString"}) {
    // The explicit length 3 keeps the embedded NUL, which a plain C string would cut off after
    // "a".
    Raised r = Catch([&] { Format(member, Variant(std::string("a\0b", 3))); });
    EXPECT_EQ(r.number, com::err::InvalidCall);
    EXPECT_EQ(r.source, "VylLibrary.Utilities");
    EXPECT_EQ(r.description, "A text holding a NUL character cannot be written as an SQL literal");
  }
}

TEST_F(UtilitiesTest, LongsArePlainIntegers) {
  struct Case {
    Variant value;
    std::string literal;
  } cases[] = {{Variant(0), "0"},
               {Variant(-5), "-5"},
               {Variant(INT32_MAX), "2147483647"},
               {Variant(INT32_MIN), "-2147483648"},
               {Variant("42"), "42"},
               {Variant(2.5), "2"},  // the argument converts as a Long does
               {Variant(3.5), "4"},
               {Variant(int16_t{7}), "7"}};
  // Doubles round half to even, so 2.5 gives 2 and 3.5 gives 4. 3e9 exceeds INT32_MAX (2147483647)
  // and overflows, text that is not a number is a type mismatch, and Null is refused.
  for (auto& c : cases) EXPECT_EQ(Format("FormatSqlLong", c.value), c.literal);
  EXPECT_EQ(Catch([&] { Format("FormatSqlLong", Variant(3e9)); }).number, com::err::Overflow);
  EXPECT_EQ(Catch([&] { Format("FormatSqlLong", Variant("abc")); }).number, com::err::TypeMismatch);
  EXPECT_EQ(Catch([&] { Format("FormatSqlLong", Variant::Null()); }).number, com::err::InvalidNull);
}

TEST_F(UtilitiesTest, DoublesReadBackAsTheIdenticalDouble) {
  struct Case {
    double value;
    std::string literal;
  } cases[] = {
      {0.1, "0.1"},
      {1e-300, "1e-300"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {123456789.123, "123456789.123"},
      {9007199254740993.0, "9007199254740992.0"},  // 2^53+1 is not a double: it is 2^53
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e21, "1e+21"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (auto& c : cases) {
    std::string text = Format("FormatSqlDouble", Variant(c.value));
    EXPECT_EQ(text, c.literal);
    // strtod reads the literal back and memcmp demands identical bits, so -0.0 must keep its sign
    // and each literal needs enough digits, such as 0.30000000000000004 rather than 0.3. Whole
    // values still carry ".0".
    double back = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text;  // bit for bit, sign of zero included
  }
}

TEST_F(UtilitiesTest, DoublesIgnoreTheLocale) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
    char do_thousands_sep() const override { return '.'; }
  };
  // Installs a global locale with a comma decimal point and dot grouping, under which 12345.5
  // would print as 12.345,5. The saved locale is restored before the check, so a failed
  // expectation does not carry the locale into later tests.
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
  std::string text = Format("FormatSqlDouble", Variant(12345.5));
  std::locale::global(saved);
  EXPECT_EQ(text, "12345.5");
}

TEST_F(UtilitiesTest, NaNAndInfinitiesAreRefused) {
  struct Case {
    double value;
    const char* description;
  } cases[] = {{std::nan(""), "The double NaN cannot be written as an SQL number"},
               {INFINITY, "The double +Infinity cannot be written as an SQL number"},
               {-INFINITY, "The double -Infinity cannot be written as an SQL number"}};
  for (auto& c : cases) {
    // Each non-finite value is refused with InvalidCall, and the description names which of the
    // three it was.
    Raised r = Catch([&] { Format("FormatSqlDouble", Variant(c.value)); });
    EXPECT_EQ(r.number, com::err::InvalidCall);
    EXPECT_EQ(r.source, "VylLibrary.Utilities");
    EXPECT_EQ(r.description, c.description);
  }
}

TEST_F(UtilitiesTest, DatesAreTheDataLayersTimestampLiteral) {
  struct Case {
    Variant value;
    std::string literal;
  } cases[] = {
      {Variant(com::Date::FromParts(2026, 12, 16, 10, 30, 0)), "TIMESTAMP '2026-12-16 10:30:00'"},
      {Variant(com::Date::FromParts(2026, 2, 28)), "TIMESTAMP '2026-02-28 00:00:00'"},
      {Variant(com::Date{0}), "TIMESTAMP '1899-12-30 00:00:00'"},
      {Variant(com::Date{46372.99999999}), "TIMESTAMP '2026-12-17 00:00:00'"},  // to the second
      {Variant("2026-12-16 23:59:59"), "TIMESTAMP '2026-12-16 23:59:59'"},  // the argument converts as a Date does
  };
  // Date{0} is serial day zero, 1899-12-30. 46372.99999999 lies a fraction of a second before
  // 2026-12-17 and rounds to that midnight, because the literal keeps whole seconds. Text is
  // converted to a date first, and text that is no date is a type mismatch.
  for (auto& c : cases) EXPECT_EQ(Format("FormatSqlDate", c.value), c.literal);
  EXPECT_EQ(Catch([&] { Format("FormatSqlDate", Variant("no date")); }).number, com::err::TypeMismatch);
}

TEST_F(UtilitiesTest, TheInterfaceGivesTheSameLiterals) {
  // The same object, cast to the native IUtilities interface, must return the literals that the
  // dispatch members give.
  auto fmt = std::dynamic_pointer_cast<vylenor::IUtilities>(fmt_);
  ASSERT_TRUE(fmt);
  EXPECT_EQ(fmt->FormatSqlString("O'Brien"), "'O''Brien'");
  EXPECT_EQ(fmt->FormatSqlLong(-1), "-1");
  EXPECT_EQ(fmt->FormatSqlDouble(0.5), "0.5");
}

}  // namespace
