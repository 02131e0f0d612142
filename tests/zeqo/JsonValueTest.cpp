// The JSON form of values: what each text reads as, what it writes back, and what is refused.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "JsonValue.h"
#include "com/Dictionary.h"
#include "com/SafeArray.h"

using com::Variant;
using com::VT;
using zeqo::Json;

namespace {

// Parses the text as one JSON value and converts it; the default resolver is empty, so a {"$ref":
// ...} read without one is refused with "names are kept only by a script", as the refused cases
// show.
Variant Read(const std::string& text, const zeqo::RefResolver& resolve = {}) {
  return zeqo::FromJson(Json::parse(text), resolve);
}
// Converts the value back to JSON and dumps it compactly, with no spaces, so the expected texts
// below can be compared byte for byte.
std::string Write(const Variant& v) { return zeqo::Dump(zeqo::ToJson(v)); }

// One round-trip case: the input text, the type it must read as, and the text it must be written
// back as.
struct RoundTrip {
  const char* in;
  VT type;
  const char* out;  // nullptr: written back exactly as read
};

// Lets gtest name a failing case by its input text instead of a byte dump of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.in; }

class JsonRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Checks the type read, the text written, and then that the written text is a fixed point. For
// example, "1e5" reads as Double and is written "100000.0", which reads as Double again and writes
// "100000.0" again.
TEST_P(JsonRoundTrip, ReadsAsTypeAndWritesBack) {
  const RoundTrip& c = GetParam();
  Variant v = Read(c.in);
  EXPECT_EQ(v.Type(), c.type) << c.in << " read as " << com::TypeName(v.Type());
  std::string written = Write(v);
  EXPECT_EQ(written, c.out ? c.out : c.in);
  // What was written reads back as the same value.
  Variant again = Read(written);
  EXPECT_EQ(again.Type(), c.type);
  EXPECT_EQ(Write(again), written);
}

// Whole numbers from -2147483648 to 2147483647 read as Long; a whole number outside that range
// reads as Double and gets ".0" so that it stays Double when read again. A $single of 2 is written
// 2.0, and $cur is always written as a string with four decimals, so "12.34" becomes "12.3400".
// $date also accepts a space before the time but always writes "T", and empty arrays with no
// dimensions still round-trip.
INSTANTIATE_TEST_SUITE_P(
    EveryForm, JsonRoundTrip,
    ::testing::Values(
        RoundTrip{"5", VT::Long, nullptr}, RoundTrip{"-2147483648", VT::Long, nullptr},
        RoundTrip{"2147483647", VT::Long, nullptr},
        RoundTrip{"2147483648", VT::Double, "2147483648.0"},  // a whole number outside 32 bits
        RoundTrip{"-3000000000", VT::Double, "-3000000000.0"},
        RoundTrip{"18446744073709551615", VT::Double, "1.8446744073709552e+19"}, RoundTrip{"2.5", VT::Double, nullptr},
        RoundTrip{"5.0", VT::Double, nullptr}, RoundTrip{"1e5", VT::Double, "100000.0"},
        RoundTrip{"-0.125", VT::Double, nullptr}, RoundTrip{"\"text\"", VT::String, nullptr},
        RoundTrip{"\"\"", VT::String, nullptr},
        RoundTrip{"\"Gr\xC3\xBC\xC3\x9F"
                  "e \\\"q\\\"\"",
                  VT::String, nullptr},
        RoundTrip{"true", VT::Boolean, nullptr}, RoundTrip{"false", VT::Boolean, nullptr},
        RoundTrip{"null", VT::Null, nullptr}, RoundTrip{R"({"$int":5})", VT::Integer, nullptr},
        RoundTrip{R"({"$int":-32768})", VT::Integer, nullptr}, RoundTrip{R"({"$single":1.5})", VT::Single, nullptr},
        RoundTrip{R"({"$single":0.1})", VT::Single, nullptr},
        RoundTrip{R"({"$single":2})", VT::Single, R"({"$single":2.0})"}, RoundTrip{R"({"$byte":7})", VT::Byte, nullptr},
        RoundTrip{R"({"$byte":255})", VT::Byte, nullptr}, RoundTrip{R"({"$cur":"12.3400"})", VT::Currency, nullptr},
        RoundTrip{R"({"$cur":"12.34"})", VT::Currency, R"({"$cur":"12.3400"})"},
        RoundTrip{R"({"$cur":"-0.5"})", VT::Currency, R"({"$cur":"-0.5000"})"},
        RoundTrip{R"({"$cur":7})", VT::Currency, R"({"$cur":"7.0000"})"},
        RoundTrip{R"({"$cur":"922337203685477.5807"})", VT::Currency, nullptr},
        RoundTrip{R"({"$cur":"-922337203685477.5808"})", VT::Currency, nullptr},
        RoundTrip{R"({"$date":"2026-12-16T10:30:00"})", VT::Date, nullptr},
        RoundTrip{R"({"$date":"1899-12-30T00:00:00"})", VT::Date, nullptr},
        RoundTrip{R"({"$date":"2026-12-16 23:59:59"})", VT::Date, R"({"$date":"2026-12-16T23:59:59"})"},
        RoundTrip{R"({"$empty":true})", VT::Empty, nullptr}, RoundTrip{R"({"$missing":true})", VT::Missing, nullptr},
        RoundTrip{R"({"$nothing":true})", VT::Object, nullptr},
        RoundTrip{R"({"$array":{"lbound":[0],"shape":[3],"items":[1,"a",null]}})", VT::Array, nullptr},
        RoundTrip{R"({"$array":{"lbound":[1,0],"shape":[2,3],"items":[1,2,3,4,5,6]}})", VT::Array, nullptr},
        RoundTrip{R"({"$array":{"lbound":[0],"shape":[0],"items":[]}})", VT::Array, nullptr},
        RoundTrip{R"({"$array":{"lbound":[],"shape":[],"items":[]}})", VT::Array, nullptr},
        RoundTrip{
            R"({"$array":{"lbound":[-2],"shape":[2],"items":[{"$array":{"lbound":[0],"shape":[1],"items":[{"$int":1}]}},{"$dict":[]}]}})",
            VT::Array, nullptr},
        RoundTrip{R"({"$dict":[]})", VT::Object, nullptr},
        RoundTrip{
            R"({"$dict":[[5,"five"],["5","text five"],[{"$date":"2026-01-02T00:00:00"},1],[true,{"$dict":[["in",{"$cur":"1.0000"}]]}]]})",
            VT::Object, nullptr}));

// Items are laid out with the first index fastest. With lbound [1,0] and shape [2,3], item i sits
// at (1 + i%2, 0 + i/2), so item 2 "c" is at (1,1) and item 5 "f" is at (2,2). Each UBound is
// lbound + shape - 1, giving 2 for both dimensions.
TEST(JsonValue, ArrayItemsRunWithTheFirstIndexFastest) {
  Variant v = Read(R"({"$array":{"lbound":[1,0],"shape":[2,3],"items":["a","b","c","d","e","f"]}})");
  const com::SafeArray& a = v.Arr();
  ASSERT_EQ(a.Dims(), 2);
  EXPECT_EQ(a.LBound(1), 1);
  EXPECT_EQ(a.UBound(1), 2);
  EXPECT_EQ(a.LBound(2), 0);
  EXPECT_EQ(a.UBound(2), 2);
  EXPECT_EQ(a.At(1, 0).Str(), "a");
  EXPECT_EQ(a.At(2, 0).Str(), "b");
  EXPECT_EQ(a.At(1, 1).Str(), "c");
  EXPECT_EQ(a.At(2, 2).Str(), "f");
}

// The key 5 and the key "5" are two different entries because each key keeps its type. Entries()
// is indexed in the order the pairs were written, and a $int key reads as Integer, not Long.
TEST(JsonValue, DictionaryKeysKeepTheirType) {
  Variant v = Read(R"({"$dict":[[5,"number"],["5","text"],[{"$int":6},"integer"]]})");
  auto d = v.As<com::Dictionary>();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->Count(), 3);
  EXPECT_EQ(d->Entries()[0].key.Type(), VT::Long);
  EXPECT_EQ(d->Entries()[1].key.Type(), VT::String);
  EXPECT_EQ(d->Entries()[2].key.Type(), VT::Integer);
  EXPECT_EQ(d->Item(Variant(5)).Str(), "number");
  EXPECT_EQ(d->Item(Variant("5")).Str(), "text");
}

// Any object other than a dictionary is written only as its ClassName() under $object, and reading
// that tag back is refused (see BadForms). Nothing is written as $nothing and reads as VT::Object.
TEST(JsonValue, OtherObjectsWriteTheirClassName) {
  class Thing : public com::Object {
    const char* ClassName() const override { return "Test.Thing"; }
  };
  EXPECT_EQ(Write(Variant(std::make_shared<Thing>())), R"({"$object":"Test.Thing"})");
  EXPECT_EQ(Write(Variant::Nothing()), R"({"$nothing":true})");
}

// A $ref is resolved at any depth, including inside a $dict value. The test compares Obj()
// pointers, so the resolved value must be the resolver's own object, not an equal one.
TEST(JsonValue, RefsResolveAnywhereInTheValue) {
  auto kept = com::Dictionary::New();
  kept->Add("k", 1);
  zeqo::RefResolver resolve = [&](const std::string& name) -> Variant {
    if (name == "d") return Variant(kept);
    com::Raise(com::err::InvalidCall, "zeqo", "Unknown name: " + name);
  };
  Variant v = Read(R"({"$dict":[["inner",{"$ref":"d"}]]})", resolve);
  EXPECT_EQ(v.As<com::Dictionary>()->Item(Variant("inner")).Obj(), kept);
  EXPECT_EQ(Read(R"({"$ref":"d"})", resolve).Obj(), kept);
}

// One refused input: the error number it must raise, and the exact description, or nullptr when
// only the number is checked.
struct Refused {
  const char* in;
  int32_t number;
  const char* description;  // nullptr: the number is enough
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.in; }

class JsonRefused : public ::testing::TestWithParam<Refused> {};

// FAIL() returns from the test body, so an accepted input is reported once. A thrown exception
// that is not a com::Error is not caught here, so it fails the test through gtest.
TEST_P(JsonRefused, RaisesAClearError) {
  const Refused& c = GetParam();
  try {
    Read(c.in);
    FAIL() << c.in << " was accepted";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), c.number) << c.in << ": " << e.Description();
    if (c.description) {
      EXPECT_EQ(e.Description(), c.description);
    }
  }
}

// A number outside its type's range raises 6, while a JSON value of the wrong kind raises 5.
// Unparsable $cur or $date text raises 13. [1,"a"] and [1.0,"b"] raise 457 because the keys 1 and
// 1.0 count as the same key, and an items count must equal the product of the shape.
INSTANTIATE_TEST_SUITE_P(
    BadForms, JsonRefused,
    ::testing::Values(
        Refused{
            "[1,2]", 5,
            R"(A JSON array is not a value; an array is written {"$array": {"lbound": [...], "shape": [...], "items": [...]}})"},
        Refused{
            R"({"a":1})", 5,
            R"(A JSON object is not a value unless it is one tag such as {"$date": ...} or {"$dict": ...}: {"a":1})"},
        Refused{R"({"$int":5,"$byte":1})", 5, nullptr}, Refused{R"({"$foo":1})", 5, R"(Unknown tag: "$foo")"},
        Refused{R"({"$int":40000})", 6, R"({"$int": ...} is outside -32768 to 32767: 40000)"},
        Refused{R"({"$int":1.5})", 5, R"({"$int": ...} needs a whole number from -32768 to 32767)"},
        Refused{R"({"$int":"5"})", 5, nullptr}, Refused{R"({"$byte":256})", 6, nullptr},
        Refused{R"({"$byte":-1})", 6, nullptr}, Refused{R"({"$single":1e39})", 6, nullptr},
        Refused{R"({"$single":"x"})", 5, nullptr}, Refused{R"({"$cur":"abc"})", 13, nullptr},
        Refused{R"({"$cur":true})", 5, nullptr}, Refused{R"({"$date":"nope"})", 13, R"(Not a date: "nope")"},
        Refused{R"({"$date":5})", 5, nullptr},
        Refused{R"({"$empty":false})", 5, R"({"$empty": ...} is written {"$empty": true})"},
        Refused{R"({"$array":{"lbound":[0],"shape":[2],"items":[1]}})", 5,
                R"($array: "items" holds 1 values where the shape needs 2)"},
        Refused{R"({"$array":{"lbound":[0,0],"shape":[2],"items":[1,2]}})", 5,
                R"($array: "lbound" and "shape" need one number per dimension)"},
        Refused{R"({"$array":{"lbound":[0],"shape":[-1],"items":[]}})", 6, nullptr},
        Refused{R"({"$array":{"lbound":[0],"shape":[1]}})", 5, nullptr}, Refused{R"({"$array":[1,2]})", 5, nullptr},
        Refused{R"({"$dict":[[1]]})", 5, R"($dict: each entry is a pair [key, value])"},
        Refused{R"({"$dict":[[1,"a"],[1.0,"b"]]})", 457, nullptr}, Refused{R"({"$dict":{"a":1}})", 5, nullptr},
        Refused{R"({"$ref":"x"})", 5, "Unknown name: x (names are kept only by a script)"},
        Refused{R"({"$object":"ZeqoTest.Echo"})", 5,
                R"(An object cannot be made from {"$object": ...}; pass a kept object as {"$ref": "<name>"})"}));

// NaN has no JSON number form, so writing it raises 6. The self-holding dictionary must raise 5
// rather than recurse without end.
TEST(JsonValue, ValuesWithoutAJsonFormAreRefused) {
  try {
    Write(Variant(std::numeric_limits<double>::quiet_NaN()));
    FAIL();
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
  // A dictionary that holds itself would never end.
  auto d = com::Dictionary::New();
  d->Add("self", Variant(d));
  try {
    Write(Variant(d));
    FAIL();
  } catch (const com::Error& e) {
    EXPECT_EQ(e.Number(), 5);
  }
  d->RemoveAll();  // breaks the cycle so the dictionary is freed
}

// Numbers are written as their 32-bit two's-complement bit pattern in uppercase hex with no
// leading zeros, so -1 gives 0xFFFFFFFF and 457 gives 0x1C9. ErrorJson puts that text under
// "number", next to source and description.
TEST(JsonValue, ErrorNumbersAreThirtyTwoBitHex) {
  const std::pair<int32_t, const char*> cases[] = {
      {13, "0xD"}, {0, "0x0"}, {457, "0x1C9"}, {static_cast<int32_t>(0x800409E0), "0x800409E0"}, {-1, "0xFFFFFFFF"}};
  for (auto [n, text] : cases) EXPECT_EQ(zeqo::FormatErrorNumber(n), text) << n;
  EXPECT_EQ(zeqo::Dump(zeqo::ErrorJson(com::Error(13, "Src", "Type mismatch"))),
            R"({"error":{"number":"0xD","source":"Src","description":"Type mismatch"}})");
}

// An argument that parses as JSON is used as JSON, even with spaces around it, and is re-dumped
// compactly. Anything else becomes a string, so "12abc" and "O'Brien" stay text and "" becomes the
// empty string. "\"true\"" is the JSON string true, not the boolean.
TEST(JsonValue, CommandLineArgumentsAreJsonOrText) {
  const std::pair<const char*, const char*> cases[] = {{"O'Brien", R"("O'Brien")"},
                                                       {"5", "5"},
                                                       {"true", "true"},
                                                       {"\"true\"", R"("true")"},
                                                       {"", R"("")"},
                                                       {"12abc", R"("12abc")"},
                                                       {"null", "null"},
                                                       {"two words", R"("two words")"},
                                                       {R"( {"$int": 5} )", R"({"$int":5})"}};
  for (auto [arg, json] : cases) EXPECT_EQ(zeqo::Dump(zeqo::ArgumentJson(arg)), json) << arg;
  // Text that starts as JSON must be JSON: a typo is reported, not passed on as a string.
  for (const char* bad : {R"({"$int": 5)", "[1", "\"abc"}) {
    // A malformed argument raises 5, and its description starts with the parser's position, so the
    // user sees where the JSON broke.
    try {
      zeqo::ArgumentJson(bad);
      FAIL() << bad;
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), 5);
      EXPECT_EQ(e.Description().rfind("Bad JSON: parse error at line 1, column ", 0), 0u) << e.Description();
    }
  }
}

}  // namespace
