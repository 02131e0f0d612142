// GetWebAlertsForUser: the alerts waiting on the web for a user, newest first, in a detached recordset.
#include "GeneralFixture.h"
#include "ado/Ado.h"
#include "ado/Recordset.h"

namespace general_test {
namespace {

using WebAlerts = GeneralTest;
using zeqo::test::Text;

// Walks the recordset to its end and joins each record's fields with a bar, e.g.
// 10|100|NULL|2|2026-01-05T00:00:00; the cast must succeed.
std::vector<std::string> Read(const com::ObjectPtr& o) {
  auto rs = std::dynamic_pointer_cast<ado::Recordset>(o);
  std::vector<std::string> out;
  for (; !rs->EOF_(); rs->MoveNext()) {
    std::string line;
    for (int32_t i = 0; i < rs->FieldCount(); ++i) line += (i ? "|" : "") + Text(rs->FieldValue(i));
    out.push_back(line);
  }
  return out;
}

// Alerts 3 to 8 and 10 to 12 each fail one condition, so only alerts 1, 9, 2 and 11 are listed.
TEST_P(WebAlerts, OnlyWaitingWebAlertsOfAWebSubscriptionAreListedNewestFirst) {
  Subscribe("u1", 10, 1, 0);
  Subscribe("u1", 11, 1, 1);
  Subscribe("u1", 12, 0, 1);
  Subscribe("u2", 10, 1, 1);
  AddAlert(1, {{"GENERATIONDATE", D(2026, 1, 5)}, {"DOCUMENTHEADERID", Q("100")}, {"REVISION", "2"}});
  AddAlert(2, {{"ALERTTYPE", "11"},
               {"NOTIFICATIONTYPE", "3"},
               {"GENERATIONDATE", D(2026, 1, 4, 9)},
               {"DOCUMENTLINEID", Q("3")}});
  AddAlert(3, {{"ACTIVATIONDATE", Lit(DaysFromToday(1))}});  // not active yet
  AddAlert(4, {{"STATUS", "3"}});  // viewed
  AddAlert(5, {{"NOTIFICATIONTYPE", "2"}, {"STATUS", "1"}});  // mail only
  AddAlert(6, {{"ALERTTYPE", "12"}});  // the web flag of the subscription is off
  AddAlert(7, {{"EXPIRED", "1"}});
  AddAlert(8, {{"EXPIRATIONDATE", Lit(DaysFromToday(-1))}});
  AddAlert(9, {{"GENERATIONDATE", D(2026, 1, 5)}, {"DOCUMENTHEADERID", Q("099")}});
  AddAlert(10, {{"RECEIVERID", Q("u2")}});
  AddAlert(11, {{"EXPIRATIONDATE", Lit(DaysFromToday(1))}, {"GENERATIONDATE", D(2026, 1, 3)}});
  AddAlert(12, {{"EXPIRATIONDATE", Lit(com::Date::Today())}});  // expired at midnight
  auto alert = NewAlert();
  // Ordered by generation date, newest first: 1 and 9 on Jan 5, 2 on Jan 4 at 9, and 11 on Jan 3.
  // Alert 11 expires tomorrow and so still counts.
  EXPECT_EQ(Read(alert->GetWebAlertsForUser("u1")), (std::vector<std::string>{
                                                        "10|100|NULL|2|2026-01-05T00:00:00",
                                                        "10|099|NULL|NULL|2026-01-05T00:00:00",
                                                        "11|100|3|NULL|2026-01-04T09:00:00",
                                                        "10|100|NULL|NULL|2026-01-03T00:00:00",
                                                    }));
  // Viewed, or its subscription's web flag switched off: no longer listed, and not expired.
  alert->UpdateStatus(1, EAlertStatus::Viewed);
  Variant none = Variant::Missing();
  // Switching off type 11's web flag drops alert 2, while alert 1 drops because it was viewed.
  alert->BatchUpdateAuthorisations("u1", Dict({{11, Flags(0, 1)}}), none);
  EXPECT_EQ(Read(alert->GetWebAlertsForUser("u1")), (std::vector<std::string>{
                                                        "10|099|NULL|NULL|2026-01-05T00:00:00",
                                                        "10|100|NULL|NULL|2026-01-03T00:00:00",
                                                    }));
  // Dropping an alert from the list does not mark it expired.
  EXPECT_EQ(Rows("SELECT EXPIRED FROM ALERT WHERE ALERTERID = 2"), (std::vector<std::string>{"0"}));
}

TEST_P(WebAlerts, TheNumberOfRecordsLimitsTheListAndZeroOrNoneMeansNoLimit) {
  Subscribe("u1", 10, 1, 0);
  for (int i = 1; i <= 8; ++i) AddAlert(i, {{"GENERATIONDATE", D(2026, 1, i)}});
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  struct Case {
    std::vector<Variant> args;
    size_t rows;
  } cases[] = {{{Variant("u1"), Variant(5)}, 5},
               {{Variant("u1"), Variant(0)}, 8},
               {{Variant("u1")}, 8},
               {{Variant("u1"), Variant("3")}, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.rows);
    auto rows = Read(com::CallMethod(alert, "GetWebAlertsForUser", c.args).ToObject());
    ASSERT_EQ(rows.size(), c.rows);
    // Whatever the limit, the first row is the newest alert, generated on Jan 8.
    EXPECT_EQ(rows.front(), "10|100|NULL|NULL|2026-01-08T00:00:00");
  }
}

TEST_P(WebAlerts, TheRecordsetIsDetachedAndHasNoAlertIdentifier) {
  Subscribe("u1", 10, 1, 0);
  AddAlert(1);
  AddAlert(2);
  // With a limit of 1 only one of the two alerts comes back.
  auto rs = std::dynamic_pointer_cast<ado::Recordset>(NewAlert()->GetWebAlertsForUser("u1", 1));
  ASSERT_TRUE(rs);
  // The recordset has no active connection and a client-side cursor, so it stays readable after
  // the query.
  EXPECT_TRUE(rs->ActiveConnection().IsNothing());
  EXPECT_EQ(rs->CursorLocation(), ado::adUseClient);
  EXPECT_EQ(rs->RecordCount(), 1);
  std::vector<std::string> names;
  for (int32_t i = 0; i < rs->FieldCount(); ++i) names.push_back(rs->FieldAt(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"ALERTTYPE", "DOCUMENTHEADERID", "DOCUMENTLINEID", "REVISION",
                                             "GENERATIONDATE"}));
}

TEST_P(WebAlerts, ANumberOfRecordsThatIsNoNumberFails) {
  // A limit that is not a number fails with a type mismatch.
  ExpectError(Caught([&] { NewAlert()->GetWebAlertsForUser("u1", "many"); }), com::err::TypeMismatch,
              "ZeqoGeneral.Alert.GetWebAlertsForUser", "Type mismatch");
}

ZEQO_INSTANTIATE_DATABASE_TEST(WebAlerts);

}  // namespace
}  // namespace general_test
