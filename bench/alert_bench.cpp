// The alert class through "ZeqoGeneral.Alert", created by identifier and called by member name as a page or
// the contract classes call it, against the statements it sends run raw on the engine (sqlite3, libpq):
//   - GetWebAlertsForUser of one user (200 alerts, 28 subscriptions) among 10k, 100k and 1M alerts of 5000
//     other users, 10 records;
//   - RaiseAlerts of one receiver (the booking path's alert): the subscription test and one insert;
//   - each of the two again with the component call and its raw statements in turn ("...Paired"), whose ratio
//     is the one to read on a machine whose round trip drifts.
//
// Without --engine the program runs once per engine and number of alerts (Harness.h).
//   alert_bench [--engine=sqlite|pg] [--alerts=N] [benchmark flags]
#include <string>
#include <vector>

#include "Harness.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using bench::RawDate;
using bench::RawExec;
using bench::RawQuery;
using com::Variant;

constexpr int kTargetAlerts = 200;

// Alert i belongs to "target" for i < 200, else to one of 5000 other users; types cycle through 1 to 28; one in
// ten has been viewed and one in seven is mail only.
void Generate() {
  const std::string numbers = bench::Numbers(bench::Size());
  const std::string gen =
      bench::Pg() ? "TIMESTAMP '2026-01-01 00:00:00' + (i % 1000) * INTERVAL '1 minute'" : "2461041.5 + (i % 1000) / 1440.0";
  const std::string act = RawDate(com::Date::FromParts(2026, 1, 1));
  RawExec("BEGIN");
  RawExec(
      "INSERT INTO ALERT (NOTIFICATIONTYPE, ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, GENERATIONDATE, "
      "ACTIVATIONDATE, STATUS, EXPIRED, RECEIVERID, SENDERID, MAILSENT, BUSINESSPARTNERID) SELECT "
      "CASE WHEN i % 7 = 0 THEN 2 ELSE 3 END, i % 28 + 1, 'H' || (i % 50000), '1', " +
      gen + ", " + act +
      ", CASE WHEN i % 7 = 0 THEN 1 WHEN i % 10 = 0 THEN 3 ELSE 2 END, 0, "
      "CASE WHEN i < " +
      std::to_string(kTargetAlerts) + " THEN 'target' ELSE 'u' || (i % 5000) END, 'buyer', 0, 42" + numbers);
  const std::string users = bench::Numbers(5000);
  for (int t = 1; t <= 28; ++t) {
    RawExec("INSERT INTO ALERTSSUBSCRIPTION (USERID, ALERTTYPE, WEBALERT, MAILALERT) VALUES ('target', " +
            std::to_string(t) + ", 1, 1)");
    if (t % 4 == 0)
      RawExec("INSERT INTO ALERTSSUBSCRIPTION (USERID, ALERTTYPE, WEBALERT, MAILALERT) SELECT 'u' || i, " +
              std::to_string(t) + ", 1, 0" + users);
  }
  RawExec("COMMIT");
}

void Setup() {
  bench::RawOpen();
  Generate();
  RawExec("ANALYZE");  // as autovacuum (PostgreSQL) or an installation (SQLite) would after a load
  // The raw statements run on a connection opened after the load, as the component's sessions are: the
  // server process that loaded the data keeps the memory it grew to, which the statements would not find.
  bench::RawOpen();
  bench::WriteConfig(bench::Config());
}

// The web list's selection as the component builds it, with the engine's own date form.
std::string WebSelection() {
  const std::string now = RawDate(com::Date::Now());
  return "SELECT ALERT.ALERTTYPE,DOCUMENTHEADERID,DOCUMENTLINEID,REVISION,GENERATIONDATE FROM ALERT,"
         "ALERTSSUBSCRIPTION WHERE ALERTSSUBSCRIPTION.USERID ='target' AND ALERT.RECEIVERID = "
         "ALERTSSUBSCRIPTION.USERID AND ALERT.ALERTTYPE = ALERTSSUBSCRIPTION.ALERTTYPE AND WEBALERT = 1 AND EXPIRED = "
         "0 "
         "AND ACTIVATIONDATE <=" +
         now + " AND (EXPIRATIONDATE >=" + now +
         " OR EXPIRATIONDATE IS NULL) AND STATUS = 2 AND (NOTIFICATIONTYPE = 1 OR NOTIFICATIONTYPE = 3) ORDER BY "
         "GENERATIONDATE DESC NULLS LAST,DOCUMENTHEADERID DESC NULLS LAST";
}

void WebAlertsCall(benchmark::State& state, const com::ObjectPtr& alert) {
  std::vector<Variant> args{Variant("target"), Variant(10)};
  Variant rs = alert->Invoke("GetWebAlertsForUser", com::DispKind::Method, args);
  if (com::GetProperty(rs.ToObject(), "RecordCount").ToLong() != 10) state.SkipWithError("not 10 rows");
}

void WebAlertsRawCall(benchmark::State& state, const std::string& sql) {
  if (RawQuery(sql, 10) != 10) state.SkipWithError("not 10 rows");
}

void BM_WebAlerts(benchmark::State& state) {
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  for (auto _ : state) WebAlertsCall(state, alert);
  state.SetLabel("component");
}

void BM_WebAlertsRaw(benchmark::State& state) {
  const std::string sql = WebSelection();
  for (auto _ : state) WebAlertsRawCall(state, sql);
  state.SetLabel("raw selection");
}

void BM_WebAlertsPaired(benchmark::State& state) {
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  const std::string sql = WebSelection();
  bench::RunPaired(
      state, [&] { WebAlertsCall(state, alert); }, [&] { WebAlertsRawCall(state, sql); });
  state.SetLabel("component and raw selection in turn");
}

Variant BookingEntry() {
  return Variant(com::SafeArray::Vector({Variant(3), Variant(13), Variant("H1"), Variant("1"),
                                         Variant(com::Date::FromParts(2026, 1, 1)), Variant(""), Variant(""),
                                         Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}));
}

void RaiseAlertsCall(const com::ObjectPtr& alert, const com::DictionaryPtr& alerts) {
  std::vector<Variant> args{Variant(alerts)};
  alert->Invoke("RaiseAlerts", com::DispKind::Method, args);
}

// The statements RaiseAlerts sends for one receiver: the subscription test and the insert.
void RaiseAlertsRawCall(benchmark::State& state) {
  const std::string select =
      "SELECT USERID,WEBALERT,MAILALERT FROM ALERTSSUBSCRIPTION WHERE (USERID='target') AND ALERTTYPE = 13 AND "
      "(WEBALERT = 1 OR MAILALERT = 1)";
  if (RawQuery(select) != 1) state.SkipWithError("no subscription");
  RawExec(
      "INSERT INTO ALERT(NOTIFICATIONTYPE,STATUS,ALERTTYPE,DOCUMENTHEADERID,DOCUMENTLINEID,ACTIVATIONDATE,"
      "EXPIRATIONDATE,SENDERID,RECEIVERID,GENERATIONDATE,EXPIRED,MAILSENT,SUBJECT,BODY,BUSINESSPARTNERID,REVISION) "
      "VALUES (3,2,13,'H1','1'," +
      RawDate(com::Date::FromParts(2026, 1, 1)) + ",NULL,'','target'," + RawDate(com::Date::Now()) +
      ",0,0,NULL,NULL,NULL,NULL)");
}

com::DictionaryPtr BookingAlerts() {
  auto alerts = com::Dictionary::New();
  alerts->Add(Variant("target"), BookingEntry());
  return alerts;
}

void BM_RaiseAlerts(benchmark::State& state) {
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  const auto alerts = BookingAlerts();
  for (auto _ : state) RaiseAlertsCall(alert, alerts);
  state.SetLabel("component");
}

void BM_RaiseAlertsRaw(benchmark::State& state) {
  for (auto _ : state) RaiseAlertsRawCall(state);
  state.SetLabel("raw statements");
}

void BM_RaiseAlertsPaired(benchmark::State& state) {
  com::ObjectPtr alert = com::CreateObject("ZeqoGeneral.Alert");
  const auto alerts = BookingAlerts();
  bench::RunPaired(
      state, [&] { RaiseAlertsCall(alert, alerts); }, [&] { RaiseAlertsRawCall(state); });
  state.SetLabel("component and raw statements in turn");
}

void Register() {
  const std::string db = std::string(bench::EngineName()) + "/" + std::to_string(bench::Size()) + " alerts";
  using Fn = void (*)(benchmark::State&);
  // The web lists first: each RaiseAlerts adds to the target's list.
  const std::pair<const char*, Fn> benches[] = {{"WebAlerts/", BM_WebAlerts},
                                                {"WebAlertsRaw/", BM_WebAlertsRaw},
                                                {"WebAlertsPaired/", BM_WebAlertsPaired},
                                                {"RaiseAlerts/", BM_RaiseAlerts},
                                                {"RaiseAlertsRaw/", BM_RaiseAlertsRaw},
                                                {"RaiseAlertsPaired/", BM_RaiseAlertsPaired}};
  for (const auto& [name, fn] : benches)
    benchmark::RegisterBenchmark((name + db).c_str(), fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::Main(argc, argv, {.name = "alert_bench", .size = "alerts", .sizes = {10000, 100000, 1000000},
                                  .leastSize = 1000, .setup = Setup, .benchmarks = Register});
}
