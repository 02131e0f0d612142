// Bookings and the ERP through the components, created by identifier as a caller would:
//   UpdateCalledValues on one line, one call after the other, against the statements of the same booking sent
//   raw through sqlite3 / libpq in one transaction;
//   ExportContractToERP and ImportActivityDetailsFromERP of contracts of 10, 100 and 1000 lines (cost per line).
//   erp_bench --engine=sqlite|pg [benchmark flags]        PostgreSQL needs ZEQO_TEST_PG.
// On a shared machine compare the booking runs interleaved, by their medians (the raw run sends 7 statements,
// 9 on PostgreSQL):
//   --benchmark_filter='Booking' --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/Lib_Schema.h"
#include "Suite/ErpSetup.h"
#include "Suite/UserSetup.h"
#include "VylenorFramework/Setup.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using com::Variant;
namespace fs = std::filesystem;

bool g_pg = false;
std::string g_dir, g_cs, g_schema, g_sqliteFile;
std::shared_ptr<ado::Connection> g_cn;
sqlite3* g_sqlite = nullptr;
PGconn* g_pgconn = nullptr;

// Header 1: the booked line; headers 10, 100 and 1000: contracts of that many lines.
const int32_t kSizes[] = {10, 100, 1000};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "erp_bench: %s\n", why.c_str());
  std::exit(2);
}

void Exec(const std::string& sql) { g_cn->Execute(sql); }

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

// The first value of a raw query's first row, as text.
std::string RawValue(const std::string& sql) {
  std::string v;
  if (g_pg) {
    PGresult* r = PQexec(g_pgconn, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(std::string("PostgreSQL: ") + PQresultErrorMessage(r));
    if (PQntuples(r) > 0) v = PQgetvalue(r, 0, 0);
    PQclear(r);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_sqlite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(g_sqlite));
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  return v;
}

std::string Numbers(int64_t count) {
  const std::string to = std::to_string(count - 1);
  return g_pg ? " FROM generate_series(0, " + to + ") AS s(i)"
              : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " + to +
                    ") SELECT i FROM s) AS s";
}

std::string Day(int y, int m, int d) { return ado::FormatDateLiteral(com::Date::FromParts(y, m, d)); }

void Header(int32_t id) {
  Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, SUPPLIERID, "
       "CURRENCYCODE, CONTRACTOFFICE, DELIVERYSCHEDULE, VALUECONTROL, MAXAMOUNT, EXPORTED) VALUES (" +
       std::to_string(id) + ", 'Contract', 25, 42, 'buyer', 's1', 'EUR', 'OFF', 0, 1, 1000000000, 0)");
}

void Lines(int32_t header, int64_t count) {
  Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODPARTNO, PRICE, "
       "DISCPERC, DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, VALUECONTROL, MAXQUANTITY, "
       "MAXAMOUNT, EFFECTIVEDATE, EXPIRYDATE) SELECT " +
       std::to_string(header) + ", i + 1, 25, 'PCS', 30, 'PRJ-' || (i + 1), 10, 0, 0, 0, 1, 0, 1, 1, 1000000000, " +
       "1000000000, " + Day(2026, 1, 1) + ", " + Day(2026, 12, 31) + Numbers(count));
  Exec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT " +
       std::to_string(header) + ", i + 1, 10, 9" + Numbers(count));
}

// The rows an export to P2 (link 702) leaves, and the ERP's figures for them, for the import.
void Exported(int32_t header, int64_t count) {
  Exec("INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, ORDERSERIES, TIMESTAMP, "
       "RESULTDOCNO, RESULTLINENO) SELECT " +
       std::to_string(header) + ", i + 1, 'P2', 1, 'OS', " + Day(2026, 2, 1) + ", 'SO" + std::to_string(header) +
       "', '' || ((i + 1) * 10)" + Numbers(count));
  Exec("INSERT INTO HALVEXERPACTIVITY (KNXID, DOCUMENTNO, LINENUMBER, CALLEDAMOUNT, CALLEDQUANTITY, INVOICEDAMOUNT, "
       "INVOICEDQUANTITY) SELECT 702, 'SO" + std::to_string(header) + "', '' || ((i + 1) * 10), 100, 10, 40, 4" +
       Numbers(count));
}

// The attribute component the export creates once; its lines carry no user data, so it is never asked.
class Attribute final : public com::Object {
 public:
  const char* ClassName() const override { return "HalvexTemplate.Attribute"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<Attribute>().Build();
    return &t;
  }
};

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
  for (char ch : g_cs) {
    if (ch == '"' || ch == '\\') cs += '\\';
    cs += ch;
  }
  vylenor::WriteConfiguration(
      g_dir + "/config.json",
      "{\"installDirectory\": \"" + g_dir + "\", \"logFile\": \"" + g_dir +
          "/log/zeqo.log\", \"applications\": {\"Fenwa\": {\"connectionStrings\": {\"Maldra\": \"" + cs +
          "\"}, \"sections\": {\"CONNECTIONS\": {\"MaldraConnection_CommandTimeout\": 120, "
          "\"MaldraConnection_ConnectionTimeout\": 15, \"MaldraConnection_CursorLocation\": 2}, "
          "\"TENDARAPARAMETERS\": {\"PLANNEDACQUISITIONCOST\": \"2\", \"DELIMETERFORPROJECTSEGMENTATION\": \"-\"}}}, "
          "\"VylServer\": {\"connectionStrings\": {\"Tircom\": \"" +
          cs + "\"}}}}");
}

void Setup() {
  g_dir = (fs::temp_directory_path() / ("zeqo-erp-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(g_dir);
  setenv("ZEQO_REGISTRY", (g_dir + "/registry.json").c_str(), 1);
  setenv("ZEQO_CONFIG", (g_dir + "/config.json").c_str(), 1);
  for (const char* lib : {ZEQO_FRAMEWORK_LIB, ZEQO_UTILITY_LIB, ZEQO_CONTRACT_LIB, ZEQO_CONTRACTMTS_LIB,
                          ZEQO_GENERAL_LIB, ZEQO_GENERALMTS_LIB, ZEQO_SUITE_LIB})
    com::RegisterLibrary(lib);
  com::RegisterFactory("HalvexTemplate.Attribute", [] { return std::make_shared<Attribute>(); });
  if (g_pg) {
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_schema = "zeb_" + std::to_string(::getpid());
    g_cs = std::string(pg) + ";Schema=" + g_schema;
    const std::string conninfo = "host=" + Value(pg, "Host") + " port=" + Value(pg, "Port") +
                                 " dbname=" + Value(pg, "Database") + " user=" + Value(pg, "User ID") +
                                 " password=" + Value(pg, "Password") + " options='-c search_path=" + g_schema + "'";
    g_pgconn = PQconnectdb(conninfo.c_str());
    if (PQstatus(g_pgconn) != CONNECTION_OK) Die(std::string("PostgreSQL: ") + PQerrorMessage(g_pgconn));
    RawExec("SET client_min_messages = warning");
    RawExec("CREATE SCHEMA " + g_schema);
  } else {
    g_sqliteFile = g_dir + "/quor.db";
    g_cs = "Provider=SQLite;Data Source=" + g_sqliteFile;
  }
  g_cn = ado::Connection::New();
  g_cn->Open(Variant(g_cs));
  Lib::CreateProductSchema(g_cn);
  suite::CreateErpSchema(g_cs);
  suite::CreateUserSchema(g_cs);
  suite::SetUser(g_cs, "buyer", "B-1", 1033);
  suite::SetPlant(g_cs, "P1", 701);
  suite::SetPlant(g_cs, "P2", 702);
  suite::SetBusinessPartner(g_cs, 42, "BP-42", 77);
  suite::SetAddressCode(g_cs, 77, "ADR-77");
  Header(1);
  Lines(1, 1);
  for (int32_t n : kSizes) {
    Header(n);
    Lines(n, n);
    Exported(n, n);
  }
  if (!g_pg && sqlite3_open(g_sqliteFile.c_str(), &g_sqlite) != SQLITE_OK) Die("cannot open the SQLite file");
  if (!g_pg) RawExec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=60000");
  Exec("ANALYZE");
  WriteConfig();
}

void Teardown() {
  if (g_pg) Exec("DROP SCHEMA " + g_schema + " CASCADE");
  g_cn->Close();
  ado::ClosePooledSessions();
  if (g_sqlite) sqlite3_close(g_sqlite);
  if (g_pgconn) PQfinish(g_pgconn);
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

Variant Call(const char* progId, const char* member, std::vector<Variant> args) {
  return com::CreateObject(progId)->Invoke(member, com::DispKind::Method, args);
}

void BM_Booking(benchmark::State& state) {
  const uint64_t statements = ado::StatementCount(), trips = ado::RoundTripCount();
  for (auto _ : state)
    Call("ZeqoContractMTS.ContractLine", "UpdateCalledValues",
         {Variant(int32_t(1)), Variant(int32_t(1)), Variant("APP1"), Variant(1.0), Variant(2.5)});
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["statements"] = static_cast<double>(ado::StatementCount() - statements) / n;
    state.counters["round_trips"] = static_cast<double>(ado::RoundTripCount() - trips) / n;
  }
  state.SetLabel("component: one booking, its own transaction");
}

// The same booking's statements in one transaction: the rows held, the result row's test and update, the line's
// totals read and written, the header's amount read and written.
void BM_BookingRaw(benchmark::State& state) {
  const std::string where = " WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = 1";
  for (auto _ : state) {
    RawExec(g_pg ? "BEGIN" : "BEGIN IMMEDIATE");
    if (g_pg) {
      RawValue("SELECT CONTRACTLINEID FROM CONTRACTLINE" + where + " FOR UPDATE");
      RawValue("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1 FOR UPDATE");
    }
    const std::string result = where + " AND PLANTCODE = 'RAW' AND RESULTTYPE = 2";
    if (RawValue("SELECT CONTRACTHEADERID FROM CONTRACTRESULT" + result + " LIMIT 1").empty())
      RawExec("INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, TIMESTAMP, "
              "CALLEDQUANTITY, CALLEDAMOUNT, ORDERSERIES) VALUES (1, 1, 'RAW', 2, " +
              (g_pg ? Day(2026, 1, 1) : std::string("2461041.5")) + ", 1, 2.5, '')");
    else
      RawExec("UPDATE CONTRACTRESULT SET CALLEDQUANTITY = " +
              std::to_string(std::stod(RawValue("SELECT CALLEDQUANTITY FROM CONTRACTRESULT" + result)) + 1) +
              ", CALLEDAMOUNT = CALLEDAMOUNT + 2.5" + result);
    const double q = std::stod("0" + RawValue("SELECT CALLEDQUANTITY FROM CONTRACTLINE" + where));
    RawExec("UPDATE CONTRACTLINE SET CALLEDQUANTITY = " + std::to_string(q + 1) +
            ", CALLEDAMOUNT = COALESCE(CALLEDAMOUNT, 0) + 2.5" + where);
    const double a = std::stod("0" + RawValue("SELECT CALLEDAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1"));
    RawExec("UPDATE CONTRACTHEADER SET CALLEDAMOUNT = " + std::to_string(a + 2.5) + " WHERE CONTRACTHEADERID = 1");
    RawExec("COMMIT");
  }
  state.SetLabel("raw statements, one transaction");
}

void BM_Export(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Exec("DELETE FROM CONTRACTRESULT WHERE CONTRACTHEADERID = " + std::to_string(n) + " AND PLANTCODE = 'P1'");
    Exec("DELETE FROM HALVEXERPDOCUMENT");
    auto input = com::Dictionary::New();
    input->Add(Variant("CONTRACTHEADERID"), Variant(n));
    input->Add(Variant("PLANTCODE"), Variant("P1"));
    input->Add(Variant("ORDERSERIES"), Variant("OS"));
    input->Add(Variant("TITLE"), Variant("T"));
    input->Add(Variant("ORDERTYPE"), Variant("NB"));
    state.ResumeTiming();
    Call("ZeqoContractMTS.Contract", "ExportContractToERP", {Variant(input), Variant(com::Dictionary::New())});
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("component: lines of one contract");
}

void BM_Import(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state)
    Call("ZeqoContractMTS.ContractLine", "ImportActivityDetailsFromERP",
         {Variant(n), Variant("P2"), Variant(com::Dictionary::New())});
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("component: lines of one contract");
}

}  // namespace

BENCHMARK(BM_Booking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BookingRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Export)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Import)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--engine=pg") g_pg = true;
    else if (a == "--engine=sqlite") g_pg = false;
    else rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  Teardown();
  benchmark::Shutdown();
  return 0;
}
