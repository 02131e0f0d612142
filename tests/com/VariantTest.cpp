/*
 * Checks how Variant converts to fixed-width numbers, Currency, Date, Boolean and text, how
 * comparisons treat Null and Empty, and how SafeArray handles bounds, layout and copying. Most
 * tests are tables of cases. Each case is run through ErrorOf, which turns a raised error into its
 * number, so a case expects either a value or an error number, with 0 meaning no error. The tests
 * share no state; each one builds its own values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "com/Error.h"
#include "com/SafeArray.h"
#include "com/Variant.h"
#include "support/Errors.h"

using namespace com;

using zeqo::test::ErrorOf;

namespace {

// One ToLong case: the input, the result expected when error is 0, and the error number expected
// otherwise.
struct LongCase {
  Variant in;
  int32_t expected;
  int32_t error;
};

TEST(Variant, ToLongFollowsThePlatformRules) {
  // Halves round to even, so 2.5 gives 2 and 3.5 gives 4, with negatives and Currency matching.
  // Text is trimmed and read as a number before rounding, so "12.5" gives 12. True gives -1 and
  // Empty gives 0. 2147483647.5 rounds to the even 2147483648 and overflows.
  const LongCase cases[] = {
      {Variant(2.5), 2, 0},
      {Variant(3.5), 4, 0},
      {Variant(-2.5), -2, 0},
      {Variant(-3.5), -4, 0},
      {Variant(2.4999), 2, 0},
      {Variant("12"), 12, 0},
      {Variant(" 12 "), 12, 0},
      {Variant("12.5"), 12, 0},
      {Variant("-7"), -7, 0},
      {Variant("abc"), 0, 13},
      {Variant(""), 0, 13},
      {Variant(3e9), 0, 6},
      {Variant(-3e9), 0, 6},
      {Variant(2147483647.0), 2147483647, 0},
      {Variant(2147483647.5), 0, 6},
      {Variant::Null(), 0, 94},
      {Variant(), 0, 0},
      {Variant(true), -1, 0},
      {Variant(false), 0, 0},
      {Variant(int16_t(-3)), -3, 0},
      {Variant(Currency::FromText("2.5")), 2, 0},
      {Variant(Currency::FromText("3.5")), 4, 0},
      {Variant("&HFF"), 255, 0},
      {Variant("1e3"), 1000, 0},
      {Variant(Variant::Missing()), 0, 449},  // a value not given
  };
  for (const auto& c : cases) {
    // Several cases share a type, so the label adds the text whenever the input is a string.
    SCOPED_TRACE(std::string(TypeName(c.in.Type())) + " " + (c.in.IsString() ? c.in.Str() : ""));
    int32_t got = 0;
    // got stays 0 when the conversion raises, which is why the value is compared only when no
    // error is expected.
    int32_t e = ErrorOf([&] { got = c.in.ToLong(); });
    EXPECT_EQ(e, c.error);
    if (!c.error) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(Variant, OtherWidthsOverflowAtTheirBounds) {
  EXPECT_EQ(Variant(32767).ToInteger(), 32767);
  EXPECT_EQ(ErrorOf([] { Variant(32768).ToInteger(); }), 6);
  EXPECT_EQ(ErrorOf([] { Variant(256).ToByte(); }), 6);
  EXPECT_EQ(ErrorOf([] { Variant(-1).ToByte(); }), 6);
  // 1e39 is beyond the largest Single (about 3.4e38), so narrowing raises overflow instead of
  // producing an infinity.
  EXPECT_EQ(ErrorOf([] { Variant(1e39).ToSingle(); }), 6);
  // Only the constructor runs here, and it already raises for a 64-bit value outside the Long
  // range.
  EXPECT_EQ(ErrorOf([] { Variant(5000000000LL); }), 6);
  EXPECT_EQ(Variant(2147483647L).ToLong(), 2147483647);
}

TEST(Variant, CurrencyKeepsFourDecimalsExactly) {
  // raw is an integer count of ten-thousandths, so 12.3456 is 123456; this is why 0.1 + 0.2 equals
  // 0.3 exactly on the next line.
  EXPECT_EQ(Currency::FromText("12.3456").raw, 123456);
  EXPECT_EQ(Currency::FromText("0.1").raw + Currency::FromText("0.2").raw, Currency::FromText("0.3").raw);
  EXPECT_EQ(Currency::FromText("1.23455").raw, 12346);  // half to even at the fourth decimal
  EXPECT_EQ(Currency::FromText("1.23445").raw, 12344);
  // All digits past the fourth count: 1.23445 is an exact tie and goes to the even 12344, while
  // 1.234451 lies above the tie and goes up to 12345.
  EXPECT_EQ(Currency::FromText("1.234451").raw, 12345);
  EXPECT_EQ(Currency::FromText("-0.5").ToString(), "-0.5");
  // This is the largest signed 64-bit raw value divided by 10000; one more unit of the fourth
  // decimal overflows.
  EXPECT_EQ(Currency::FromText("922337203685477.5807").ToString(), "922337203685477.5807");
  EXPECT_EQ(ErrorOf([] { Currency::FromText("922337203685477.5808"); }), 6);
  EXPECT_EQ(Variant(Currency::FromText("7")).ToString(), "7");
  // A Double is scaled by 10000: 19.99 gives raw 199900.
  EXPECT_EQ(Variant(19.99).ToCurrency().raw, 199900);
  EXPECT_EQ(Variant("12.34").ToCurrency().ToString(), "12.34");
  EXPECT_EQ(ErrorOf([] { Variant("x").ToCurrency(); }), 13);
}

TEST(Variant, DateTextRoundTripsToTheSecond) {
  // The texts cover days before serial zero, serial zero itself, a leap day, the last second of
  // the range and a year written with leading zeros. Each one must print back unchanged and
  // re-parse to the same serial value.
  const char* texts[] = {"2026-12-16 10:30:00", "1899-12-30",          "1900-01-01 00:00:01", "2000-02-29 23:59:59",
                         "1850-06-15 12:00:00", "9999-12-31 23:59:59", "0100-01-01"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    Date d = Variant(t).ToDate();
    EXPECT_EQ(Variant(d).ToString(), t);
    EXPECT_EQ(Variant(Variant(d).ToString()).ToDate().value, d.value);
  }
  EXPECT_DOUBLE_EQ(Date::FromParts(1900, 1, 1).value, 2.0);
  // Before serial zero the time fraction is subtracted, not added: day -1 at 6:00 is -1 - 0.25 =
  // -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(Date::FromParts(1899, 12, 29, 6).value, -1.25);
  EXPECT_EQ(Variant("12/16/2026 2:05:09 PM").ToDate().ToIso(), "2026-12-16T14:05:09");
  EXPECT_EQ(Variant("2026-12-16T10:30:00").ToDate().ToIso(), "2026-12-16T10:30:00");
  // A value with a zero day part prints only its time; 0.75 of a day is 18 hours.
  EXPECT_EQ(Variant(Date{0.75}).ToString(), "18:00:00");
  EXPECT_EQ(ErrorOf([] { Variant("2026-02-30").ToDate(); }), 13);
  EXPECT_EQ(ErrorOf([] { Variant("tomorrow").ToDate(); }), 13);
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToDate(); }), 94);
}

TEST(Variant, NumbersBecomeTextWithoutGroupingAndWithAPoint) {
  EXPECT_EQ(Variant(1234567.5).ToString(), "1234567.5");
  // The printed precision is limited, so the binary error of 0.1 + 0.2 does not show.
  EXPECT_EQ(Variant(0.1 + 0.2).ToString(), "0.3");
  EXPECT_EQ(Variant(-12.0).ToString(), "-12");
  // Large magnitudes switch to exponent form, with an upper-case E and a signed exponent.
  EXPECT_EQ(Variant(1e20).ToString(), "1E+20");
  EXPECT_EQ(Variant(1.5f).ToString(), "1.5");
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant().ToString(), "");
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToString(); }), 94);
}

TEST(Variant, BooleansAndObjects) {
  EXPECT_TRUE(Variant("True").ToBool());
  EXPECT_FALSE(Variant("false").ToBool());
  EXPECT_TRUE(Variant("-1").ToBool());
  EXPECT_EQ(ErrorOf([] { Variant("yes").ToBool(); }), 13);
  EXPECT_EQ(ErrorOf([] { Variant(5).ToObject(); }), 13);
  EXPECT_TRUE(Variant::Nothing().IsNothing());
  EXPECT_EQ(Variant::Nothing().ToObject(), nullptr);
}

TEST(Variant, ANullNeitherEqualsNorDiffers) {
  // Any comparison with Null gives false from both Equal and NotEqual, and Compare returns no
  // value. Empty equals both 0 and the empty string.
  EXPECT_FALSE(Equal(Variant::Null(), Variant(1)));
  EXPECT_FALSE(NotEqual(Variant::Null(), Variant(1)));
  EXPECT_FALSE(Equal(Variant::Null(), Variant::Null()));
  EXPECT_FALSE(Compare(Variant("a"), Variant::Null()).has_value());
  EXPECT_TRUE(Equal(Variant(5), Variant(5.0)));
  EXPECT_TRUE(Equal(Variant(), Variant(0)));
  EXPECT_TRUE(Equal(Variant(), Variant("")));
  EXPECT_EQ(*Compare(Variant(999999), Variant("")), -1);  // a number ranks below a text
  EXPECT_EQ(*Compare(Variant("b"), Variant("a")), 1);
  EXPECT_EQ(*Compare(Variant("B"), Variant("a")), -1);  // binary comparison
}

TEST(SafeArray, BoundsAndSubscripts) {
  // Each pair is a lower bound and a count: {1, 3} gives 1..3 and {-1, 2} gives -1..0, as the
  // bound checks below confirm.
  SafeArray a({{1, 3}, {-1, 2}});
  EXPECT_EQ(a.LBound(1), 1);
  EXPECT_EQ(a.UBound(1), 3);
  EXPECT_EQ(a.LBound(2), -1);
  EXPECT_EQ(a.UBound(2), 0);
  a.At(2, 0) = Variant("x");
  // (2, 0) sits at offset (2 - 1) + 3 × (0 - (-1)) = 4, because the first dimension holds three
  // elements.
  EXPECT_EQ(a.Data()[1 + 3 * 1].ToString(), "x");  // first index varies fastest
  EXPECT_EQ(ErrorOf([&] { a.At(4, 0); }), 9);
  // Giving fewer subscripts than the rank fails with the same number as an out-of-range subscript.
  EXPECT_EQ(ErrorOf([&] { a.At(1); }), 9);
  EXPECT_EQ(ErrorOf([&] { a.UBound(3); }), 9);
  SafeArray empty = SafeArray::Vector(0, -1);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.UBound(), -1);
  SafeArray v = SafeArray::Vector({Variant(1), Variant(2)});
  // The argument is the new upper bound: both kept values remain, and index 3 now exists as Empty.
  v.RedimPreserve(3);
  EXPECT_EQ(v.At(1).ToLong(), 2);
  EXPECT_TRUE(v.At(3).IsEmpty());
}

TEST(SafeArray, ArraysInVariantsAreValues) {
  Variant a(SafeArray::Vector({Variant(1)}));
  // Copying the Variant copies its array, so writing through b's ArrMut leaves a unchanged.
  Variant b = a;
  b.ArrMut().At(0) = Variant(2);
  EXPECT_EQ(a.Arr().At(0).ToLong(), 1);
  EXPECT_EQ(b.Arr().At(0).ToLong(), 2);
}

}  // namespace
