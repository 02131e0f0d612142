/*
 * Tests com::Dictionary. A key is matched by type and value: numbers of different widths name the
 * same key, while a date, a Boolean or text do not. Text keys are case-sensitive. Reading a
 * missing key with Item inserts it as Empty, but Find does not. Keys and Items keep insertion
 * order after a removal. Errors are 457 for a duplicate Add, 32811 for removing a missing key and
 * 438 for an unknown name. The last test calls the object by name, where method names match
 * regardless of case.
 */
#include <gtest/gtest.h>

#include "com/Dictionary.h"
#include "com/SafeArray.h"

using namespace com;

namespace {

TEST(Dictionary, KeysKeepTheirType) {
  Dictionary d;
  d.Add(5, "number");
  d.Add("5", "text");
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(d.Item(5).ToString(), "number");
  EXPECT_EQ(d.Item("5").ToString(), "text");
  // Numbers of other widths name the same key; a date or a Boolean does not.
  EXPECT_TRUE(d.Exists(int16_t(5)));
  EXPECT_TRUE(d.Exists(5.0));
  EXPECT_FALSE(d.Exists(Date{5}));
  EXPECT_FALSE(d.Exists(true));
}

TEST(Dictionary, TextKeysAreCaseSensitive) {
  Dictionary d;
  d.Add("TITLE", 1);
  EXPECT_FALSE(d.Exists("Title"));
  d.Add("Title", 2);
  EXPECT_EQ(d.Count(), 2);
}

TEST(Dictionary, ReadingAMissingKeyAddsItEmpty) {
  Dictionary d;
  EXPECT_TRUE(d.Item("PRICE").IsEmpty());
  EXPECT_TRUE(d.Exists("PRICE"));
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(d.Find("OTHER"), nullptr);
  EXPECT_EQ(d.Count(), 1);
}

TEST(Dictionary, AddOfAnExistingKeyRaises457) {
  Dictionary d;
  d.Add(1, "a");
  try {
    d.Add(1, "b");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 457);
    EXPECT_EQ(e.Description(), "This key is already associated with an element of this collection");
  }
  EXPECT_EQ(d.Item(1).ToString(), "a");
}

TEST(Dictionary, OrderRemoveAndArrays) {
  Dictionary d;
  // The keys are "e" to "a" with values 0 to 4. Removing "c" (value 2) leaves e, d, b, a, so "b"
  // holds 3 and the last item, "a", holds 4.
  for (int i = 0; i < 5; ++i) d.Add(std::string(1, char('e' - i)), i);
  d.Remove("c");
  Variant keys = d.Keys();
  ASSERT_EQ(keys.Arr().Count(), 4);
  // Keys returns a zero-based array.
  EXPECT_EQ(keys.Arr().LBound(), 0);
  const char* expect[] = {"e", "d", "b", "a"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(keys.Arr().At(i).ToString(), expect[i]);
  EXPECT_EQ(d.Item("b").ToLong(), 3);  // the index still finds entries after a removal
  EXPECT_EQ(d.Items().Arr().At(3).ToLong(), 4);
  try {
    d.Remove("zz");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 32811);
  }
  d.RemoveAll();
  EXPECT_EQ(d.Count(), 0);
  EXPECT_FALSE(d.Exists("a"));
}

TEST(Dictionary, CallableByName) {
  auto d = Dictionary::New();
  ObjectPtr o = d;
  CallMethod(o, "Add", {Variant("K"), Variant(1)});
  PutProperty(o, "Item", Variant(2), {Variant("K")});
  EXPECT_EQ(GetProperty(o, "Item", {Variant("K")}).ToLong(), 2);
  // "count" in lower case still finds Count.
  EXPECT_EQ(CallMethod(o, "count").ToLong(), 1);
  EXPECT_TRUE(CallMethod(o, "Exists", {Variant("K")}).ToBool());
  try {
    CallMethod(o, "Nope");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 438);
  }
}

}  // namespace
