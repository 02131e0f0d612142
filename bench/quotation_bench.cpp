// Contracts from quotations through "ZeqoContractMTS.Contract", created by identifier as the quotation
// application does: CreateContractFromQuotation of 1000 quotation lines with 5 price tiers each into an existing
// contract, in its currency (no conversion) and in another one (every amount through "VylCommon.Currency"),
// against the raw inserts of the same rows (1000 lines, 5000 tiers) in one transaction on the engine (sqlite3,
// libpq), as text and prepared once, and the data layer's batch of the same rows. --rounds=N runs them interleaved instead, N rounds in
// one process (on a shared machine the load changes between benchmarks), and prints each one's median and the
// component's ratios to the raw inserts against the bound of 3, and to the inserts prepared once.
//   quotation_bench [--engine=sqlite|pg] [--rounds=N] [benchmark flags]      (Harness.h)
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Harness.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "support/Transaction.h"

namespace {

using bench::Exec;
using bench::RawDate;
using bench::RawExec;
using com::Variant;

constexpr int32_t kLines = 1000, kTiers = 5;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The quotation: 1000 complete lines numbered 10, 20, ..., each with 5 price tiers.
com::DictionaryPtr Quotation(const std::string& currency) {
  // Each line is one column of a 29-row matrix, the field index first and the line index second,
  // so the order of the values in f decides which field each value fills.
  com::SafeArray lines = com::SafeArray::Matrix(29, kLines);
  // Four fields for each tier row and five rows for each line, 5000 rows in all; only fields 1 to
  // 3 are written, and field 0 is left as the matrix created it.
  com::SafeArray tiers = com::SafeArray::Matrix(4, kLines * kTiers);
  for (int32_t r = 0; r < kLines; ++r) {
    // Field 1 is the quotation's line number, (r + 1) * 10, and field 2 the product, 4711 + r;
    // fields 18 and 19 are Null while field 21 is an empty Variant, so the two kinds of missing
    // value stay distinct.
    const std::vector<Variant> f = {
        Variant("100"),   Variant((r + 1) * 10), Variant(4711 + r), Variant("P-" + std::to_string(r)),
        Variant("Bolt"),  Variant(5.0),          Variant("PCS"),    Variant(com::Date::FromParts(2026, 2, 1)),
        Variant(com::Date::FromParts(2026, 3, 1)), Variant(1),      Variant(1),  Variant(0),
        Variant(12.5),    Variant(2.0),          Variant(13.0),     Variant(1.5), Variant(2.5),
        Variant(19.0),    Variant::Null(),       Variant::Null(),   Variant("remark"), Variant(),
        Variant(62.5),    Variant(7),            Variant(10),       Variant("PRJ"), Variant("ACME"),
        Variant("M-1"),   Variant("S-1")};
    for (int32_t i = 0; i < 29; ++i) lines.At(i, r) = f[i];
    for (int32_t t = 0; t < kTiers; ++t) {
      // The tiers of line r take rows r * 5 to r * 5 + 4; for example line r = 2, tier t = 3 lands
      // in row 13.
      const int32_t row = r * kTiers + t;
      // A tier refers to its line by the quotation's line number rather than by r, so r = 0 gives
      // 10, the same value as field 1 of that line.
      tiers.At(1, row) = Variant((r + 1) * 10);
      // The tier quantities are 1, 11, 21, 31 and 41, and their prices fall from 12.5 to 8.5.
      tiers.At(2, row) = Variant(double(1 + t * 10));
      tiers.At(3, row) = Variant(12.5 - t);
    }
  }
  auto d = com::Dictionary::New();
  // CONTRACTID 1 is the header that Setup inserts and that ClearLines empties.
  d->Add(Variant("CONTRACTID"), Variant(1));
  d->Add(Variant("CURRENCYCODE"), Variant(currency));
  d->Add(Variant("LINEDETAILS"), Variant(std::move(lines)));
  d->Add(Variant("PRICEBREAKUP"), Variant(std::move(tiers)));
  return d;
}

// The tiers go first, then the lines; only header 1 is touched, since every case writes only
// there.
void ClearLines() {
  Exec("DELETE FROM CONTRACTPRICE WHERE CONTRACTHEADERID = 1");
  Exec("DELETE FROM CONTRACTLINE WHERE CONTRACTHEADERID = 1");
}

// A new Contract object is created for each call, so its creation is part of what each case
// measures.
void CreateOnce(const com::DictionaryPtr& input) {
  std::vector<Variant> args{Variant(2), Variant(input), Variant()};
  com::CreateObject("ZeqoContractMTS.Contract")->Invoke("CreateContractFromQuotation", com::DispKind::Method, args);
}

// The input is built once, before the loop, and the clearing runs with timing paused, so only the
// component's call is timed.
void Create(benchmark::State& state, const std::string& currency, const char* label) {
  const com::DictionaryPtr input = Quotation(currency);
  for (auto _ : state) {
    state.PauseTiming();
    ClearLines();
    state.ResumeTiming();
    CreateOnce(input);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(label);
}

void BM_CreateFromQuotation(benchmark::State& state) { Create(state, "EUR", "component: 1000 lines, 5 tiers each"); }
void BM_CreateFromQuotationConverted(benchmark::State& state) {
  Create(state, "USD", "component: 1000 lines, 5 tiers each, converted");
}

// The same rows inserted one statement each in one transaction.
void RawOnce() {
  // These are function-local statics, so the dates are formatted on the first call only and are
  // not part of the later timed runs.
  static const std::string eff = RawDate(com::Date::FromParts(2026, 1, 1)),
                           exp = RawDate(com::Date::FromParts(2026, 12, 31));
  static const std::string b = RawDate(com::Date::FromParts(2026, 2, 1)), e = RawDate(com::Date::FromParts(2026, 3, 1));
  bench::RawBegin(true);
  // Each line insert is followed by its five tier inserts, giving 6000 statements in the one
  // transaction.
  for (int32_t r = 0; r < kLines; ++r) {
    const std::string line = std::to_string(r + 1);
    // CONTRACTLINEID is r + 1, while ORIGINDOCLINENO carries the quotation's number (r + 1) * 10
    // as quoted text; the other values are written as literals.
    RawExec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, ORIGIN, LINESTATUS, EFFECTIVEDATE, "
            "EXPIRYDATE, DISCAMOUNT, ORIGINDOCNO, ORIGINDOCLINENO, PRODID, PRODPARTNO, PRODDESC, QUANTITY, UNIT, "
            "DELBEGINDT, DELENDDT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, PRICE, DISCPERC, LANDEDCOST, "
            "HANDLNGCHG, FREIGHTCHG, TAXPERCENT, SHIPTOADDR, SHIPFMADDR, REMARK, LINEAMOUNT, LEADTIME, LOTSIZE, "
            "PROJCODE, MANUFACRER, MANPARTNO, SULRPARTNO) VALUES (1, " +
            line + ", 2, 5, " + eff + ", " + exp + ", 0, '100', " + Quoted(std::to_string((r + 1) * 10)) + ", " +
            std::to_string(4711 + r) + ", " + Quoted("P-" + std::to_string(r)) + ", 'Bolt', 5, 'PCS', " + b +
            ", " + e + ", 1, 1, 0, 12.5, 2, 13, 1.5, 2.5, 19, NULL, NULL, 'remark', 62.5, 7, 10, 'PRJ', 'ACME', "
            "'M-1', 'S-1')");
    // For example, t = 4 gives quantity 41 and price 8.5, with the price formatted by
    // com::FormatDouble.
    for (int32_t t = 0; t < kTiers; ++t)
      RawExec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) VALUES (1, " + line +
              ", " + std::to_string(1 + t * 10) + ", " + com::FormatDouble(12.5 - t) + ")");
  }
  bench::RawCommit();
}

// The same inserts prepared once (two statements), the values bound.
struct PreparedInserts {
  // Only four values vary per line: $1 the line id, $2 the quotation line number as text, $3 the
  // product and $4 the part number; the dates are formatted into the statement text once, when the
  // struct is built.
  bench::RawPrepared line{
      "INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, ORIGIN, LINESTATUS, EFFECTIVEDATE, "
      "EXPIRYDATE, DISCAMOUNT, ORIGINDOCNO, ORIGINDOCLINENO, PRODID, PRODPARTNO, PRODDESC, QUANTITY, UNIT, "
      "DELBEGINDT, DELENDDT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, PRICE, DISCPERC, LANDEDCOST, "
      "HANDLNGCHG, FREIGHTCHG, TAXPERCENT, SHIPTOADDR, SHIPFMADDR, REMARK, LINEAMOUNT, LEADTIME, LOTSIZE, "
      "PROJCODE, MANUFACRER, MANPARTNO, SULRPARTNO) VALUES (1, $1, 2, 5, " +
      RawDate(com::Date::FromParts(2026, 1, 1)) + ", " + RawDate(com::Date::FromParts(2026, 12, 31)) +
      ", 0, '100', $2, $3, $4, 'Bolt', 5, 'PCS', " + RawDate(com::Date::FromParts(2026, 2, 1)) + ", " +
      RawDate(com::Date::FromParts(2026, 3, 1)) +
      ", 1, 1, 0, 12.5, 2, 13, 1.5, 2.5, 19, NULL, NULL, 'remark', 62.5, 7, 10, 'PRJ', 'ACME', 'M-1', 'S-1')"};
  // The binds are $1 the line id, $2 the tier quantity and $3 its price, the same values RawOnce
  // writes as text.
  bench::RawPrepared tier{
      "INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) VALUES (1, $1, $2, $3)"};
};

void PreparedOnce(const PreparedInserts& p) {
  bench::RawBegin(true);
  for (int32_t r = 0; r < kLines; ++r) {
    // The line number is bound as a string, to match the quoted text that RawOnce writes; the ids
    // are bound as int64_t.
    p.line.Exec({int64_t{r + 1}, std::to_string((r + 1) * 10), int64_t{4711 + r}, "P-" + std::to_string(r)});
    for (int32_t t = 0; t < kTiers; ++t) p.tier.Exec({int64_t{r + 1}, int64_t{1 + t * 10}, 12.5 - t});
  }
  bench::RawCommit();
}

// Both statements are prepared before the loop, so preparing them is outside the timing.
void BM_RawInsertsPrepared(benchmark::State& state) {
  const PreparedInserts prepared;
  for (auto _ : state) {
    state.PauseTiming();
    ClearLines();
    state.ResumeTiming();
    PreparedOnce(prepared);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel("raw inserts of the same rows prepared once, in one transaction");
}

void BM_RawInserts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ClearLines();
    state.ResumeTiming();
    RawOnce();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel("raw inserts of the same rows in one transaction");
}

void Setup() {
  // Header 1 is in EUR, so the "EUR" quotation needs no conversion and the "USD" one does.
  Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, CURRENCYCODE, "
       "EFFECTIVEDATE, EXPIRYDATE) VALUES (1, 'Contract', 5, 42, 'buyer', 'EUR', " +
       bench::Day(2026, 1, 1) + ", " + bench::Day(2026, 12, 31) + ")");
  auto common = ado::Connection::New();
  common->Open(Variant(bench::Common()));
  // IF NOT EXISTS lets the table creation pass on a common database that already has the table.
  common->Execute("CREATE TABLE IF NOT EXISTS VYLCURRENCYRATE (CURRENCYCODE VARCHAR(10) NOT NULL, RATEDATE TIMESTAMP "
                  "NOT NULL, RATE DOUBLE PRECISION NOT NULL, PRIMARY KEY (CURRENCYCODE, RATEDATE))");
  // Each currency gets one rate on the header's effective date, and the two rates differ, so the
  // "USD" case has a rate other than the contract's to convert with.
  for (const auto& [code, rate] : std::vector<std::pair<std::string, std::string>>{{"EUR", "2.0"}, {"USD", "1.0"}})
    common->Execute("INSERT INTO VYLCURRENCYRATE (CURRENCYCODE, RATEDATE, RATE) VALUES ('" + code + "', " +
                    bench::Day(2026, 1, 1) + ", " + rate + ")");
  common->Close();
  install::Configuration config = bench::Config();
  config.parameters = {{"PLANNEDACQUISITIONCOST", "2"}, {"CENTRALFILESTORAGE", "0"}};
  // The configuration's common connection points at the database the rates were just written to.
  config.common = bench::Common();
  bench::WriteConfig(config);
  bench::RawOpen();
}

// The same rows added to recordsets of the data layer and written back in one batch each, in one transaction.
void LayerBatchOnce() {
  // Both recordsets and their batches run inside the one transaction of RunInTransaction.
  zeqo::test::RunInTransaction([] {
    auto cn = ado::Connection::New();
    cn->Open(Variant(bench::Product()));
    for (const char* t : {"CONTRACTLINE", "CONTRACTPRICE"}) {
      auto rs = ado::Recordset::New();
      rs->SetCursorLocation(ado::adUseClient);
      // "WHERE 0=1" opens an empty recordset that still has the table's columns; with a client
      // cursor and batch-optimistic locking, the added rows wait until UpdateBatch writes them.
      rs->Open(Variant(std::string("SELECT * FROM ") + t + " WHERE 0=1"), Variant(cn->Self()),
               Variant(ado::adOpenStatic), Variant(ado::adLockBatchOptimistic), Variant(ado::adCmdText));
      for (int32_t r = 0; r < kLines; ++r) {
        // In the same loop over r, the CONTRACTLINE pass adds one row per line and the
        // CONTRACTPRICE pass adds five, giving 1000 and 5000 rows as in the other cases.
        if (std::string(t) == "CONTRACTLINE") {
          rs->AddNew();
          rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(1));
          rs->SetCollect(Variant("CONTRACTLINEID"), Variant(r + 1));
          // The numeric columns all get 2, the text columns "x" and the dates a single date: the
          // values differ from the quotation's, but the row and column counts are the same.
          for (const char* c : {"ORIGIN", "LINESTATUS", "PRODID", "QUANTITY", "PRICE", "DISCPERC", "LANDEDCOST",
                                "HANDLNGCHG", "FREIGHTCHG", "TAXPERCENT", "LINEAMOUNT", "LEADTIME", "LOTSIZE",
                                "BREAKUPTYPE", "INCLPRICEBKP", "INCLDISCBKP", "DISCAMOUNT"})
            rs->SetCollect(Variant(c), Variant(2));
          for (const char* c : {"ORIGINDOCNO", "ORIGINDOCLINENO", "PRODPARTNO", "PRODDESC", "UNIT", "REMARK",
                                "PROJCODE", "MANUFACRER", "MANPARTNO", "SULRPARTNO"})
            rs->SetCollect(Variant(c), Variant("x"));
          for (const char* c : {"DELBEGINDT", "DELENDDT", "EFFECTIVEDATE", "EXPIRYDATE"})
            rs->SetCollect(Variant(c), Variant(com::Date::FromParts(2026, 2, 1)));
        } else {
          for (int32_t t2 = 0; t2 < kTiers; ++t2) {
            rs->AddNew();
            rs->SetCollect(Variant("CONTRACTHEADERID"), Variant(1));
            rs->SetCollect(Variant("CONTRACTLINEID"), Variant(r + 1));
            rs->SetCollect(Variant("QUANTITY"), Variant(double(1 + t2 * 10)));
            // Every tier here is priced at 12.5, unlike the 12.5 - t used by the raw cases.
            rs->SetCollect(Variant("PRICE"), Variant(12.5));
          }
        }
      }
      rs->UpdateBatch();
      rs->Close();
    }
    cn->Close();
  });
}

void BM_LayerBatch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ClearLines();
    state.ResumeTiming();
    LayerBatchOnce();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel("the data layer's batch of the same rows");
}

// The CPU time of the whole process in milliseconds, e.g. 2 s and 500000000 ns gives 2500 ms; it
// counts every thread of this process, but not the work of a database server running in another
// process.
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Interleaved rounds: each round runs every case once, in an order that turns with the round, so that each
// case meets the same load; the medians and ratios come from the same stretch of time.
void Interleaved(int rounds) {
  // Both quotations are built once, before the warm-up, so building them is never measured.
  const com::DictionaryPtr same = Quotation("EUR"), other = Quotation("USD");
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<double> wall, cpu;
  };
  const PreparedInserts prepared;
  // The order of these cases matters: index 0 is the base of the "x raw" column, 1 the base of the
  // prepared ratio, and 2 and 3 are the component cases compared below.
  std::vector<Case> cases{{"raw inserts", [] { RawOnce(); }, {}, {}},
                          {"raw prepared once", [&] { PreparedOnce(prepared); }, {}, {}},
                          {"component", [&] { CreateOnce(same); }, {}, {}},
                          {"component, converted", [&] { CreateOnce(other); }, {}, {}},
                          {"data layer's batch", [] { LayerBatchOnce(); }, {}, {}}};
  // The warm-up runs are not recorded, so first-use costs are kept out of the medians.
  for (auto& c : cases) {  // warm-up: pools, table descriptions, kept statements
    ClearLines();
    c.run();
  }
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < cases.size(); ++k) {
      // The order turns with the round: round r starts at case r mod 5, so round 2 runs the cases
      // 2, 3, 4, 0, 1.
      Case& c = cases[(k + static_cast<size_t>(r)) % cases.size()];
      // The clearing comes before both clock readings, so it is never counted.
      ClearLines();
      const double cpu0 = ProcessCpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      c.run();
      c.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      c.cpu.push_back(ProcessCpuMs() - cpu0);
    }
  }
  std::printf("%s, %d interleaved rounds of %d lines with %d tiers each (medians)\n", bench::EngineName(),
              rounds, kLines, kTiers);
  const double raw = bench::Median(cases[0].wall);
  for (auto& c : cases)
    std::printf("  %-22s %8.1f ms wall  %8.1f ms CPU of this process  %5.2fx raw\n", c.name, bench::Median(c.wall),
                bench::Median(c.cpu), bench::Median(c.wall) / raw);
  // Ratios are taken within each round, then their median, so that each pair of runs shares the
  // same stretch of load; this can differ from the ratio of the two medians printed above.
  for (size_t k : {size_t(2), size_t(3)}) {
    std::vector<double> ratios, prepared;
    // Every case has exactly rounds entries, since each runs once per round, so index r always
    // pairs runs from the same round.
    for (size_t r = 0; r < static_cast<size_t>(rounds); ++r) {
      ratios.push_back(cases[k].wall[r] / cases[0].wall[r]);
      prepared.push_back(cases[k].wall[r] / cases[1].wall[r]);
    }
    const double m = bench::Median(ratios);
    std::printf("  %s against raw, median of the rounds' ratios: %.2fx (bound 3x: %s); against raw prepared once: "
                "%.2fx\n",
                cases[k].name, m, m <= 3.0 ? "met" : "not met", bench::Median(prepared));
  }
}

}  // namespace

// Each benchmark has a fixed count of five iterations.
BENCHMARK(BM_LayerBatch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateFromQuotation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateFromQuotationConverted)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawInserts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawInsertsPrepared)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  // std::atoi yields 0 for a missing or non-numeric count, which leaves rounds at 0 and keeps the
  // ordinary benchmark run.
  int rounds = 0;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--rounds=", 0) == 0) rounds = std::atoi(argv[i] + 9);
  bench::Program program{.name = "quotation_bench", .setup = Setup};
  // Only a positive count sets program.run, and the lambda keeps its own copy of the count.
  if (rounds > 0) program.run = [rounds] { Interleaved(rounds); };
  return bench::Main(argc, argv, program);
}
