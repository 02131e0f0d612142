// Text by character as the platform counts it (UTF-16 units), and text compared without regard to case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Lib/Lib_Text.h"
#include "com/Error.h"
#include "com/Text.h"
#include "support/Errors.h"

namespace {

using com::Variant;
using zeqo::test::Caught;

// é (2 bytes), É, ß, ẞ (3 bytes), the G clef (4 bytes, 2 units) and a byte that is no UTF-8.
const std::string e = "\xC3\xA9", E = "\xC3\x89", ss = "\xC3\x9F", clef = "\xF0\x9D\x84\x9E", bad = "\xA9";

TEST(Text, LengthsCutsAndPositionsByCharacter) {
  struct Length {
    std::string text;
    int32_t units;
  } lengths[] = {{"", 0}, {"abc", 3}, {e, 1}, {"Stra" + ss + "e", 6}, {clef, 2}, {"a" + clef + "b", 4}, {bad, 1}};
  for (const auto& c : lengths) EXPECT_EQ(com::Len(c.text), c.units) << c.text;

  struct Cut {
    std::string text;
    int32_t start, length;  // start 0: Left; length -1: to the end
    std::string part;
  } cuts[] = {
      {"Stra" + ss + "e", 0, 5, "Stra" + ss}, {"PRJ" + e + "X1", 5, -1, "X1"}, {"PRJ" + e + "X1", 4, 1, e},
      {"a" + clef + "b", 0, 2, "a"},  // a length that ends inside the clef leaves it out
      {"a" + clef + "b", 0, 3, "a" + clef}, {"a" + clef + "b", 3, -1, "b"},  // so does a start inside it
      {"a" + clef + "b", 2, 2, clef}, {"a" + clef + "b", 2, 1, ""}, {"abc", 9, -1, ""}, {e, 0, 0, ""},
      {"x" + bad + "y", 2, 2, bad + "y"},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.start) + " " + std::to_string(c.length));
    if (c.start == 0) EXPECT_EQ(com::Left(c.text, c.length), c.part);
    else if (c.length < 0) EXPECT_EQ(com::Mid(c.text, c.start), c.part);
    else EXPECT_EQ(com::Mid(c.text, c.start, c.length), c.part);
  }

  struct Find {
    int32_t start;
    std::string text, find;
    int32_t binary, ignoringCase;
  } finds[] = {
      {1, "PRJ" + e + "X1", e, 4, 4},       {1, "PRJ" + e + "X1", E, 0, 4},  {1, "prj" + E + "x1", "X", 0, 5},
      {5, "PRJ" + e + "X1", e, 0, 0},       {1, "a" + clef + "b", "b", 4, 4}, {1, "Stra" + ss + "e", "SS", 0, 0},
      {1, "x" + e + "#krv#", "#KRV#", 0, 3}, {1, "abc", "", 1, 1},            {1, "", "a", 0, 0},
  };
  for (const auto& c : finds) {
    SCOPED_TRACE(c.text + " / " + c.find);
    EXPECT_EQ(com::InStr(c.start, c.text, c.find), c.binary);
    EXPECT_EQ(Lib::InStrText(c.start, c.text, c.find), c.ignoringCase);
  }

  EXPECT_TRUE(Lib::SameText("p" + e + "1", "P" + E + "1"));
  EXPECT_FALSE(Lib::SameText(ss, "SS"));
  EXPECT_FALSE(Lib::SameText(e, "e"));

  for (const auto& f : std::vector<std::function<void()>>{[] { com::Mid("abc", 0); }, [] { com::Left("abc", -1); },
                                                            [] { com::Mid("abc", 1, -1); },
                                                            [] { com::InStr(0, "abc", "a"); }})
    EXPECT_EQ(Caught(f).Number(), com::err::InvalidCall);
}

TEST(Text, NullJoinedToTextAddsNothing) {
  EXPECT_EQ(com::ConcatText(Variant::Null()) + " : g", " : g");
  EXPECT_EQ(com::ConcatText(Variant()), "");
  EXPECT_EQ(com::ConcatText(Variant(int32_t(5))), "5");
  EXPECT_EQ(com::ConcatText(Variant(e)), e);
}

}  // namespace
