// Form, date and time helpers of the web pages.
#include "UtilityEnv.h"
#include "ZeqoUtility/General.h"
#include "web/RequestForm.h"

using namespace utility_test;
using com::Variant;

namespace {

// Fixture for the general helpers: a fresh instance by registered name per test, with a fatal stop
// if the cast fails.
class General : public UtilityTest {
 protected:
  void SetUp() override {
    UtilityTest::SetUp();
    g_ = std::dynamic_pointer_cast<ZeqoUtility::IGeneral>(Create("ZeqoUtility.General"));
    ASSERT_TRUE(g_);
  }
  // A Null result becomes "<null>", so a rejected time can sit in a string table; the locale
  // defaults to 1033.
  std::string Time(const Variant& text, const Variant& locale = Variant(1033)) {
    Variant r = g_->getValidTimeString(text, locale);
    return r.IsNull() ? "<null>" : r.ToString();
  }
  std::shared_ptr<ZeqoUtility::IGeneral> g_;
};

TEST_F(General, Delimiters) {
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {{"a|b", true},  {"x#KRV#y", true}, {"x#krv#y", true}, {"#Krv#", true},
               {"a#b", false}, {"KRV", false},    {"", false},       {"#KR V#", false}};
  for (auto& c : cases) EXPECT_EQ(g_->CheckForDelimiters(c.text), c.holds) << c.text;
}

TEST_F(General, FormVariablesJoinTheirValues) {
  auto form = web::RequestForm::FromFields({{"code", "ab"}, {"code", "cd"}, {"name", "\xC3\xA9t\xC3\xA9"}});
  const Variant v(form);
  // A repeated field's values are joined with no separator, "ab" and "cd" giving "abcd", and the
  // name matches regardless of case.
  EXPECT_EQ(g_->GetFormVariable(v, "code"), "abcd");
  EXPECT_EQ(g_->GetFormVariable(v, "CODE"), "abcd");
  EXPECT_EQ(g_->GetFormVariable(v, "missing"), "");
  // Valid when the length is at most the limit: "abcd" passes 4 and fails 3.
  EXPECT_TRUE(g_->ValidateFormVarForLength(v, "code", 4));
  EXPECT_FALSE(g_->ValidateFormVarForLength(v, "code", 3));
  // The value is five bytes but three characters.
  EXPECT_TRUE(g_->ValidateFormVarForLength(v, "name", 3));  // characters, not bytes
  EXPECT_FALSE(g_->ValidateFormVarForLength(v, "name", 2));
  // A missing variable is empty, and length 0 fits a limit of 0.
  EXPECT_TRUE(g_->ValidateFormVarForLength(v, "missing", 0));
  com::Error e = Caught([&] { g_->GetFormVariable(Variant(), "code"); });
  EXPECT_EQ(e.Number(), 424);  // no collection: an object is required
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.General.GetFormVariable")) << e.Description();
}

TEST_F(General, DateTimeInTheLocale) {
  const com::Date when = com::Date::FromParts(2004, 3, 5, 14, 7, 9);
  struct Case {
    Variant locale;
    Variant withTime;
    const char* text;
  } cases[] = {
      {Variant(1033), Variant::Missing(), "3/5/2004"},
      {Variant(1033), Variant(false), "3/5/2004"},
      {Variant(1033), Variant(true), "3/5/2004 14:07"},
      {Variant("1033"), Variant(true), "3/5/2004 14:07"},
      {Variant(1051), Variant::Missing(), "5.3.2004"},  // "5. 3. 2004" without its spaces
      {Variant(1031), Variant(true), "05.03.2004 14:07"},
      {Variant(1035), Variant(true), "5.3.2004 14:07"},  // the time always with ":"
      {Variant(9999), Variant::Missing(), ""},  // unknown locale: empty texts
      {Variant(9999), Variant(true), " "},
  };
  for (auto& c : cases) EXPECT_EQ(g_->DateTime(when, c.locale, c.withTime).ToString(), c.text) << c.text;
  EXPECT_EQ(g_->DateTime(when, Variant(1033), Variant::Missing()).Type(), com::VT::String);
  // A locale that is not a number raises 13.
  com::Error e = Caught([&] { g_->DateTime(when, Variant("en-US"), Variant::Missing()); });
  EXPECT_EQ(e.Number(), 13);
  EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.General.DateTime")) << e.Description();
  // Midnight shows as 00:00.
  EXPECT_EQ(g_->DateTime(com::Date::FromParts(2004, 12, 31), Variant(1033), Variant(true)).ToString(),
            "12/31/2004 00:00");
}

TEST_F(General, TypedTimesOfDay) {
  struct Case {
    const char* typed;
    const char* result;
  } cases[] = {
      {"9", "09:00"},       {"9:5", "09:05"},    {"12:30", "12:30"},   {"0:0", "00:00"},    {"23:59", "23:59"},
      {"24:00", "<null>"},  {"12:60", "<null>"}, {"-1:10", "<null>"},  {"a:10", "<null>"},  {"9:", "<null>"},
      {"1:2:3", "<null>"},  {" 9:30", " 9:30"},  // tested trimmed, kept as written
      {"9.4", "<null>"},    {"9:4.5", "<null>"}, {"1e1:00", "<null>"}, {"+9:00", "<null>"},  // whole numbers only
      {"009:00", "009:00"}, {" :30", "<null>"},  {":", "<null>"},
  };
  for (auto& c : cases) EXPECT_EQ(Time(Variant(c.typed)), c.result) << c.typed;
  // Another locale's separator.
  EXPECT_EQ(Time(Variant("9.5"), Variant(1035)), "09.05");
  EXPECT_EQ(Time(Variant("9:5"), Variant(1035)), "<null>");
  // An unknown locale has no separator: the text is one part.
  EXPECT_EQ(Time(Variant("1230"), Variant(9999)), "<null>");
  // With no separator the whole text is the hour: "9" becomes "09" plus "00" with nothing between
  // them, and 1230 is out of range.
  EXPECT_EQ(Time(Variant("9"), Variant(9999)), "0900");
}

TEST_F(General, TypedTimesThatFail) {
  struct Case {
    Variant typed;
    int32_t error;
  } cases[] = {{Variant(""), 9},
               {Variant(), 9},
               {Variant::Null(), 94},
               {Variant("99999999999:00"), 6},
               {Variant("10:99999999999"), 6}};
  for (auto& c : cases) {
    com::Error e = Caught([&] { g_->getValidTimeString(c.typed, Variant(1033)); });
    EXPECT_EQ(e.Number(), c.error);
    EXPECT_TRUE(HasLine(e, " METHOD: ZeqoUtility.General.getValidTimeString")) << e.Description();
  }
}

TEST_F(General, TimeSeparators) {
  // The locale may be a number or a numeric string; an unknown locale has the empty separator and
  // a non-numeric one raises 13.
  EXPECT_EQ(g_->GetTimeSeparator(Variant(1033)), ":");
  EXPECT_EQ(g_->GetTimeSeparator(Variant("1035")), ".");
  EXPECT_EQ(g_->GetTimeSeparator(Variant(9999)), "");
  EXPECT_EQ(Caught([&] { g_->GetTimeSeparator(Variant("x")); }).Number(), 13);
}

TEST_F(General, ComparisonsToTheMinute) {
  auto at = [](int d, int h, int m, int s = 0) { return com::Date::FromParts(2004, 3, d, h, m, s); };
  struct Case {
    com::Date a, b;
    bool onOrBefore, onOrAfter;
  } cases[] = {
      {at(5, 10, 15, 59), at(5, 10, 15, 0), true, true},  // seconds ignored
      {at(5, 23, 59), at(6, 0, 0), true, false},
      {at(6, 0, 0), at(5, 23, 59), false, true},
      {at(5, 10, 14, 59), at(5, 10, 15, 0), true, false},
      {at(5, 10, 16), at(5, 10, 15, 59), false, true},
      {at(5, 0, 0), at(5, 0, 0), true, true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(g_->IsDateTime1OnOrBeforeDateTime2(c.a, c.b), c.onOrBefore) << c.a.ToIso() << " " << c.b.ToIso();
    EXPECT_EQ(g_->IsDateTime1OnOrAfterDateTime2(c.a, c.b), c.onOrAfter) << c.a.ToIso() << " " << c.b.ToIso();
  }
}

TEST_F(General, IdentifiersAndCallsByName) {
  EXPECT_EQ(g_->GetTendaraIdentifier(), "Orvane Tendara");
  EXPECT_EQ(g_->GetQuorIdentifier(), "Vask Kelto Quor");
  com::ObjectPtr o = Create("ZeqoUtility.General");
  const Variant when(com::Date::FromParts(2004, 3, 5, 14, 7, 9));
  // Leaving out the third argument omits the time; method names match regardless of case, and the
  // number 7 is taken as an hour, giving "07:00".
  EXPECT_EQ(com::CallMethod(o, "DateTime", {when, Variant(1033)}).ToString(), "3/5/2004");
  EXPECT_EQ(com::CallMethod(o, "DateTime", {when, Variant(1033), Variant(true)}).ToString(), "3/5/2004 14:07");
  EXPECT_TRUE(com::CallMethod(o, "getValidTimeString", {Variant("25"), Variant(1033)}).IsNull());
  EXPECT_EQ(com::CallMethod(o, "getvalidtimestring", {Variant(7), Variant(1033)}).ToString(), "07:00");
}

}  // namespace
