// The alert class through "ZeqoGeneral.Alert", created by identifier and called by member name as a page or
// the contract classes call it, against the statements it sends run raw on the engine (sqlite3, libpq):
//   - GetWebAlertsForUser of one user (200 alerts, 28 subscriptions) among 10k, 100k and 1M alerts of 5000
//     other users, 10 records;
//   - RaiseAlerts of one receiver (the booking path's alert): the subscription test and one insert;
//   - each of the two again with the component call and its raw statements in turn ("...Paired"), whose ratio
//     is the one to read on a machine whose round trip drifts.
//
// Without --engine/--alerts the program runs itself once per database (a process each, as the libraries
// keep their connection settings per thread): SQLite always, PostgreSQL when ZEQO_TEST_PG names a server.
//   alert_bench [--engine=sqlite|pg --alerts=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/Lib_Schema.h"
#include "Paired.h"
#include "VylenorFramework/Setup.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

extern char** environ;

namespace {

using com::Variant;
namespace fs = std::filesystem;

bool g_pg = false;
int64_t g_alerts = 0;
std::string g_dir, g_sqliteFile, g_layerCs, g_schema, g_pgConninfo;
sqlite3* g_sqlite = nullptr;
PGconn* g_pgconn = nullptr;

constexpr int kTargetAlerts = 200;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "alert_bench: %s\n", why.c_str());
  std::exit(2);
}

void RawExec(const std::string& sql) {
  if (g_pg) {
    PGresult* r = PQexec(g_pgconn, sql.c_str());
    const auto st = PQresultStatus(r);
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Die("PostgreSQL: " + err);
  } else {
    char* err = nullptr;
    if (sqlite3_exec(g_sqlite, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string e = err ? err : "?";
      sqlite3_free(err);
      Die("SQLite: " + e);
    }
  }
}

// Reads at most maxRows rows of a raw query (0: all), as a recordset with a maximum record count does.
int64_t RawQuery(const std::string& sql, int64_t maxRows = 0) {
  int64_t rows = 0;
  if (g_pg) {
    PGresult* r = PQexec(g_pgconn, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(std::string("PostgreSQL: ") + PQresultErrorMessage(r));
    for (int i = 0; i < PQntuples(r) && (maxRows == 0 || rows < maxRows); ++i, ++rows)
      for (int f = 0; f < PQnfields(r); ++f) benchmark::DoNotOptimize(PQgetvalue(r, i, f));
    PQclear(r);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_sqlite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(g_sqlite));
    while ((maxRows == 0 || rows < maxRows) && sqlite3_step(st) == SQLITE_ROW) {
      for (int f = 0; f < sqlite3_column_count(st); ++f) benchmark::DoNotOptimize(sqlite3_column_value(st, f));
      ++rows;
    }
    sqlite3_finalize(st);
  }
  return rows;
}

// A date as each engine stores it: a Julian day number on SQLite, a timestamp on PostgreSQL.
std::string DateLiteral(com::Date d) {
  if (g_pg) return ado::FormatDateLiteral(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10f", std::round((d.value + 2415018.5) * 86400.0) / 86400.0);
  return buf;
}

// Alert i belongs to "target" for i < 200, else to one of 5000 other users; types cycle through 1 to 28; one in
// ten has been viewed and one in seven is mail only.
void Generate() {
  const std::string to = std::to_string(g_alerts - 1);
  const std::string numbers = g_pg
                                  ? " FROM generate_series(0, " + to + ") AS s(i)"
                                  : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                                        to + ") SELECT i FROM s) AS s";
  const std::string gen =
      g_pg ? "TIMESTAMP '2026-01-01 00:00:00' + (i % 1000) * INTERVAL '1 minute'" : "2461041.5 + (i % 1000) / 1440.0";
  const std::string act = DateLiteral(com::Date::FromParts(2026, 1, 1));
  RawExec("BEGIN");
  RawExec(
      "INSERT INTO ALERT (NOTIFICATIONTYPE, ALERTTYPE, DOCUMENTHEADERID, DOCUMENTLINEID, GENERATIONDATE, "
      "ACTIVATIONDATE, STATUS, EXPIRED, RECEIVERID, SENDERID, MAILSENT, BUSINESSPARTNERID) SELECT "
      "CASE WHEN i % 7 = 0 THEN 2 ELSE 3 END, i % 28 + 1, 'H' || (i % 50000), '1', " +
      gen + ", " + act +
      ", CASE WHEN i % 7 = 0 THEN 1 WHEN i % 10 = 0 THEN 3 ELSE 2 END, 0, "
      "CASE WHEN i < " +
      std::to_string(kTargetAlerts) + " THEN 'target' ELSE 'u' || (i % 5000) END, 'buyer', 0, 42" + numbers);
  const std::string users = g_pg ? " FROM generate_series(0, 4999) AS s(i)"
                                 : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < "
                                   "4999) SELECT i FROM s) AS s";
  for (int t = 1; t <= 28; ++t) {
    RawExec("INSERT INTO ALERTSSUBSCRIPTION (USERID, ALERTTYPE, WEBALERT, MAILALERT) VALUES ('target', " +
            std::to_string(t) + ", 1, 1)");
    if (t % 4 == 0)
      RawExec("INSERT INTO ALERTSSUBSCRIPTION (USERID, ALERTTYPE, WEBALERT, MAILALERT) SELECT 'u' || i, " +
              std::to_string(t) + ", 1, 0" + users);
  }
  RawExec("COMMIT");
}

std::string Value(const std::string& cs, const std::string& key) {
  size_t p = 0;
  while (p < cs.size()) {
    size_t e = cs.find(';', p);
    if (e == std::string::npos) e = cs.size();
    std::string pair = cs.substr(p, e - p);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    p = e + 1;
  }
  return {};
}

void WriteConfig() {
  std::string cs;
  for (char ch : g_layerCs) {
    if (ch == '"' || ch == '\\') cs += '\\';
    cs += ch;
  }
  vylenor::WriteConfiguration(g_dir + "/config.json",
                              "{\"installDirectory\": \"" + g_dir + "\", \"logFile\": \"" + g_dir +
                                  "/log/zeqo.log\", \"applications\": {\"Fenwa\": {\"connectionStrings\": "
                                  "{\"Maldra\": \"" +
                                  cs +
                                  "\"}, \"sections\": {\"CONNECTIONS\": {\"MaldraConnection_CommandTimeout\": 120, "
                                  "\"MaldraConnection_ConnectionTimeout\": 15, "
                                  "\"MaldraConnection_CursorLocation\": 2}}}}}");
}

void Setup() {
  g_dir = (fs::temp_directory_path() / ("zeqo-alert-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(g_dir);
  setenv("ZEQO_REGISTRY", (g_dir + "/registry.json").c_str(), 1);
  setenv("ZEQO_CONFIG", (g_dir + "/config.json").c_str(), 1);
  for (const char* lib : {ZEQO_FRAMEWORK_LIB, ZEQO_UTILITY_LIB, ZEQO_GENERAL_LIB}) com::RegisterLibrary(lib);
  if (g_pg) {
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_schema = "zab_" + std::to_string(::getpid());
    g_layerCs = std::string(pg) + ";Schema=" + g_schema;
    g_pgConninfo = "host=" + Value(pg, "Host") + " port=" + Value(pg, "Port") +
                                 " dbname=" + Value(pg, "Database") + " user=" + Value(pg, "User ID") +
                                 " password=" + Value(pg, "Password") + " options='-c search_path=" + g_schema + "'";
    g_pgconn = PQconnectdb(g_pgConninfo.c_str());
    if (PQstatus(g_pgconn) != CONNECTION_OK) Die(std::string("PostgreSQL: ") + PQerrorMessage(g_pgconn));
    RawExec("SET client_min_messages = warning");
    RawExec("CREATE SCHEMA " + g_schema);
  } else {
    g_sqliteFile = g_dir + "/quor.db";
    g_layerCs = "Provider=SQLite;Data Source=" + g_sqliteFile;
  }
  {
    auto cn = ado::Connection::New();
    cn->Open(Variant(g_layerCs));
    Lib::CreateProductSchema(cn);
    cn->Close();
  }
  if (!g_pg && sqlite3_open(g_sqliteFile.c_str(), &g_sqlite) != SQLITE_OK) Die("cannot open the SQLite file");
  // The raw connection writes with the journal settings the SQLite provider uses.
  if (!g_pg) RawExec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
  Generate();
  RawExec("ANALYZE");  // as autovacuum (PostgreSQL) or an installation (SQLite) would after a load
  if (g_pg) {
    // The raw statements run on a connection opened after the load, as the component's sessions are: the
    // server process that loaded the data keeps the memory it grew to, which the statements would not find.
    PQfinish(g_pgconn);
    g_pgconn = PQconnectdb(g_pgConninfo.c_str());
    if (PQstatus(g_pgconn) != CONNECTION_OK) Die(std::string("PostgreSQL: ") + PQerrorMessage(g_pgconn));
  }
  WriteConfig();
}

void Teardown() {
  ado::ClosePooledSessions();
  if (g_sqlite) sqlite3_close(g_sqlite);
  if (g_pgconn) {
    RawExec("DROP SCHEMA " + g_schema + " CASCADE");
    PQfinish(g_pgconn);
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

// The web list's selection as the component builds it, with the engine's own date form.
std::string WebSelection() {
  const std::string now = DateLiteral(com::Date::Now());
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
      DateLiteral(com::Date::FromParts(2026, 1, 1)) + ",NULL,'','target'," + DateLiteral(com::Date::Now()) +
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
  const std::string db = std::string(g_pg ? "PostgreSQL" : "SQLite") + "/" + std::to_string(g_alerts) + " alerts";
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

// One child process per database.
int RunAll(int argc, char** argv) {
  std::vector<std::string> engines{"sqlite"};
  const char* pg = std::getenv("ZEQO_TEST_PG");
  if (pg && *pg) engines.push_back("pg");
  int rc = 0;
  for (const auto& engine : engines)
    for (const char* alerts : {"10000", "100000", "1000000"}) {
      std::vector<std::string> args{argv[0], "--engine=" + engine, std::string("--alerts=") + alerts};
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      std::vector<char*> cargs;
      for (auto& a : args) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      pid_t pid;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, cargs.data(), environ) != 0) return 2;
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  std::string engine;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--engine=", 0) == 0) engine = a.substr(9);
    else if (a.rfind("--alerts=", 0) == 0) g_alerts = std::stoll(a.substr(9));
    else rest.push_back(argv[i]);
  }
  if (engine.empty()) return RunAll(argc, argv);
  if ((engine != "sqlite" && engine != "pg") || g_alerts < 1000)
    Die("use --engine=sqlite|pg and --alerts=N (N >= 1000)");
  g_pg = engine == "pg";
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  Setup();
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Teardown();
  return 0;
}
