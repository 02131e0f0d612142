// Subscriptions: reading, writing with the role defaults, replacing, changing flags, asking who subscribes,
// and deleting a user's subscriptions with the alerts addressed to the user.
#include <algorithm>

#include "GeneralFixture.h"
#include "Lib/Lib_Enum.h"
#include "ado/Ado.h"
#include "ado/Connection.h"

namespace general_test {
namespace {

using Subscriptions = GeneralTest;
using zeqo::test::Text;

// Returns the dictionary's keys as text, in the order the dictionary enumerates them.
std::vector<std::string> Keys(const com::Dictionary& d) {
  std::vector<std::string> out;
  for (const auto& e : d.Entries()) out.push_back(Text(e.key));
  return out;
}

// Builds the expected rows for types that all share the same flags, e.g. Range({1, 2}, "0|0")
// gives 1|0|0 and 2|0|0.
std::vector<std::string> Range(std::initializer_list<int> types, const std::string& flags) {
  std::vector<std::string> out;
  for (int t : types) out.push_back(std::to_string(t) + "|" + flags);
  return out;
}

class SubscriptionRows : public Subscriptions {
 protected:
  // Gives the user's subscriptions as ALERTTYPE|WEBALERT|MAILALERT, ordered by type.
  std::vector<std::string> Of(const std::string& user) const {
    return Rows("SELECT ALERTTYPE, WEBALERT, MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = " + Q(user) +
                " ORDER BY ALERTTYPE");
  }
};

TEST_P(SubscriptionRows, GetAlertsSubscriptionsForUserGivesNoObjectOrTheFlagsByType) {
  auto alert = NewAlert();
  // A user without subscriptions gets a null pointer, and Nothing when the method is called by
  // name.
  EXPECT_EQ(alert->GetAlertsSubscriptionsForUser("u1"), nullptr);
  EXPECT_TRUE(com::CallMethod(alert, "GetAlertsSubscriptionsForUser", {Variant("u1")}).IsNothing());
  Subscribe("u1", 12, 1, 0);
  Subscribe("u1", 3, 0, 1);
  Subscribe("u2", 4, 1, 1);
  auto d = alert->GetAlertsSubscriptionsForUser("u1");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->Count(), 2);
  // Keys are the alert types as numbers, and each item is a web and mail flag pair; type 12 gives
  // 1|0 as Long values. Only u1's two rows are counted, not u2's.
  const Variant* twelve = d->Find(12);
  ASSERT_TRUE(twelve);
  EXPECT_EQ(Text(twelve->Arr().At(0)) + "|" + Text(twelve->Arr().At(1)), "1|0");
  EXPECT_EQ(twelve->Arr().At(0).Type(), com::VT::Long);
  EXPECT_TRUE(d->Exists(3));
}

TEST_P(SubscriptionRows, InsertAuthorisationsCompletesTheDictionaryWithTheRoleDefaults) {
  struct Case {
    const char* user;
    int32_t role;
    std::vector<std::string> rows;
  } cases[] = {
      {"buyer", EUserRole::BUYER,
       Range({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28},
             "0|0")},
      {"supplier", EUserRole::SUPPLIER,
       Range({1, 2, 3, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 24, 25, 27}, "0|0")},
      {"admin", EUserRole::Administrator, {}},
  };
  // One alert object serves every role, and each role writes its own user.
  auto alert = NewAlert();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto d = com::Dictionary::New();
    Variant none = Variant::Missing();
    // With an empty dictionary and no connection, the rows come from the role's defaults alone: 28
    // types for a buyer, 20 for a supplier and none for an administrator.
    alert->InsertAuthorisations(c.user, d, c.role, none);
    EXPECT_EQ(Of(c.user), c.rows);
    EXPECT_EQ(d->Count(), static_cast<int32_t>(c.rows.size()));  // the caller sees the defaults
  }
}

TEST_P(SubscriptionRows, TheCallersEntriesComeFirstAndBooleanFlagsAreWrittenAsOneOrZero) {
  // The caller asks for type 8 with both flags and type 26 with true and false.
  auto d = Dict({{8, Flags(1, 1)}, {26, Flags(true, false)}});
  // Called by name with three arguments, so the fourth argument is omitted.
  com::CallMethod(NewAlert(), "InsertAuthorisations", {Variant("b"), Variant(d), Variant(EUserRole::BUYER)});
  auto rows = Of("b");
  // The 28 buyer rows keep the caller's flags for 8 and 26 and give every other type 0|0.
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(rows[7], "8|1|1");
  EXPECT_EQ(rows[25], "26|1|0");
  EXPECT_EQ(rows[0], "1|0|0");
  auto keys = Keys(*d);
  // The caller's keys 8 and 26 come first, then the defaults in their own order, which starts with
  // 1 and 2 and ends with 22.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4), (std::vector<std::string>{"8", "26", "1", "2"}));
  EXPECT_EQ(keys.back(), "22");
}

// Defaults are added to the caller's dictionary one by one, and a default whose type the caller
// already holds fails with KeyExists.
TEST_P(SubscriptionRows, ADefaultAddedAlwaysCollidesWithTheCallersEntry) {
  struct Case {
    int32_t role, type, grownTo;
  } cases[] = {{EUserRole::BUYER, 5, 24}, {EUserRole::BUYER, 22, 28}, {EUserRole::SUPPLIER, 1, 1}};
  auto alert = NewAlert();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto d = Dict({{c.type, Flags(1, 1)}});
    Variant none = Variant::Missing();
    ExpectError(Caught([&] { alert->InsertAuthorisations("u1", d, c.role, none); }), com::err::KeyExists,
                "ZeqoGeneral.Alert.InsertAuthorisations", "");
    EXPECT_EQ(d->Count(), c.grownTo);  // the defaults added before the failing one
    // The failure comes before anything is written, so u1 has no rows.
    EXPECT_TRUE(Of("u1").empty());
  }
}

TEST_P(SubscriptionRows, ASecondRowOfOneUserAndTypeIsRefused) {
  Subscribe("u1", 8, 1, 1);
  auto alert = NewAlert();
  Variant none = Variant::Missing();
  // A row for u1 and type 8 already exists, so inserting type 8 again breaks the database's
  // integrity.
  com::Error e = Caught([&] { alert->InsertAuthorisations("u1", Dict({{8, Flags(0, 0)}}), 0, none); });
  ExpectError(e, ado::errors::IntegrityViolation, "ZeqoGeneral.Alert.InsertAuthorisations", "");
  // The number 5 and the text "5" are two keys of the dictionary but one alert type: no row of either.
  e = Caught([&] { alert->InsertAuthorisations("u2", Dict({{5, Flags(1, 0)}, {"5", Flags(0, 1)}}), 0, none); });
  // Neither 5 row survives, so the insert that succeeded before the duplicate is undone with the
  // failed one.
  ExpectError(e, ado::errors::IntegrityViolation, "ZeqoGeneral.Alert.InsertAuthorisations", "");
  EXPECT_EQ(Of("u1"), (std::vector<std::string>{"8|1|1"}));
  EXPECT_TRUE(Of("u2").empty());
}

TEST_P(SubscriptionRows, InsertOrUpdateReplacesEveryRowOfTheUser) {
  Subscribe("u1", 1, 1, 1);
  Subscribe("u1", 8, 1, 1);
  Subscribe("u2", 1, 1, 1);
  auto alert = NewAlert();
  // With no role passed, u1's rows for types 1 and 8 are replaced by exactly the two given; u2's
  // row for type 1 stays.
  alert->InsertOrUpdateAuthorisations("u1", Dict({{8, Flags(0, 1)}, {12, Flags(1, 0)}}));
  EXPECT_EQ(Of("u1"), (std::vector<std::string>{"8|0|1", "12|1|0"}));
  // An empty dictionary with the supplier role writes the supplier's 20 default types for u3.
  com::CallMethod(alert, "InsertOrUpdateAuthorisations",
                  {Variant("u3"), Variant(com::Dictionary::New()), Variant(EUserRole::SUPPLIER)});
  EXPECT_EQ(Of("u3").size(), 20u);
  EXPECT_EQ(Of("u2"), (std::vector<std::string>{"1|1|1"}));
}

TEST_P(SubscriptionRows, ARefusedDictionaryLeavesTheOldRowsWithOrWithoutACallersTransaction) {
  Subscribe("u1", 1, 1, 1);
  Subscribe("u1", 8, 0, 1);
  const std::vector<std::string> old{"1|1|1", "8|0|1"};
  struct Case {
    const char* name;
    int32_t role, type;
  } cases[] = {{"buyer with 4", EUserRole::BUYER, 4},
               {"buyer with 7", EUserRole::BUYER, 7},
               {"supplier with 2", EUserRole::SUPPLIER, 2},
               {"supplier with 11", EUserRole::SUPPLIER, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Dict({{c.type, Flags(1, 1)}});
    ExpectError(Caught([&] { NewAlert()->InsertOrUpdateAuthorisations("u1", d, c.role); }), com::err::KeyExists,
                "ZeqoGeneral.Alert.InsertOrUpdateAuthorisations", "");
    EXPECT_EQ(Of("u1"), old);
    EXPECT_EQ(d->Count(), 1);  // the defaults were tried on a copy
    // A caller that goes on and commits after the refusal.
    InTransaction([&](ZeqoGeneral::IAlert& a) { a.InsertOrUpdateAuthorisations("u1", d, c.role); }, true);
    // The two old rows are still there even when the caller's transaction commits after the
    // refused call.
    EXPECT_EQ(Of("u1"), old);
  }
  // Types a supplier may hold are accepted.
  NewAlert()->InsertOrUpdateAuthorisations("u1", Dict({{26, Flags(1, 0)}}), EUserRole::SUPPLIER);
  // A supplier with type 26 gets the 20 defaults plus 26, which makes 21 rows, and types 1 and 8
  // are gone.
  EXPECT_EQ(Of("u1").size(), 21u);
}

TEST_P(SubscriptionRows, AReplaceFailingAtAnyStatementInsideATransactionChangesNothing) {
  auto setup = [&] {
    Subscribe("u1", 1, 1, 1);
    Subscribe("u1", 30, 0, 1);
  };
  auto replace = [&](ZeqoGeneral::IAlert& a) {
    a.InsertOrUpdateAuthorisations("u1", Dict({{8, Flags(1, 1)}}), EUserRole::BUYER);
  };
  // Its connection, the hold on the user, the existence test on a connection of its own, the delete, the empty
  // query, 28 rows.
  EXPECT_EQ(zeqo::test::FaultSweep(ConnectionString(), setup, [&] { replace(*AlertHere()); }), 34u);
  // After the sweep the replace succeeds: 28 buyer rows with type 8 at 1|1, and type 30, which is
  // no buyer default, removed.
  InTransaction(replace);  // the sweep leaves the tables as setup did
  auto rows = Of("u1");
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(rows[7], "8|1|1");
}

TEST_P(SubscriptionRows, BatchUpdateChangesTheFlagsOfExistingRowsOnly) {
  Subscribe("u1", 1, 0, 0);
  Subscribe("u1", 2, 0, 0);
  Subscribe("u2", 2, 0, 0);
  auto alert = NewAlert();
  auto cn = Connect();
  Variant given(cn);
  // Type 2 takes the new flags, true written as 1; u1 has no row for type 9, so none is created,
  // and u2's type 2 is untouched.
  alert->BatchUpdateAuthorisations("u1", Dict({{2, Flags(true, 1)}, {9, Flags(1, 0)}}), given);
  EXPECT_EQ(cn->State(), ado::adStateOpen);  // the caller's connection stays open
  EXPECT_EQ(Of("u1"), (std::vector<std::string>{"1|0|0", "2|1|1"}));
  EXPECT_EQ(Of("u2"), (std::vector<std::string>{"2|0|0"}));
  Variant none = Variant::Missing();
  // With no connection and an empty dictionary the call fails, and the description names the
  // method.
  com::Error e = Caught([&] { alert->BatchUpdateAuthorisations("u1", com::Dictionary::New(), none); });
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneral.Alert.BatchUpdateAuthorisations"), std::string::npos);
}

TEST_P(SubscriptionRows, IsUserSubscribedAlertAnswersByNotificationType) {
  Subscribe("a", 10, 0, 1);
  Subscribe("b", 10, 0, 0);
  Subscribe("c", 10, 1, 0);
  Subscribe("c", 11, 1, 1);
  auto alert = NewAlert();
  struct Case {
    std::vector<Variant> users;
    int32_t notification;
    bool result;
  } cases[] = {{{"a"}, 3, true}, {{"a"}, 1, false}, {{"a"}, 2, true},     {{"b"}, 3, false},
               {{"b"}, 0, true}, {{"c"}, 2, false}, {{"x", "c"}, 1, true}};
  for (const auto& c : cases) {
    Variant users = com::ArrayOf(c.users);
    Variant none = Variant::Missing(), noDic = Variant::Missing();
    EXPECT_EQ(alert->IsUserSubscribedAlert(users, c.notification, 10, none, noDic), c.result)
        << c.users.back().ToString() << " " << c.notification;
  }
  // The subscribers' flags, added to the caller's dictionary in the order read; the caller's connection stays open.
  auto cn = Connect();
  std::vector<Variant> args{Arr({"a", "b", "c"}), Variant(3), Variant(10), Variant(cn),
                            Variant(com::Dictionary::New())};
  // For notification 3, a (mail) and c (web) qualify and b, with no flags, does not; the sort
  // makes the check independent of the order the rows were read.
  EXPECT_TRUE(com::CallMethod(alert, "IsUserSubscribedAlert", args).ToBool());
  auto d = args[4].As<com::Dictionary>();
  std::vector<std::string> found;
  for (const auto& e : d->Entries())
    found.push_back(Text(e.key) + "=" + Text(e.item.Arr().At(0)) + Text(e.item.Arr().At(1)));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a=01", "c=10"}));
  EXPECT_EQ(cn->State(), ado::adStateOpen);
  // A dictionary that holds a subscriber already refuses it; an empty array leaves the statement incomplete.
  Variant users = Arr({"a"}), given(cn), dic(Dict({{"a", Flags(1, 1)}}));
  // The given dictionary already holds a, so adding a as a subscriber fails with KeyExists.
  ExpectError(Caught([&] { alert->IsUserSubscribedAlert(users, 3, 10, given, dic); }), com::err::KeyExists,
              "ZeqoGeneral.Alert.IsUserSubscribedAlert", "");
  Variant empty = Arr({}), none = Variant::Missing(), noDic = Variant::Missing();
  // An empty user array fails, and the description names the method.
  com::Error e = Caught([&] { alert->IsUserSubscribedAlert(empty, 3, 10, none, noDic); });
  EXPECT_NE(e.Description().find(" METHOD: ZeqoGeneral.Alert.IsUserSubscribedAlert"), std::string::npos);
}

TEST_P(SubscriptionRows, DeleteSubscriptionsRemovesTheUsersRowsAndTheAlertsAddressedToTheUser) {
  Subscribe("u1", 10, 1, 1);
  Subscribe("u2", 10, 1, 1);
  AddAlert(1);
  AddAlert(2, {{"RECEIVERID", Q("u2")}, {"SENDERID", Q("u1")}});
  // Alerts 1 and 3 go, even though 3 is expired and viewed; alert 2 stays although u1 sent it,
  // because only the receiver counts. u2's subscription also stays.
  AddAlert(3, {{"EXPIRED", "1"}, {"STATUS", "3"}});
  auto alert = NewAlert();
  alert->DeleteSubscriptions("u1");
  EXPECT_EQ(Rows("SELECT ALERTERID FROM ALERT"), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(Of("u1").empty());
  EXPECT_EQ(Of("u2").size(), 1u);
  // A user with neither subscriptions nor alerts can be deleted without an error.
  com::CallMethod(alert, "DeleteSubscriptions", {Variant("nobody")});
}

TEST_P(SubscriptionRows, DeleteSubscriptionsFailingAtEitherStatementInsideATransactionChangesNothing) {
  auto setup = [&] {
    Subscribe("u2", 10, 1, 1);
    AddAlert(1, {{"RECEIVERID", Q("u2")}});
  };
  // Three failure points; after each one, u2's subscription and alert must still be there.
  EXPECT_EQ(zeqo::test::FaultSweep(ConnectionString(), setup, [&] { AlertHere()->DeleteSubscriptions("u2"); }), 3u);
  EXPECT_EQ(Of("u2").size(), 1u);  // the sweep leaves the tables as setup did
  // Without an injected fault, the call removes both the alert and the subscription.
  NewAlert()->DeleteSubscriptions("u2");
  EXPECT_TRUE(Rows("SELECT ALERTERID FROM ALERT").empty());
  EXPECT_TRUE(Of("u2").empty());
}

ZEQO_INSTANTIATE_DATABASE_TEST(SubscriptionRows);

}  // namespace
}  // namespace general_test
