// The text builder through its interface and by name.
#include <memory>
#include <string>

#include "UtilityEnv.h"
#include "ZeqoUtility/String.h"

using namespace utility_test;
using com::Variant;

namespace {

// Inherits UtilityTest's SetUp and TearDown, so each test runs with its own installation folder
// and configuration file.
class StringBuilder : public UtilityTest {};

TEST_F(StringBuilder, PiecesComeBackInOrderAcrossEveryGrowth) {
  // The cast yields null if the created object does not implement IString, and ASSERT_TRUE then
  // ends the test before any call.
  auto s = std::dynamic_pointer_cast<ZeqoUtility::IString>(Create("ZeqoUtility.String"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Value(), "");
  // 51 pieces fit the first array; 52, 101 and 120 grow it by 50 each time.
  for (int count : {1, 51, 52, 101, 120, 251}) {
    // Each count must start empty; without Reset the pieces of earlier counts would lead the
    // value.
    s->Reset();
    std::string expected;
    for (int i = 0; i < count; ++i) {
      // Pieces grow in length ("<0>" has 3 characters, "<100>" has 5), so a lost, doubled or
      // reordered piece changes the text.
      std::string piece = "<" + std::to_string(i) + ">";
      s->Add(piece);
      expected += piece;
    }
    EXPECT_EQ(s->Value(), expected) << count;
    EXPECT_EQ(s->Value(), expected) << "reading twice keeps the pieces";
  }
  s->Add("");  // an empty piece adds nothing
  s->Reset();
  EXPECT_EQ(s->Value(), "");
  s->Add("again");
  EXPECT_EQ(s->Value(), "again");
}

TEST_F(StringBuilder, CalledByName) {
  com::ObjectPtr s = Create("ZeqoUtility.String");
  EXPECT_STREQ(s->ClassName(), "ZeqoUtility.String");
  com::CallMethod(s, "Add", {Variant("SELECT * FROM CONTRACTHEADER WHERE CONTRACTHEADERID=")});
  com::CallMethod(s, "Add", {Variant(42)});  // converted to text
  EXPECT_EQ(com::GetProperty(s, "Value").ToString(), "SELECT * FROM CONTRACTHEADER WHERE CONTRACTHEADERID=42");
  com::CallMethod(s, "Reset");
  // The property name is spelled in lower case here, so the lookup by name must ignore case.
  EXPECT_EQ(com::GetProperty(s, "value").ToString(), "");
  // Null is refused with an error rather than treated as an empty piece; Caught returns that error
  // so its number can be checked.
  com::Error e = Caught([&] { com::CallMethod(s, "Add", {Variant::Null()}); });
  EXPECT_EQ(e.Number(), 94);
}

}  // namespace
