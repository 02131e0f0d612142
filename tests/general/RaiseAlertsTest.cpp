// RaiseAlerts: the receivers' subscriptions to the first entry's type choose who gets a row and on which
// channels; each row is written from the receiver's own entry.
#include "GeneralFixture.h"
#include "ado/Diagnostics.h"
#include "com/SafeArray.h"

namespace general_test {
namespace {

using RaiseAlerts = GeneralTest;

const com::Date kActive = Day(2026, 6, 1, 8, 30);

TEST_P(RaiseAlerts, TheSubscriptionSetsTheChannels) {
  struct Case {
    const char* user;
    int32_t requested;
    int web, mail;
    std::vector<std::string> rows;  // NOTIFICATIONTYPE|STATUS
  } cases[] = {
      {"mailOnly", 3, 0, 1, {"2|1"}}, {"webOnly", 3, 1, 0, {"1|2"}}, {"both", 3, 1, 1, {"3|2"}},
      {"webAsked", 1, 1, 1, {"3|2"}}, {"mailAsked", 2, 1, 0, {}},    {"noFlags", 0, 0, 0, {"NULL|NULL"}},
      {"noneAsked", 3, 0, 0, {}},
  };
  auto alert = NewAlert();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    Subscribe(c.user, 11, c.web, c.mail);
    alert->RaiseAlerts(Dict({{c.user, Entry(c.requested, 11, "5", "2", kActive, "")}}));
    EXPECT_EQ(Rows(std::string("SELECT NOTIFICATIONTYPE, STATUS FROM ALERT WHERE RECEIVERID = ") + Q(c.user)), c.rows);
  }
}

TEST_P(RaiseAlerts, EveryReceiverIsTestedAgainstTheFirstEntrysTypeAndWrittenFromItsOwnEntry) {
  Subscribe("u1", 10, 1, 0);
  Subscribe("u2", 10, 0, 1);
  Subscribe("u3", 12, 1, 1);  // subscribed to its own entry's type only
  auto alerts = Dict({
      {"u1", Entry(3, 10, "H1", Variant::Null(), kActive, Day(2026, 7, 1), "buyer", "Subject", Variant::Null(),
                   Variant(42), Variant(int16_t{3}))},
      {"u2", Entry(1, 12, "H2", "7", kActive, "  ", "", Variant::Null(), "Body", Variant::Null(), Variant(5))},
      {"u3", Entry(3, 12, "H3", "1", kActive, "")},
  });
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");  // by name, as a page calls it
  const com::Date before = com::Date::FromParts(2000, 1, 1);
  com::CallMethod(alert, "RaiseAlerts", {Variant(alerts)});
  EXPECT_EQ(Rows("SELECT RECEIVERID, NOTIFICATIONTYPE, STATUS, ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, "
                 "ACTIVATIONDATE, EXPIRATIONDATE, SENDERID, EXPIRED, MAILSENT, SUBJECT, BODY, BUSINESSPARTNERID, "
                 "REVISION FROM ALERT ORDER BY RECEIVERID"),
            (std::vector<std::string>{
                "u1|1|2|10|H1|NULL|2026-06-01T08:30:00|2026-07-01T00:00:00|buyer|0|0|Subject|NULL|42|3",
                "u2|2|1|12|H2|7|2026-06-01T08:30:00|NULL||0|0|NULL|Body|NULL|5",
            }));
  // The generation time is the clock's, to the second.
  for (const auto& g : Rows("SELECT GENERATIONDATE FROM ALERT")) EXPECT_GT(g, before.ToIso());
  EXPECT_EQ(alerts->Count(), 3);  // the caller's dictionary stays as it was
}

TEST_P(RaiseAlerts, ABlankExpirationIsStoredAsNull) {
  Subscribe("u1", 10, 1, 0);
  const Variant blanks[] = {Variant(""), Variant("   "), Variant(), Variant::Null()};
  auto alert = NewAlert();
  for (const Variant& b : blanks) alert->RaiseAlerts(Dict({{"u1", Entry(3, 10, "H", "1", kActive, b)}}));
  EXPECT_EQ(Rows("SELECT EXPIRATIONDATE FROM ALERT"), (std::vector<std::string>(4, "NULL")));
}

TEST_P(RaiseAlerts, AnEmptyDictionarySendsNoStatement) {
  const uint64_t before = ado::StatementCount();
  NewAlert()->RaiseAlerts(com::Dictionary::New());
  EXPECT_EQ(ado::StatementCount(), before);
}

TEST_P(RaiseAlerts, ABadArgumentFailsThroughTheHandler) {
  Subscribe("u1", 10, 1, 1);
  auto alert = NewAlert();
  ExpectError(Caught([&] { alert->RaiseAlerts(nullptr); }), com::err::ObjectNotSet, "ZeqoGeneral.Alert.RaiseAlerts",
              "Object variable or With block variable not set");
  ExpectError(Caught([&] {
                alert->RaiseAlerts(Dict({{"u1", Variant("not an entry")}}));
              }),
              com::err::TypeMismatch, "ZeqoGeneral.Alert.RaiseAlerts", "Type mismatch");
  ExpectError(Caught([&] {
                alert->RaiseAlerts(Dict({{"u1", Arr({3, 10, "H", "1", kActive, "", "", "", "", 1})}}));
              }),
              com::err::Subscript, "ZeqoGeneral.Alert.RaiseAlerts", "Subscript out of range");
  EXPECT_TRUE(Rows("SELECT ALERTERID FROM ALERT").empty());
}

TEST_P(RaiseAlerts, AFailureAtAnyStatementInsideATransactionLeavesTheTablesAsTheyWere) {
  auto alerts = Dict({{"u1", Entry(3, 13, "H1", "1", kActive, "")},
                      {"u2", Entry(3, 13, "H1", "1", kActive, "")},
                      {"u3", Entry(3, 13, "H1", "1", kActive, "")}});
  auto setup = [&] {
    for (const char* u : {"u1", "u2", "u3"}) Subscribe(u, 13, 1, 1);
    AddAlert(1000);  // a high identifier: PostgreSQL's generated keys do not skip identifiers written by hand
  };
  // The isolation level of its connection, the subscriptions, three inserts.
  EXPECT_EQ(zeqo::test::FaultSweep(ConnectionString(), setup, [&] { AlertHere()->RaiseAlerts(alerts); }), 5u);
  InTransaction([&](ZeqoGeneral::IAlert& a) { a.RaiseAlerts(alerts); });  // the sweep leaves the tables as setup did
  EXPECT_EQ(Rows("SELECT RECEIVERID FROM ALERT WHERE ALERTTYPE = 13 ORDER BY RECEIVERID"),
            (std::vector<std::string>{"u1", "u2", "u3"}));
}

ZEQO_INSTANTIATE_DATABASE_TEST(RaiseAlerts);

}  // namespace
}  // namespace general_test
