// Text holding NUL against the alert library's writers: refused with 5 on both engines before anything is
// written, so that no engine stores a shorter text (a subscription of "victim" for "victim\0x").
#include <algorithm>

#include "GeneralFixture.h"

namespace general_test {
namespace {

using HostileText = GeneralTest;
using zeqo::test::ErrorOf;

// A fixed activation date for every Entry in the RaiseAlerts cases, so the NUL text is the only
// thing in those calls that can be refused.
const com::Date kActive = Day(2026, 6, 1, 8, 30);

TEST_P(HostileText, TextWithNulIsRefusedAndNothingIsWritten) {
  // A subscription for "victim" already exists, so a writer that cut "victim\0x" at the NUL would
  // reach this row, and the snapshot comparison would catch the change.
  Subscribe("victim", 10, 1, 1);
  // The length 8 is given explicitly because building from the literal alone would stop at the NUL
  // and yield plain "victim".
  const std::string victim("victim\0x", 8);
  // Likewise three bytes, so the NUL and the "y" after it survive into the Variant.
  const Variant nul(std::string("x\0y", 3));
  // Every row of both tables, each prefixed with its table name and sorted, so the before/after
  // comparison does not depend on the order an engine returns rows.
  auto snapshot = [&] {
    std::vector<std::string> all;
    for (const char* t : {"ALERTSSUBSCRIPTION", "ALERT"})
      for (const std::string& r : Rows(std::string("SELECT * FROM ") + t)) all.push_back(std::string(t) + ":" + r);
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = snapshot();
  auto alert = NewAlert();
  // Passed for the optional trailing argument of the writers that take one.
  Variant none = Variant::Missing();
  // Each writer is paired with a name for the trace and wrapped in a lambda, so ErrorOf can run it
  // and return the error number it raised.
  struct Member {
    const char* name;
    std::function<void()> call;
  } members[] = {
      {"InsertAuthorisations", [&] { alert->InsertAuthorisations(victim, Dict({{10, Flags(0, 0)}}), 0, none); }},
      {"InsertOrUpdateAuthorisations",
       [&] { alert->InsertOrUpdateAuthorisations(victim, Dict({{10, Flags(0, 0)}}), Variant(0)); }},
      {"BatchUpdateAuthorisations", [&] { alert->BatchUpdateAuthorisations(victim, Dict({{10, Flags(0, 0)}}), none); }},
      {"DeleteSubscriptions", [&] { alert->DeleteSubscriptions(victim); }},
      {"RaiseAlerts receiver", [&] { alert->RaiseAlerts(Dict({{Variant(victim), Entry(3, 10, "H", "1", kActive, "")}})); }},
      {"RaiseAlerts subject",
       [&] { alert->RaiseAlerts(Dict({{"victim", Entry(3, 10, "H", "1", kActive, "", "", nul)}})); }},
      {"RaiseAlerts header", [&] { alert->RaiseAlerts(Dict({{"victim", Entry(3, 10, nul, "1", kActive, "")}})); }},
  };
  // Each member runs on the same alert object, so a refusal must leave the object usable for the
  // next call.
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    // Every writer must refuse with InvalidCall; a call that succeeds or fails with another number
    // fails here under its traced name.
    EXPECT_EQ(ErrorOf(m.call), com::err::InvalidCall);
  }
  // Compared once after all calls: any writer that stored something before refusing changes the
  // snapshot.
  EXPECT_EQ(snapshot(), before);
}

// Runs the test once per database engine parameter of the fixture.
ZEQO_INSTANTIATE_DATABASE_TEST(HostileText);

}  // namespace
}  // namespace general_test
