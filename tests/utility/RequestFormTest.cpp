// The posted-form collection: names in order, several values per field, lookups and calls by name.
#include <gtest/gtest.h>

#include "com/Registry.h"
#include "web/RequestForm.h"

using com::Variant;

namespace {

TEST(RequestForm, FieldsInOrderWithTheirValues) {
  // Decoding turns %27 into an apostrophe and + into a space. A name with no '=' still becomes a
  // field with one empty value, and a repeated name adds a value to the field at its first
  // position.
  auto form = web::RequestForm::FromUrlEncoded("city=Bonn&tags=a&name=O%27Brien+Jr&tags=b&empty=&flag");
  EXPECT_EQ(form->Names(), (std::vector<std::string>{"city", "tags", "name", "empty", "flag"}));
  EXPECT_EQ(form->Item("tags")->Count(), 2);
  // Value joins all of a field's values with ", ".
  EXPECT_EQ(form->Item("tags")->Value(), "a, b");
  // Item indexes the values from 1.
  EXPECT_EQ(form->Item("name")->Item(1), "O'Brien Jr");
  EXPECT_EQ(form->Item("empty")->Count(), 1);
  EXPECT_EQ(form->Item("flag")->Item(1), "");
  EXPECT_EQ(form->Item("missing")->Count(), 0);  // not posted: a field with no values
  EXPECT_EQ(form->Item("CITY")->Item(1), "Bonn");  // case is ignored when no name matches exactly
}

TEST(RequestForm, NamesThatDifferInCaseAreTwoFields) {
  // An exact-case match is tried first. A name that matches no field exactly falls back to the
  // first field that matches without regard to case.
  auto form = web::RequestForm::FromFields({{"City", "Bonn"}, {"CITY", "Köln"}});
  EXPECT_EQ(form->Count(), 2);
  EXPECT_EQ(form->Item("City")->Value(), "Bonn");
  EXPECT_EQ(form->Item("CITY")->Value(), "Köln");
  EXPECT_EQ(form->Item("city")->Value(), "Bonn");  // the first of them
}

TEST(RequestForm, CalledByName) {
  com::ObjectPtr form = com::CreateObject("ZeqoWeb.RequestForm");
  com::CallMethod(form, "Add", {Variant("a"), Variant("1")});
  // AddUrlEncoded merges into the existing fields: a gets a second value, b is new, and %2B
  // decodes to a literal +.
  com::CallMethod(form, "AddUrlEncoded", {Variant("a=2&b=x%2By")});
  EXPECT_EQ(com::GetProperty(form, "Count").ToLong(), 2);
  // Key takes a 1-based index, so Key(2) is the second field, b.
  EXPECT_EQ(com::GetProperty(form, "Key", {Variant(2)}).ToString(), "b");
  com::ObjectPtr a = com::GetProperty(form, "Item", {Variant("a")}).ToObject();
  EXPECT_EQ(com::GetProperty(a, "Count").ToLong(), 2);
  EXPECT_EQ(com::GetProperty(a, "Item", {Variant(2)}).ToString(), "2");
  // Item with no argument gives the joined value.
  EXPECT_EQ(com::GetProperty(a, "Item").ToString(), "1, 2");
  EXPECT_EQ(com::GetProperty(com::GetProperty(form, "Item", {Variant(2)}).ToObject(), "Item", {Variant(1)}).ToString(),
            "x+y");
  struct Bad {
    std::function<void()> call;
    int32_t error;
  } bad[] = {
      {[&] { com::GetProperty(a, "Item", {Variant(3)}); }, 9},
      {[&] { com::GetProperty(form, "Key", {Variant(0)}); }, 9},
      {[&] { com::GetProperty(form, "Nope"); }, 438},
  };
  // Each bad call must throw a com::Error with the expected number; a call that returns normally
  // reaches ADD_FAILURE.
  for (auto& b : bad) {
    try {
      b.call();
      ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.Number(), b.error);
    }
  }
}

}  // namespace
