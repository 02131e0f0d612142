// The contract header transactions through "ZeqoContractMTS.Contract", created by identifier as a page would,
// on a generated database whose background grows tenfold between runs:
//   the approval of 100 headers of 10 lines in one call (each the last approval of its routing), the deletion of
//   100 draft headers of 10 lines in one call, and the copy of a contract of 500 lines with tiers and schedules.
//   header_bench --engine=sqlite|pg [--scale=N] [--common=own] [benchmark flags]
// --common=own: the workflow's routings in a common database of their own (SQLite: a second file, PostgreSQL: a
// second schema), so that an approval or a deletion commits two databases.
// The background is 1000 x N active headers of 10 lines each, with a routing each; PostgreSQL needs ZEQO_TEST_PG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/Lib_Schema.h"
#include "Suite/WorkflowSetup.h"
#include "VylenorFramework/Setup.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using com::Variant;
namespace fs = std::filesystem;

bool g_pg = false, g_ownCommon = false;
int64_t g_scale = 1;
std::string g_dir, g_cs, g_schema, g_common;
std::shared_ptr<ado::Connection> g_cn, g_cc;

// Headers 1 to 100: under approval; 500: the contract to copy; 1000 on: the background; 100000 on: drafts to
// delete, 200000 on: copies.
constexpr int32_t kCopy = 500, kBackground = 1000;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "header_bench: %s\n", why.c_str());
  std::exit(2);
}

void Exec(const std::string& sql) { g_cn->Execute(sql); }
void ExecCommon(const std::string& sql) { g_cc->Execute(sql); }

std::string Numbers(int64_t count) {
  const std::string to = std::to_string(count - 1);
  return g_pg ? " FROM generate_series(0, " + to + ") AS s(i)"
              : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " + to +
                    ") SELECT i FROM s) AS s";
}

std::string Day(int y, int m, int d) { return ado::FormatDateLiteral(com::Date::FromParts(y, m, d)); }

// count headers from first, each with lines lines of the status, and one routing step of "anna" (waiting).
void Headers(int64_t first, int64_t count, int status, int lines) {
  const std::string f = std::to_string(first);
  Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, CATEGORYID, "
       "CURRENCYCODE, ORIGIN) SELECT " + f + " + i, 'Contract', " + std::to_string(status) +
       ", 42, 'buyer', 7, 'EUR', 1" + Numbers(count));
  for (int l = 1; l <= lines; ++l)
    Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRICE, DISCPERC, "
         "DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, LINEAMOUNT, EFFECTIVEDATE, EXPIRYDATE) "
         "SELECT " + f + " + i, " + std::to_string(l) + ", " + std::to_string(status) +
         ", 'PCS', 30, 10, 0, 0, 0, 0, 0, 1, 300, " + Day(2026, 1, 1) + ", " + Day(2026, 12, 31) + Numbers(count));
  ExecCommon("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) SELECT 2, " + f +
       " + i, 1, 'anna', 0" + Numbers(count));
}

void Generate() {
  Headers(1, 100, 10, 10);
  Headers(kCopy, 1, 25, 0);
  Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRICE, DISCPERC, "
       "DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, LINEAMOUNT, EFFECTIVEDATE, EXPIRYDATE) SELECT " +
       std::to_string(kCopy) + ", i + 1, 25, 'PCS', 30, 10, 0, 0, 0, 1, 0, 1, 300, " + Day(2026, 1, 1) + ", " +
       Day(2026, 12, 31) + Numbers(500));
  for (const auto& [qty, price] : std::vector<std::pair<int, int>>{{10, 9}, {50, 8}})
    Exec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT " +
         std::to_string(kCopy) + ", i + 1, " + std::to_string(qty) + ", " + std::to_string(price) + Numbers(500));
  Exec("INSERT INTO CONTRACTDELSCHEDULE (CONTRACTHEADERID, CONTRACTLINEID, DELIVERYDATE, QUANTITY) SELECT " +
       std::to_string(kCopy) + ", i + 1, " + Day(2026, 3, 1) + ", 5" + Numbers(500));
  Headers(kBackground, 1000 * g_scale, 25, 10);
}

std::string JsonText(const std::string& text) {
  std::string cs;
  for (char ch : text) {
    if (ch == '"' || ch == '\\') cs += '\\';
    cs += ch;
  }
  return cs;
}

void WriteConfig() {
  const std::string cs = JsonText(g_cs);
  vylenor::WriteConfiguration(
      g_dir + "/config.json",
      "{\"installDirectory\": \"" + g_dir + "\", \"logFile\": \"" + g_dir +
          "/log/zeqo.log\", \"applications\": {\"Fenwa\": {\"connectionStrings\": {\"Maldra\": \"" + cs +
          "\"}, \"sections\": {\"CONNECTIONS\": {\"MaldraConnection_CommandTimeout\": 120, "
          "\"MaldraConnection_ConnectionTimeout\": 15, \"MaldraConnection_CursorLocation\": 2}, "
          "\"TENDARAPARAMETERS\": {\"PLANNEDACQUISITIONCOST\": \"2\", \"CENTRALFILESTORAGE\": \"0\"}}}, "
          "\"VylServer\": {\"connectionStrings\": {\"Tircom\": \"" +
          JsonText(g_common) + "\"}}}}");
}

void Setup() {
  g_dir = (fs::temp_directory_path() / ("zeqo-header-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(g_dir);
  setenv("ZEQO_REGISTRY", (g_dir + "/registry.json").c_str(), 1);
  setenv("ZEQO_CONFIG", (g_dir + "/config.json").c_str(), 1);
  for (const char* lib : {ZEQO_FRAMEWORK_LIB, ZEQO_UTILITY_LIB, ZEQO_CONTRACT_LIB, ZEQO_CONTRACTMTS_LIB,
                          ZEQO_GENERAL_LIB, ZEQO_GENERALMTS_LIB, ZEQO_SUITE_LIB})
    com::RegisterLibrary(lib);
  if (g_pg) {
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_schema = "zhb_" + std::to_string(::getpid());
    auto admin = ado::Connection::New();
    admin->Open(Variant(std::string(pg)));
    admin->Execute("CREATE SCHEMA " + g_schema);
    if (g_ownCommon) admin->Execute("CREATE SCHEMA " + g_schema + "_c");
    admin->Close();
    g_cs = std::string(pg) + ";Schema=" + g_schema;
    g_common = g_ownCommon ? g_cs + "_c" : g_cs;
  } else {
    g_cs = "Provider=SQLite;Data Source=" + g_dir + "/quor.db";
    g_common = g_ownCommon ? "Provider=SQLite;Data Source=" + g_dir + "/common.db" : g_cs;
  }
  g_cn = ado::Connection::New();
  g_cn->Open(Variant(g_cs));
  g_cc = ado::Connection::New();
  g_cc->Open(Variant(g_common));
  Lib::CreateProductSchema(g_cn);
  suite::CreateWorkflowSchema(g_common);
  Generate();
  if (g_pg) {
    // The generated keys of new headers continue after the ones written here.
    Exec("SELECT setval(pg_get_serial_sequence('contractheader', 'contractheaderid'), "
         "(SELECT MAX(CONTRACTHEADERID) FROM CONTRACTHEADER))");
    Exec("ANALYZE");
  }
  WriteConfig();
}

void Teardown() {
  if (g_pg && g_ownCommon) Exec("DROP SCHEMA " + g_schema + "_c CASCADE");
  if (g_pg) Exec("DROP SCHEMA " + g_schema + " CASCADE");
  g_cc->Close();
  g_cn->Close();
  ado::ClosePooledSessions();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

com::ObjectPtr Header() { return com::CreateObject("ZeqoContractMTS.Contract"); }

Variant Call(const com::ObjectPtr& o, const char* member, std::vector<Variant>& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

Variant Ids(int64_t first, int64_t count) {
  std::vector<Variant> v;
  for (int64_t i = 0; i < count; ++i) v.emplace_back(static_cast<int32_t>(first + i));
  return Variant(com::SafeArray::Vector(std::move(v)));
}

void BM_ApproveHundredHeaders(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 10 WHERE CONTRACTHEADERID <= 100");
    Exec("UPDATE CONTRACTLINE SET LINESTATUS = 10 WHERE CONTRACTHEADERID <= 100");
    ExecCommon("UPDATE HALVEXWFROUTING SET STATUS = 0 WHERE DOCUMENTID <= 100");
    state.ResumeTiming();
    std::vector<Variant> args{Ids(1, 100), Variant("anna"), Variant(false), Variant()};
    Call(Header(), "ApproveContract", args);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetLabel("component: 100 headers of 10 lines, last approval");
}

void BM_DeleteHundredHeaders(benchmark::State& state) {
  int64_t first = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    first += 100;
    Headers(first, 100, 5, 10);
    state.ResumeTiming();
    std::vector<Variant> args{Ids(first, 100), Variant()};
    Call(Header(), "DeleteHeader", args);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetLabel("component: 100 draft headers of 10 lines with routings");
}

void BM_CopyContract(benchmark::State& state) {
  for (auto _ : state) {
    auto values = com::Dictionary::New();
    values->Add(Variant("TITLE"), Variant("Copy"));
    values->Add(Variant("EFFECTIVEDATE"), Variant(com::Date::FromParts(2027, 1, 1)));
    std::vector<Variant> args{Variant(kCopy), Variant(values)};
    Call(Header(), "CopyContract", args);
  }
  state.SetItemsProcessed(state.iterations() * 500);
  state.SetLabel("component: 500 lines with tiers and schedules");
}

}  // namespace

BENCHMARK(BM_ApproveHundredHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteHundredHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyContract)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--engine=pg") g_pg = true;
    else if (a == "--engine=sqlite") g_pg = false;
    else if (a.rfind("--scale=", 0) == 0) g_scale = std::stoll(a.substr(8));
    else if (a == "--common=own") g_ownCommon = true;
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
