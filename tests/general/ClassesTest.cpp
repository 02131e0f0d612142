// The library's classes: creation by identifier with their attributes, the label lookup, the members that
// come later, and the alert class inside and outside a caller's transaction.
#include "GeneralFixture.h"
#include "ZeqoGeneral/Enums.h"
#include "com/Registry.h"

namespace general_test {
namespace {

using Classes = GeneralTest;

TEST_P(Classes, EachClassIsRegisteredWithItsTransactionAttribute) {
  struct Case {
    const char* progid;
    mts::TxAttribute attribute;
  } cases[] = {{"ZeqoGeneral.Alert", mts::TxAttribute::Supported},
               {"ZeqoGeneral.Enums", mts::TxAttribute::None},
               {"ZeqoGeneral.RIChecker", mts::TxAttribute::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progid);
    auto entry = com::LookupClass(c.progid);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->attribute, c.attribute);
    EXPECT_STREQ(com::CreateObject(c.progid)->ClassName(), c.progid);
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<ZeqoGeneral::IEnums>(com::CreateObject("ZeqoGeneral.Enums")));
  EXPECT_EQ(EAllOrSpecific::Specific, 2);
  EXPECT_EQ(ETermsAndConditions::PenaltyTerm, 7);
}

TEST_P(Classes, GetI18NTextGivesTheLabelsTextOrTheCode) {
  Insert("I18NTEXT", {{"LOCALEID", "1033"}, {"LABEL", Q("LBL_HELLO")}, {"TEXT", Q("Hello")}});
  Insert("I18NTEXT", {{"LOCALEID", "1033"}, {"LABEL", Q("LBL_NULL")}, {"TEXT", "NULL"}});
  auto alert = NewAlert();
  EXPECT_EQ(alert->GetI18NText("LBL_HELLO", 1033), "Hello");
  EXPECT_EQ(com::CallMethod(alert, "GetI18NText", {Variant("LBL_HELLO"), Variant(1031)}).ToString(), "LBL_HELLO");
  EXPECT_EQ(alert->GetI18NText("", 1033), "");
  ExpectError(Caught([&] { alert->GetI18NText("LBL_NULL", 1033); }), com::err::InvalidNull,
              "ZeqoGeneral.Alert.GetI18NText", "Invalid use of Null");
}

TEST_P(Classes, TheAlertClassJoinsACallersTransaction) {
  Subscribe("u1", 10, 1, 1);
  auto alerts = Dict({{"u1", Entry(3, 10, "H", "1", Day(2026, 1, 1), "")}});
  // The caller fails after the alert was raised: its transaction takes the row back.
  EXPECT_THROW(InTransaction([&](ZeqoGeneral::IAlert& a) {
                 a.RaiseAlerts(alerts);
                 com::Raise(com::err::InvalidCall, "caller", "the caller fails later");
               }),
               com::Error);
  EXPECT_TRUE(Rows("SELECT ALERTERID FROM ALERT").empty());
  InTransaction([&](ZeqoGeneral::IAlert& a) { a.RaiseAlerts(alerts); });
  EXPECT_EQ(Rows("SELECT RECEIVERID FROM ALERT"), (std::vector<std::string>{"u1"}));
  // Without a caller's transaction each call's statements stand on their own.
  NewAlert()->RaiseAlerts(alerts);
  EXPECT_EQ(Rows("SELECT RECEIVERID FROM ALERT").size(), 2u);
}

ZEQO_INSTANTIATE_DATABASE_TEST(Classes);

}  // namespace
}  // namespace general_test
