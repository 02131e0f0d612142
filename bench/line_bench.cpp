// The contract line transactions through "ZeqoContractMTS.ContractLine", created by identifier as a page would,
// on a generated database whose background grows tenfold between runs:
//   one line's quantity change (with tiers), the line changing from call to call, against the statements it
//   needs (the line's select, the tier lookup, one update) on the raw connection in one transaction, as text and
//   prepared once (...Paired), and against its own statements captured and replayed (...Replayed); every line
//   of a header of 1000; a copy of 500 lines with tiers and schedules; the activation of 500 lines against the
//   partner's active lines, each also against its own statements replayed.
//   line_bench [--engine=sqlite|pg] [--scale=N] [benchmark flags]      (Harness.h; scale 1 by default)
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
  bench::RawOpen();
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

// The lines of header 1 are taken in turn, the component's from 1 to 500, the raw sides' from 501 to 1000, each
// pass changing the quantity to the other of 60 and 30.
struct Turn {
  int32_t line;
  double qty;
};
Turn TurnAt(int64_t k, int32_t first) { return {static_cast<int32_t>(first + k % 500), (k / 500) % 2 ? 30.0 : 60.0}; }
Turn NextTurn(int64_t& n, int32_t first) { return TurnAt(n++, first); }

void UpdateOneLineCall(const Turn& t) {
  Call(Line(), "UpdateContractLine", {Variant(kBig), Variant(Priced(t.qty)), Variant(t.line)});
}

// The line's select, its tier lookup and the update, on the raw connection in one transaction: as text, or
// prepared once with the values bound.
const char* kLineSelect =
    "SELECT CONTRACTLINEID, LINEAMOUNT, BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, QUANTITY, PRICE, DISCPERC, "
    "DISCAMOUNT, LANDEDCOST FROM CONTRACTLINE WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID IN(";
const char* kTierSelect = "SELECT * FROM CONTRACTPRICE WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = ";
const char* kTierOrder = " ORDER BY QUANTITY DESC";

// The tier price for the quantity, from the tiers read in descending order of quantity.
double TierPrice(const std::vector<std::vector<std::string>>& tiers, double qty) {
  double price = 0;
  for (const auto& row : tiers) {
    price = std::stod(row.at(3));
    if (std::stod(row.at(2)) <= qty) break;
  }
  return price;
}

std::string UpdateText(const Turn& t, double price) {
  return "UPDATE CONTRACTLINE SET QUANTITY = " + com::FormatDouble(t.qty) + ", PRICE = " + com::FormatDouble(price) +
         ", LINEAMOUNT = " + com::FormatDouble(t.qty * price) + " WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = " +
         std::to_string(t.line);
}

void UpdateOneLineRawCall(const Turn& t) {
  const std::string line = std::to_string(t.line);
  bench::RawBegin(true);
  bench::RawQuery(kLineSelect + line + ")");
  const double price = TierPrice(bench::RawRows(kTierSelect + line + kTierOrder), t.qty);
  bench::RawExec(UpdateText(t, price));
  bench::RawCommit();
}

struct PreparedUpdate {
  bench::RawPrepared line{std::string(kLineSelect) + "$1)"};
  bench::RawPrepared tiers{std::string(kTierSelect) + "$1" + kTierOrder};
  bench::RawPrepared update{
      "UPDATE CONTRACTLINE SET QUANTITY = $1, PRICE = $2, LINEAMOUNT = $3 WHERE CONTRACTHEADERID = 1 AND "
      "CONTRACTLINEID = $4"};
};

void UpdateOneLinePreparedCall(const PreparedUpdate& p, const Turn& t) {
  bench::RawBegin(true);
  p.line.Query({int64_t{t.line}});
  const double price = TierPrice(p.tiers.All({int64_t{t.line}}), t.qty);
  p.update.Exec({t.qty, price, t.qty * price, int64_t{t.line}});
  bench::RawCommit();
}

void BM_UpdateOneLine(benchmark::State& state) {
  bench::Counted counted(state);
  int64_t n = 0;
  for (auto _ : state) UpdateOneLineCall(NextTurn(n, 1));
  state.SetLabel("component: quantity change on a line with tiers");
}

void BM_UpdateOneLineRaw(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) UpdateOneLineRawCall(NextTurn(n, 501));
  state.SetLabel("raw text: the line, its tiers, the update, one transaction");
}

void BM_UpdateOneLinePaired(benchmark::State& state) {
  const PreparedUpdate prepared;
  int64_t c = 0, r = 0, p = 0;
  bench::RunPaired(
      state, [&] { UpdateOneLineCall(NextTurn(c, 1)); }, [&] { UpdateOneLineRawCall(NextTurn(r, 501)); },
      [&] { UpdateOneLinePreparedCall(prepared, NextTurn(p, 501)); });
  state.SetLabel("component, raw text and raw prepared in turn");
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

// One line's update against its own statements replayed raw, the line changing from call to call (lines 1 to
// 500 again, each set back to its generated quantity before its calls).
void BM_UpdateOneLineReplayed(benchmark::State& state) {
  Turn t{};
  bench::RunReplayed(
      state,
      [&] {
        Exec("UPDATE CONTRACTLINE SET QUANTITY = 30, PRICE = 10, LINEAMOUNT = 300 WHERE CONTRACTHEADERID = 1 AND "
             "CONTRACTLINEID = " + std::to_string(t.line));
      },
      [&] { Call(Line(), "UpdateContractLine", {Variant(kBig), Variant(Priced(60)), Variant(t.line)}); }, {},
      [&](int64_t i) { t = TurnAt(i, 1); });
  state.SetLabel("component, its statements raw as text and prepared once, in turn");
}

// The bulk operations against their own statements replayed raw (Harness.h, RunReplayed), each from the same
// starting state.
// Each also against the set-based floor: the same rows written by a few statements over all lines at once.
void BM_UpdateAllLinesReplayed(benchmark::State& state) {
  // The price of the tier the new quantity reaches.
  const std::string tier =
      "(SELECT P.PRICE FROM CONTRACTPRICE P WHERE P.CONTRACTHEADERID = CONTRACTLINE.CONTRACTHEADERID AND "
      "P.CONTRACTLINEID = CONTRACTLINE.CONTRACTLINEID AND P.QUANTITY <= 60 ORDER BY P.QUANTITY DESC LIMIT 1)";
  bench::RunReplayed(
      state,
      {.reset = [] { Exec("UPDATE CONTRACTLINE SET QUANTITY = 30, PRICE = 10, LINEAMOUNT = 300 WHERE CONTRACTHEADERID = 1"); },
       .component = [] { Call(Line(), "UpdateContractLine", {Variant(kBig), Variant(Priced(60))}); },
       .floor =
           [&] {
             bench::RawExec("UPDATE CONTRACTLINE SET QUANTITY = 60.0, PRICE = " + tier + ", LINEAMOUNT = 60.0 * " +
                            tier + " WHERE CONTRACTHEADERID = 1");
           },
       .checks = {"SELECT CONTRACTLINEID, QUANTITY, PRICE, DISCPERC, DISCAMOUNT, LANDEDCOST, LINEAMOUNT FROM "
                  "CONTRACTLINE WHERE CONTRACTHEADERID = 1 ORDER BY CONTRACTLINEID"}});
  state.SetLabel("component (1000 lines), its statements raw as text and prepared once, one UPDATE, in turn");
}

void BM_CopyLinesReplayed(benchmark::State& state) {
  constexpr int32_t kTarget = 99;
  Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID) VALUES (99, "
       "'Copy', 5, 42, 'buyer')");
  auto defaults = com::Dictionary::New();
  defaults->Add(Variant("CONTRACTHEADERID"), Variant(kTarget));
  defaults->Add(Variant("COPYLINEDOCS"), Variant(false));
  bench::RunReplayed(
      state,
      [] {
        for (const char* t : {"CONTRACTPRICE", "CONTRACTDELSCHEDULE", "CONTRACTLINE"})
          Exec(std::string("DELETE FROM ") + t + " WHERE CONTRACTHEADERID = 99");
      },
      [&] { Call(Line(), "CopyContractLine", {Variant(kCopy), Ids(500), Variant(false), Variant(defaults)}); }, {},
      {}, [] { bench::CopyLines(kCopy, "99", "NULL"); }, bench::CopyChecks(" = 99"));
  Exec("DELETE FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 99");
  state.SetLabel("component (500 lines), its statements raw as text and prepared once, three INSERT ... SELECT, "
                 "in turn");
}

void BM_ActivateLinesReplayed(benchmark::State& state) {
  bench::RunReplayed(
      state,
      [] {
        Exec("UPDATE CONTRACTLINE SET LINESTATUS = 20 WHERE CONTRACTHEADERID = 3");
        Exec("DELETE FROM ALERT");
      },
      [] {
        Variant errors;
        Call(Line(), "ActivateContractLines", {Variant(kApproved), Ids(500), errors});
      },
      {}, {},
      [] {
        // The buyer's subscriptions (none here: no alert for the overlapping lines), then the lines.
        bench::RawQuery("SELECT USERID, WEBALERT, MAILALERT FROM ALERTSSUBSCRIPTION WHERE USERID = 'buyer'");
        bench::RawExec(bench::ActivateLines(kApproved, 42));
      },
      {"SELECT CONTRACTLINEID, LINESTATUS FROM CONTRACTLINE WHERE CONTRACTHEADERID = 3 ORDER BY CONTRACTLINEID",
       "SELECT COUNT(*) FROM ALERT"});
  state.SetLabel("component (500 lines), its statements raw as text and prepared once, one UPDATE, in turn");
}

}  // namespace

BENCHMARK(BM_UpdateOneLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateOneLineRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateOneLinePaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAllLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActivateLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateOneLineReplayed)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_UpdateAllLinesReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyLinesReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActivateLinesReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  return bench::Main(argc, argv, {.name = "line_bench", .size = "scale", .sizes = {1}, .setup = Setup});
}
