// The life cycle of alert rows: status, details, the expiry operations and the deletion of expired rows.
#include "GeneralFixture.h"
#include "Lib/Lib_Enum.h"
#include "ado/Ado.h"
#include "ado/Diagnostics.h"

namespace general_test {
namespace {

using LifeCycle = GeneralTest;
using zeqo::test::Text;

// Lets the case table leave an argument position unset while still filling a later one.
const Variant M = Variant::Missing();

TEST_P(LifeCycle, SetExpiryFlagAndStatusExpiresTheSelectedAlerts) {
  struct Case {
    const char* name;
    bool expire;
    // Positional arguments after the flag, in the method's order; shorter lists are padded with M
    // before the call.
    std::vector<Variant> args;  // i_lAlertID .. i_dActivationDate
    // With the flag false the selected rows are expired too, and STATUS becomes 3 instead of 2, as
    // the "viewed as well" case shows.
    std::vector<std::string> rows;  // ALERTERID|EXPIRED|STATUS of the changed rows
  } cases[] = {
      {"header", true, {M, M, M, "H1"}, {"1|1|2", "2|1|2", "3|1|2", "4|1|2"}},
      {"viewed as well", false, {M, M, M, "H1"}, {"1|1|3", "2|1|3", "3|1|3", "4|1|3"}},
      {"alert type", true, {M, M, 10, "H1"}, {"1|1|2"}},
      {"line", true, {M, M, M, "H1", "2"}, {"2|1|2"}},
      {"receiver", true, {M, "u1", M, "H1"}, {"1|1|2", "3|1|2", "4|1|2"}},
      {"revision", true, {M, M, M, "H1", M, 2}, {"2|1|2"}},
      {"partner", true, {M, M, M, "H1", M, M, 42}, {"1|1|2"}},
      {"contract group", true, {M, M, M, "H1", M, M, M, 6}, {"1|1|2", "2|1|2"}},
      {"quotation group", true, {M, M, M, "H1", M, M, M, 2}, {"3|1|2"}},
      {"RFI: no group", true, {M, M, M, "H1", M, M, M, 5}, {"1|1|2", "2|1|2", "3|1|2", "4|1|2"}},
      {"activated by", true, {M, M, M, "H1", M, M, M, M, Day(2026, 2, 1)}, {"1|1|2", "3|1|2"}},
      {"identifier, others ignored", false, {1, M, M, "H2", "9"}, {"1|1|3"}},
      {"identifier of an expired alert", false, {6}, {"6|1|3"}},
      {"nothing selected", true, {M, M, M, "H9"}, {}},
  };
  // One alert object serves all cases; the rows are rebuilt per case instead.
  auto alert = NewAlert();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expires rows, so the table is emptied and the same six alerts are inserted again
    // before every case.
    Exec("DELETE FROM ALERT");
    // Alert 1 keeps the AddAlert defaults not given here, type 10 and receiver u1, which the
    // "alert type" and "receiver" cases rely on: type 10 selects only alert 1, receiver u1 selects
    // 1, 3 and 4 but not 2 (u2).
    AddAlert(1, {{"DOCUMENTHEADERID", Q("H1")},
                 {"DOCUMENTLINEID", Q("1")},
                 {"REVISION", "1"},
                 {"BUSINESSPARTNERID", "42"},
                 {"ACTIVATIONDATE", D(2026, 1, 1)}});
    AddAlert(2, {{"DOCUMENTHEADERID", Q("H1")},
                 {"DOCUMENTLINEID", Q("2")},
                 {"REVISION", "2"},
                 {"ALERTTYPE", "11"},
                 {"RECEIVERID", Q("u2")},
                 {"BUSINESSPARTNERID", "43"},
                 {"ACTIVATIONDATE", D(2026, 3, 1)}});
    // Alerts 3 and 4 differ only by one second of activation: the "activated by" case with
    // 2026-02-01 selects 1 (January) and 3 (exactly that moment) but neither 4 nor 2, so the date
    // bound is inclusive.
    AddAlert(3, {{"DOCUMENTHEADERID", Q("H1")}, {"ALERTTYPE", "9"}, {"ACTIVATIONDATE", D(2026, 2, 1)}});
    AddAlert(4, {{"DOCUMENTHEADERID", Q("H1")}, {"ALERTTYPE", "19"}, {"ACTIVATIONDATE", D(2026, 2, 1, 0, 0, 1)}});
    AddAlert(5, {{"DOCUMENTHEADERID", Q("H2")}});
    // Alert 6 starts expired; in the header cases it never shows STATUS 3, so selection by header
    // passes over expired rows, while the "identifier of an expired alert" case shows that
    // selection by identifier does not.
    AddAlert(6, {{"DOCUMENTHEADERID", Q("H1")}, {"EXPIRED", "1"}});
    std::vector<Variant> a = c.args;
    // The method takes nine arguments after the flag; the missing ones are filled with M.
    a.resize(9, M);
    alert->SetExpiryFlagAndStatus(c.expire, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    // Alerts 1 to 5 are listed once expired or at STATUS 3. Alert 6 is already expired, so it is
    // listed only when its STATUS became 3.
    EXPECT_EQ(Rows("SELECT ALERTERID, EXPIRED, STATUS FROM ALERT WHERE ALERTERID <> 6 AND (EXPIRED = 1 OR STATUS = 3) "
                   "UNION SELECT ALERTERID, EXPIRED, STATUS FROM ALERT WHERE ALERTERID = 6 AND STATUS = 3 "
                   "ORDER BY 1"),
              c.rows);
  }
}

TEST_P(LifeCycle, SetExpiryFlagAndStatusNeedsAnIdentifierOrAHeader) {
  AddAlert(1);
  // Neither an identifier nor a header is given, so the call fails with ArgNotOptional, and the
  // row stays unexpired.
  ExpectError(Caught([&] { NewAlert()->SetExpiryFlagAndStatus(true); }), com::err::ArgNotOptional,
              "ZeqoGeneral.Alert.SetExpiryFlagAndStatus", "Argument not optional");
  EXPECT_EQ(Rows("SELECT EXPIRED FROM ALERT"), (std::vector<std::string>{"0"}));
}

TEST_P(LifeCycle, ExpireAlertsExpiresByDateByMailAndByMailAndView) {
  // Alerts 1 to 3 test the date rule: yesterday and today's midnight expire, tomorrow does not.
  AddAlert(1, {{"EXPIRATIONDATE", Lit(DaysFromToday(-1))}});
  AddAlert(2, {{"EXPIRATIONDATE", Lit(com::Date::Today())}});  // today at midnight: already past
  AddAlert(3, {{"EXPIRATIONDATE", Lit(DaysFromToday(1))}});
  // Alerts 4 and 5 differ only in MAILSENT, so notification type 2 expires only once mailed.
  AddAlert(4, {{"NOTIFICATIONTYPE", "2"}, {"STATUS", "1"}, {"MAILSENT", "1"}});
  AddAlert(5, {{"NOTIFICATIONTYPE", "2"}, {"STATUS", "1"}});
  // Alerts 6 and 7 differ only in STATUS 3, so notification type 3 needs both the mail and the
  // view; alert 8 is viewed but has no expiry rule and stays.
  AddAlert(6, {{"NOTIFICATIONTYPE", "3"}, {"STATUS", "3"}, {"MAILSENT", "1"}});
  AddAlert(7, {{"NOTIFICATIONTYPE", "3"}, {"MAILSENT", "1"}});  // mailed, not viewed
  AddAlert(8, {{"STATUS", "3"}});  // web only, viewed, no expiration date
  NewAlert()->ExpireAlerts();
  EXPECT_EQ(Rows("SELECT ALERTERID FROM ALERT WHERE EXPIRED = 1 ORDER BY ALERTERID"),
            (std::vector<std::string>{"1", "2", "4", "6"}));
}

TEST_P(LifeCycle, ExpireAlertsforMultipleDocumentsLeavesTheLastIdentifierOut) {
  int id = 0;
  for (const char* h : {"A", "B", "C", "D"}) {
    // Each header gets one alert of type 9 and one of type 10, so the expected pairs show which
    // headers and which types each call reached.
    AddAlert(++id, {{"DOCUMENTHEADERID", Q(h)}, {"ALERTTYPE", "9"}});
    AddAlert(++id, {{"DOCUMENTHEADERID", Q(h)}, {"ALERTTYPE", "10"}});
  }
  auto expired = [&] { return Rows("SELECT DOCUMENTHEADERID, ALERTTYPE FROM ALERT WHERE EXPIRED = 1 ORDER BY 1, 2"); };
  auto alert = NewAlert();
  // Only A and B are expired: the last identifier, C, is left out, and for Quotation only the type
  // 9 rows are touched.
  alert->ExpireAlertsforMultipleDocuments(Arr({"A", "B", "C"}), EDocumentType::Quotation);
  EXPECT_EQ(expired(), (std::vector<std::string>{"A|9", "B|9"}));
  // The late-bound call passes a plain 0 as the document type; it reaches the type 10 rows of A
  // and B, and C is again left out.
  com::CallMethod(alert, "ExpireAlertsforMultipleDocuments", {Arr({"A", "B", "C"}), Variant(0)});
  EXPECT_EQ(expired(), (std::vector<std::string>{"A|9", "A|10", "B|9", "B|10"}));
  // One element (or none) leaves the list empty, which both engines refuse.
  for (const Variant& ids : {Arr({"C"}), Arr({})}) {
    // After the last identifier is dropped, one element or none leaves nothing, and the error
    // description must name the method.
    com::Error e = Caught([&] { alert->ExpireAlertsforMultipleDocuments(ids, 0); });
    EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneral.Alert.ExpireAlertsforMultipleDocuments"), std::string::npos)
        << e.Description();
  }
  // The refused calls changed nothing: the same four rows remain expired.
  EXPECT_EQ(expired().size(), 4u);
}

TEST_P(LifeCycle, BatchDeleteExpiredAlertsDeletesExpiredRowsOnly) {
  AddAlert(1, {{"EXPIRED", "1"}});
  AddAlert(2);
  // An expired row is deleted whatever its STATUS.
  AddAlert(3, {{"EXPIRED", "1"}, {"STATUS", "3"}});
  NewAlert()->BatchDeleteExpiredAlerts();
  EXPECT_EQ(Rows("SELECT ALERTERID FROM ALERT"), (std::vector<std::string>{"2"}));
  // A second run with no expired rows must neither fail nor delete the unexpired row.
  NewAlert()->BatchDeleteExpiredAlerts();  // nothing to delete
  EXPECT_EQ(Rows("SELECT ALERTERID FROM ALERT"), (std::vector<std::string>{"2"}));
}

TEST_P(LifeCycle, SetExpiryFlagForReminderExpiresOnePartnersReminders) {
  AddAlert(1,
           {{"ALERTTYPE", "5"}, {"DOCUMENTHEADERID", Q("H")}, {"DOCUMENTLINEID", Q("1")}, {"BUSINESSPARTNERID", "42"}});
  AddAlert(2,
           {{"ALERTTYPE", "5"}, {"DOCUMENTHEADERID", Q("H")}, {"DOCUMENTLINEID", Q("2")}, {"BUSINESSPARTNERID", "42"}});
  // Alerts 3 to 5 each differ from alert 1 in one respect (partner 43, type 10, header G), so none
  // of them may ever be expired by these calls.
  AddAlert(3, {{"ALERTTYPE", "5"}, {"DOCUMENTHEADERID", Q("H")}, {"BUSINESSPARTNERID", "43"}});
  AddAlert(4, {{"ALERTTYPE", "10"}, {"DOCUMENTHEADERID", Q("H")}, {"BUSINESSPARTNERID", "42"}});
  AddAlert(5, {{"ALERTTYPE", "5"}, {"DOCUMENTHEADERID", Q("G")}, {"BUSINESSPARTNERID", "42"}});
  auto expired = [&] { return Rows("SELECT ALERTERID FROM ALERT WHERE EXPIRED = 1 ORDER BY ALERTERID"); };
  auto alert = NewAlert();
  alert->SetExpiryFlagForReminder(42, "H", "1");
  EXPECT_EQ(expired(), (std::vector<std::string>{"1"}));
  // Without the line argument every line of header H for partner 42 is expired, adding alert 2,
  // but not alerts 3 to 5.
  com::CallMethod(alert, "SetExpiryFlagForReminder", {Variant(42), Variant("H")});
  EXPECT_EQ(expired(), (std::vector<std::string>{"1", "2"}));
  // A Null line is refused with InvalidNull, and the error source names SetExpiryFlag rather than
  // SetExpiryFlagForReminder.
  ExpectError(Caught([&] { alert->SetExpiryFlagForReminder(42, "H", Variant::Null()); }), com::err::InvalidNull,
              "ZeqoGeneral.Alert.SetExpiryFlag", "Invalid use of Null");
}

TEST_P(LifeCycle, UpdateStatusWritesAnyStatusOfAnAlertThatExists) {
  AddAlert(7);
  auto alert = NewAlert();
  alert->UpdateStatus(7, EAlertStatus::Viewed);
  EXPECT_EQ(Rows("SELECT STATUS FROM ALERT"), (std::vector<std::string>{"3"}));
  // Status 9 is written as given, so UpdateStatus puts no range on the value.
  com::CallMethod(alert, "UpdateStatus", {Variant(7), Variant(9)});
  EXPECT_EQ(Rows("SELECT STATUS FROM ALERT"), (std::vector<std::string>{"9"}));
  // Alert 8 does not exist, so the call raises the product error AlertNotFound instead of updating
  // nothing.
  com::Error e = Caught([&] { alert->UpdateStatus(8, 3); });
  ExpectError(e, Lib::ProductErrorNumber(EProductError::AlertNotFound), "ZeqoGeneral.Alert.UpdateStatus",
              " DESC: Alert does not exist.");
  // Pins the raw error number that ProductErrorNumber produces for this product error.
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x800407E9u);
}

TEST_P(LifeCycle, GetAlertDetailsReturnsTheSixteenColumnsOrTheNamedOnes) {
  AddAlert(7, {{"SUBJECT", Q("Hello")}, {"BUSINESSPARTNERID", "42"}, {"EXPIRATIONDATE", D(2027, 1, 1)}});
  auto alert = NewAlert();
  // Without column names the dictionary holds all sixteen columns in the fixed order below;
  // columns not set by AddAlert keep the helper's defaults.
  auto d = alert->GetAlertDetails(7);
  std::vector<std::string> entries;
  for (const auto& e : d->Entries()) entries.push_back(e.key.ToString() + "=" + Text(e.item));
  EXPECT_EQ(entries,
            (std::vector<std::string>{"NOTIFICATIONTYPE=1", "ALERTTYPE=10", "DOCUMENTHEADERID=100",
                                      "DOCUMENTLINEID=NULL", "GENERATIONDATE=2026-01-01T00:00:00",
                                      "ACTIVATIONDATE=2020-01-01T00:00:00", "EXPIRATIONDATE=2027-01-01T00:00:00",
                                      "STATUS=2", "EXPIRED=0", "RECEIVERID=u1", "SENDERID=", "MAILSENT=0",
                                      "SUBJECT=Hello", "BODY=NULL", "BUSINESSPARTNERID=42", "REVISION=NULL"}));
  // Values keep their column types, not text: STATUS is a Long, GENERATIONDATE a Date.
  EXPECT_EQ(d->Find("STATUS")->Type(), com::VT::Long);
  EXPECT_EQ(d->Find("GENERATIONDATE")->Type(), com::VT::Date);

  // Named columns match regardless of case, and each key keeps the caller's spelling and order
  // ("status", then "Subject").
  d = com::CallMethod(alert, "GetAlertDetails", {Variant(7), Arr({"status", "Subject"})}).As<com::Dictionary>();
  entries.clear();
  for (const auto& e : d->Entries()) entries.push_back(e.key.ToString() + "=" + Text(e.item));
  EXPECT_EQ(entries, (std::vector<std::string>{"status=2", "Subject=Hello"}));

  ExpectError(Caught([&] { alert->GetAlertDetails(8); }), Lib::ProductErrorNumber(EProductError::AlertNotFound),
              "ZeqoGeneral.Alert.GetAlertDetails", "Alert does not exist");
  ExpectError(Caught([&] {
                // Naming a column twice would add the same key twice, which fails with KeyExists.
                alert->GetAlertDetails(7, Arr({"STATUS", "STATUS"}));
              }),
              com::err::KeyExists, "ZeqoGeneral.Alert.GetAlertDetails", "");
  // Counting statements around the call shows that a name which is not a column is refused before
  // any SQL is sent.
  const uint64_t before = ado::StatementCount();
  ExpectError(Caught([&] { alert->GetAlertDetails(7, Arr({"STATUS FROM ALERTSSUBSCRIPTION --"})); }),
              com::err::InvalidCall, "ZeqoGeneral.Alert.GetAlertDetails", "is not a column of table ALERT");
  EXPECT_EQ(ado::StatementCount(), before);
}

// Runs the LifeCycle tests once per database engine parameter.
ZEQO_INSTANTIATE_DATABASE_TEST(LifeCycle);

}  // namespace
}  // namespace general_test
