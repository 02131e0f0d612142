// The contract line transactions through "ZeqoContractMTS.ContractLine", created by identifier as a page would,
// on a generated database whose background grows tenfold between runs:
//   one line's quantity change (with tiers) against the statements it needs sent through the data layer (the
//   line's select, the tier lookup, one update); every line of a header of 1000; a copy of 500 lines with tiers
//   and schedules; the activation of 500 lines against the partner's active lines.
//   line_bench [--engine=sqlite|pg] [--scale=N] [benchmark flags]      (Harness.h; scale 1 by default)
// On a shared machine compare the two one-line runs interleaved, by their medians:
//   --benchmark_filter='UpdateOneLine' --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
// The background is 10k x N lines of the same partner (active, one product each).
#include <string>
#include <vector>

#include "Harness.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using bench::Day;
using bench::Exec;
using bench::Numbers;
using com::Variant;

// Headers: 1 (1000 lines, tiers), 2 (500 lines to copy, tiers and schedules), 3 (500 approved lines),
// 10 (the background: 10k x scale active lines), 100 on: copy targets.
constexpr int32_t kBig = 1, kCopy = 2, kApproved = 3, kBackground = 10;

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
  Lines(kBackground, 10000 * bench::Size(), 25, "i + 1", 0);
}

void Setup() {
  Generate();
  if (bench::Pg()) Exec("ANALYZE");
  install::Configuration config = bench::Config();
  config.parameters = {{"PLANNEDACQUISITIONCOST", "2"}, {"CENTRALFILESTORAGE", "0"}};
  config.common = bench::Product();
  bench::WriteConfig(config);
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

void BM_UpdateOneLine(benchmark::State& state) {
  bench::Counted counted(state);
  int n = 0;
  for (auto _ : state) {
    Call(Line(), "UpdateContractLine", {Variant(kBig), Variant(Priced(++n % 2 ? 60 : 30)), Variant(int32_t(7))});
  }
  state.SetLabel("component: quantity change on a line with tiers");
}

// The same work as the data layer's statements: the line, the tier lookup, the update.
void BM_UpdateOneLineRaw(benchmark::State& state) {
  bench::Counted counted(state);
  int n = 0;
  for (auto _ : state) {
    const double qty = ++n % 2 ? 60 : 30;
    auto rs = bench::Layer()->Execute("SELECT CONTRACTLINEID, LINEAMOUNT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, QUANTITY, "
                            "PRICE, DISCPERC, DISCAMOUNT, LANDEDCOST FROM CONTRACTLINE WHERE CONTRACTHEADERID = 1 AND "
                            "CONTRACTLINEID IN(7)");
    benchmark::DoNotOptimize(rs->FieldValue(0));
    rs->Close();
    auto tiers = bench::Layer()->Execute("SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = 7 ORDER "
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
  // The targets go on across repetitions: each run of the benchmark adds headers of its own.
  static int32_t target = 100;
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
  return bench::Main(argc, argv, {.name = "line_bench", .size = "scale", .sizes = {1}, .setup = Setup});
}
