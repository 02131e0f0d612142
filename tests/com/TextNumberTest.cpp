// Text beyond a Double's range and text that only names a non-finite value, through every conversion of text
// to a number: the first overflows (6), the second is no number (13); no conversion answers an infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "com/Error.h"
#include "com/Variant.h"
#include "support/Errors.h"

namespace {

using com::Variant;

TEST(TextNumber, NonFiniteTextIsRefusedByEveryConversion) {
  struct Case {
    const char* text;
    int32_t error;
  } cases[] = {
      {"1e999", com::err::Overflow},   {"-1e999", com::err::Overflow}, {" 1E400 ", com::err::Overflow},
      {"1D999", com::err::Overflow},   {"inf", com::err::TypeMismatch}, {"-inf", com::err::TypeMismatch},
      {"nan", com::err::TypeMismatch}, {"Infinity", com::err::TypeMismatch}, {"NaN", com::err::TypeMismatch},
  };
  const std::pair<const char*, std::function<void(const Variant&)>> conversions[] = {
      {"Double", [](const Variant& v) { v.ToDouble(); }},
      {"Single", [](const Variant& v) { v.ToSingle(); }},
      {"Long", [](const Variant& v) { v.ToLong(); }},
      {"Integer", [](const Variant& v) { v.ToInteger(); }},
      {"Byte", [](const Variant& v) { v.ToByte(); }},
      {"Currency", [](const Variant& v) { v.ToCurrency(); }},
      {"Date", [](const Variant& v) { v.ToDate(); }},
      {"Boolean", [](const Variant& v) { v.ToBool(); }},
      {"ChangeType Double", [](const Variant& v) { v.ChangeType(com::VT::Double); }},
  };
  for (const auto& c : cases) {
    for (const auto& conversion : conversions) {
      SCOPED_TRACE(std::string(c.text) + " to " + conversion.first);
      EXPECT_EQ(zeqo::test::ErrorOf([&] { conversion.second(Variant(c.text)); }), c.error);
    }
  }
}

TEST(TextNumber, TheEdgesOfTheRangeStillConvert) {
  EXPECT_EQ(Variant("1.7976931348623157e308").ToDouble(), 1.7976931348623157e308);
  EXPECT_EQ(Variant("-1.7976931348623157e308").ToDouble(), -1.7976931348623157e308);
  EXPECT_EQ(Variant("1e-999").ToDouble(), 0.0);  // below the smallest magnitude: 0, as the platform reads it
  EXPECT_TRUE(Variant("1e-999").ToBool() == false);
  // The parser itself still reads the magnitude, for readers of stored text.
  EXPECT_TRUE(std::isinf(*com::ParseNumber("1e999")));
  EXPECT_FALSE(com::ParseNumber("inf").has_value());
  // A Double value that is not finite stays what it is; it becomes text, but no number of another type.
  EXPECT_EQ(Variant(double(HUGE_VAL)).ToString(), "Infinity");
  EXPECT_EQ(zeqo::test::ErrorOf([] { Variant(double(HUGE_VAL)).ToLong(); }), com::err::Overflow);
  EXPECT_EQ(zeqo::test::ErrorOf([] { Variant(std::nan("")).ToCurrency(); }), com::err::Overflow);
}

}  // namespace
