// The contract line transactions through "ZeqoContractMTS.ContractLine", created by identifier as a page would,
// on a generated database whose background grows tenfold between runs:
//   one line's quantity change (with tiers) against the statements it needs sent through the data layer (the
//   line's select, the tier lookup, one update); every line of a header of 1000; a copy of 500 lines with tiers
//   and schedules; the activation of 500 lines against the partner's active lines.
//   line_bench --engine=sqlite|pg [--scale=N] [benchmark flags]
// On a shared machine compare the two one-line runs interleaved, by their medians:
//   --benchmark_filter='UpdateOneLine' --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
// The background is 10k x N lines of the same partner (active, one product each); PostgreSQL needs ZEQO_TEST_PG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/Lib_Schema.h"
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

bool g_pg = false;
int64_t g_scale = 1;
std::string g_dir, g_cs, g_schema;
std::shared_ptr<ado::Connection> g_cn;

// Headers: 1 (1000 lines, tiers), 2 (500 lines to copy, tiers and schedules), 3 (500 approved lines),
// 10 (the background: 10k x scale active lines), 100 on: copy targets.
constexpr int32_t kBig = 1, kCopy = 2, kApproved = 3, kBackground = 10;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "line_bench: %s\n", why.c_str());
  std::exit(2);
}

void Exec(const std::string& sql) { g_cn->Execute(sql); }

std::string Numbers(int64_t count) {
  const std::string to = std::to_string(count - 1);
  return g_pg ? " FROM generate_series(0, " + to + ") AS s(i)"
              : " FROM (WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " + to +
                    ") SELECT i FROM s) AS s";
}

std::string Day(int y, int m, int d) { return ado::FormatDateLiteral(com::Date::FromParts(y, m, d)); }

void Lines(int32_t header, int64_t count, int status, const std::string& prod, int tiers) {
  Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODID, PRICE, "
       "DISCPERC, DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, EFFECTIVEDATE, EXPIRYDATE) SELECT " +
       std::to_string(header) + ", i + 1, " + std::to_string(status) + ", 'PCS', 30, " + prod + ", 10, 0, 0, 0, " +
       std::to_string(tiers) + ", 0, 1, " + Day(2026, 1, 1) + ", " + Day(2026, 12, 31) + Numbers(count));
  if (tiers)
    for (const auto& [qty, price] : std::vector<std::pair<int, int>>{{10, 9}, {50, 8}, {100, 7}})
      Exec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT " +
           std::to_string(header) + ", i + 1, " + std::to_string(qty) + ", " + std::to_string(price) + Numbers(count));
}

void Generate() {
  for (int32_t h : {kBig, kCopy, kApproved, kBackground})
    Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID) VALUES (" +
         std::to_string(h) + ", 'Contract', " + (h == kApproved ? "20" : "25") + ", 42, 'buyer')");
  Lines(kBig, 1000, 25, "i + 1000000", 1);
  Lines(kCopy, 500, 25, "i + 2000000", 1);
  Exec("INSERT INTO CONTRACTDELSCHEDULE (CONTRACTHEADERID, CONTRACTLINEID, DELIVERYDATE, QUANTITY) SELECT 2, i + 1, " +
       Day(2026, 3, 1) + ", 5" + Numbers(500));
  // Half of the approved lines meet an active line of the background.
  Lines(kApproved, 500, 20, "CASE WHEN i % 2 = 0 THEN i + 1 ELSE i + 3000000 END", 0);
  Lines(kBackground, 10000 * g_scale, 25, "i + 1", 0);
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
          "\"TENDARAPARAMETERS\": {\"PLANNEDACQUISITIONCOST\": \"2\", \"CENTRALFILESTORAGE\": \"0\"}}}, "
          "\"VylServer\": {\"connectionStrings\": {\"Tircom\": \"" +
          cs + "\"}}}}");
}

void Setup() {
  g_dir = (fs::temp_directory_path() / ("zeqo-line-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(g_dir);
  setenv("ZEQO_REGISTRY", (g_dir + "/registry.json").c_str(), 1);
  setenv("ZEQO_CONFIG", (g_dir + "/config.json").c_str(), 1);
  for (const char* lib : {ZEQO_FRAMEWORK_LIB, ZEQO_UTILITY_LIB, ZEQO_CONTRACT_LIB, ZEQO_CONTRACTMTS_LIB,
                          ZEQO_GENERAL_LIB, ZEQO_GENERALMTS_LIB, ZEQO_SUITE_LIB})
    com::RegisterLibrary(lib);
  if (g_pg) {
    const char* pg = std::getenv("ZEQO_TEST_PG");
    if (!pg || !*pg) Die("--engine=pg needs ZEQO_TEST_PG");
    g_schema = "zlb_" + std::to_string(::getpid());
    auto admin = ado::Connection::New();
    admin->Open(Variant(std::string(pg)));
    admin->Execute("CREATE SCHEMA " + g_schema);
    admin->Close();
    g_cs = std::string(pg) + ";Schema=" + g_schema;
  } else {
    g_cs = "Provider=SQLite;Data Source=" + g_dir + "/quor.db";
  }
  g_cn = ado::Connection::New();
  g_cn->Open(Variant(g_cs));
  Lib::CreateProductSchema(g_cn);
  Generate();
  if (g_pg) Exec("ANALYZE");
  WriteConfig();
}

void Teardown() {
  if (g_pg) Exec("DROP SCHEMA " + g_schema + " CASCADE");
  g_cn->Close();
  ado::ClosePooledSessions();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

com::ObjectPtr Line() { return com::CreateObject("ZeqoContractMTS.ContractLine"); }

Variant Call(const com::ObjectPtr& o, const char* member, std::vector<Variant> args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

com::DictionaryPtr Priced(double qty) {
  auto d = com::Dictionary::New();
  d->Add(Variant("QUANTITY"), Variant(qty));
  d->Add(Variant("PRICE"), Variant(10.0));
  d->Add(Variant("DISCPERC"), Variant(0.0));
  d->Add(Variant("DISCAMOUNT"), Variant(0.0));
  d->Add(Variant("LANDEDCOST"), Variant(0.0));
  return d;
}

Variant Ids(int64_t count) {
  std::vector<Variant> v;
  for (int64_t i = 1; i <= count; ++i) v.emplace_back(static_cast<int32_t>(i));
  return Variant(com::SafeArray::Vector(std::move(v)));
}

// Statements and round trips per iteration, as the data layer counts them.
class Counted {
 public:
  explicit Counted(benchmark::State& state)
      : state_(state), statements_(ado::StatementCount()), trips_(ado::RoundTripCount()) {}
  ~Counted() {
    const double n = static_cast<double>(state_.iterations());
    if (n == 0) return;
    state_.counters["statements"] = static_cast<double>(ado::StatementCount() - statements_) / n;
    state_.counters["round_trips"] = static_cast<double>(ado::RoundTripCount() - trips_) / n;
  }

 private:
  benchmark::State& state_;
  uint64_t statements_, trips_;
};

void BM_UpdateOneLine(benchmark::State& state) {
  Counted counted(state);
  int n = 0;
  for (auto _ : state) {
    Call(Line(), "UpdateContractLine", {Variant(kBig), Variant(Priced(++n % 2 ? 60 : 30)), Variant(int32_t(7))});
  }
  state.SetLabel("component: quantity change on a line with tiers");
}

// The same work as the data layer's statements: the line, the tier lookup, the update.
void BM_UpdateOneLineRaw(benchmark::State& state) {
  Counted counted(state);
  int n = 0;
  for (auto _ : state) {
    const double qty = ++n % 2 ? 60 : 30;
    auto rs = g_cn->Execute("SELECT CONTRACTLINEID, LINEAMOUNT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, QUANTITY, "
                            "PRICE, DISCPERC, DISCAMOUNT, LANDEDCOST FROM CONTRACTLINE WHERE CONTRACTHEADERID = 1 AND "
                            "CONTRACTLINEID IN(7)");
    benchmark::DoNotOptimize(rs->FieldValue(0));
    rs->Close();
    auto tiers = g_cn->Execute("SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = 7 ORDER "
                               "BY QUANTITY DESC");
    double price = 0;
    while (!tiers->EOF_()) {
      price = tiers->FieldValue(3).ToDouble();
      if (tiers->FieldValue(2).ToDouble() <= qty) break;
      tiers->MoveNext();
    }
    tiers->Close();
    Exec("UPDATE CONTRACTLINE SET QUANTITY = " + com::FormatDouble(qty) + ", PRICE = " + com::FormatDouble(price) +
         ", LINEAMOUNT = " + com::FormatDouble(qty * price) + " WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = 7");
  }
  state.SetLabel("raw statements");
}

void BM_UpdateAllLines(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) Call(Line(), "UpdateContractLine", {Variant(kBig), Variant(Priced(++n % 2 ? 60 : 30))});
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("component: 1000 lines");
}

void BM_CopyLines(benchmark::State& state) {
  int32_t target = 100;
  for (auto _ : state) {
    state.PauseTiming();
    ++target;
    Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID) VALUES (" +
         std::to_string(target) + ", 'Copy', 5, 42, 'buyer')");
    auto defaults = com::Dictionary::New();
    defaults->Add(Variant("CONTRACTHEADERID"), Variant(target));
    defaults->Add(Variant("COPYLINEDOCS"), Variant(false));
    state.ResumeTiming();
    Call(Line(), "CopyContractLine", {Variant(kCopy), Ids(500), Variant(false), Variant(defaults)});
  }
  state.SetItemsProcessed(state.iterations() * 500);
  state.SetLabel("component: 500 lines with tiers and schedules");
}

void BM_ActivateLines(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Exec("UPDATE CONTRACTLINE SET LINESTATUS = 20 WHERE CONTRACTHEADERID = 3");
    Exec("DELETE FROM ALERT");
    state.ResumeTiming();
    Variant errors;
    Call(Line(), "ActivateContractLines", {Variant(kApproved), Ids(500), errors});
  }
  state.SetItemsProcessed(state.iterations() * 500);
  state.SetLabel("component: 500 lines, half overlapping");
}

}  // namespace

BENCHMARK(BM_UpdateOneLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateOneLineRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAllLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActivateLines)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--engine=pg") g_pg = true;
    else if (a == "--engine=sqlite") g_pg = false;
    else if (a.rfind("--scale=", 0) == 0) g_scale = std::stoll(a.substr(8));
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
