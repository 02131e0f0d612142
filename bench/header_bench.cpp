// The contract header transactions through "ZeqoContractMTS.Contract", created by identifier as a page would,
// on a generated database whose background grows tenfold between runs:
//   the approval of 100 headers of 10 lines in one call (each the last approval of its routing), the deletion of
//   100 draft headers of 10 lines in one call, the copy of a contract of 500 lines with tiers and schedules, and
//   the activation of an approved contract of 100 lines whose products no line of the partner's background has;
//   each also against its own statements captured and replayed raw (...Replayed, Harness.h).
//   header_bench [--engine=sqlite|pg] [--scale=N] [--common=own] [benchmark flags]      (Harness.h; scale 1)
// --common=own: the workflow's routings in a common database of their own (SQLite: a second file, PostgreSQL: a
// second schema), so that an approval or a deletion commits two databases.
// The background is 1000 x N active headers of 10 lines each, with a routing each.
#include <string>
#include <vector>

#include "Harness.h"
#include "Suite/WorkflowSetup.h"
#include "ado/Connection.h"
#include "com/Dictionary.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using bench::Day;
using bench::Exec;
using bench::Numbers;
using bench::RawExec;
using com::Variant;

std::shared_ptr<ado::Connection> g_cc;

// The workflow's database: the product's unless --common=own.
const std::string& Routings() { return bench::OwnCommon() ? bench::Common() : bench::Product(); }
void ExecCommon(const std::string& sql) { g_cc->Execute(sql); }

// Headers 1 to 100: under approval; 500: the contract to copy; 600: the contract to activate; 1000 on: the
// background; 100000 on: drafts to delete, 200000 on: copies.
constexpr int32_t kCopy = 500, kActivate = 600, kBackground = 1000;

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
  // Approved lines of products 5000001 on, each its own: the overlap test finds no active line of theirs.
  Headers(kActivate, 1, 20, 0);
  Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODID, PRICE, "
       "DISCPERC, DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, LINEAMOUNT, EFFECTIVEDATE, "
       "EXPIRYDATE) SELECT " + std::to_string(kActivate) + ", i + 1, 20, 'PCS', 30, i + 5000001, 10, 0, 0, 0, 0, 0, 1, "
       "300, " + Day(2026, 1, 1) + ", " + Day(2026, 12, 31) + Numbers(100));
  Headers(kBackground, 1000 * bench::Size(), 25, 10);
}

void Setup() {
  bench::RawOpen();
  g_cc = ado::Connection::New();
  g_cc->Open(Variant(Routings()));
  suite::CreateWorkflowSchema(Routings());
  Generate();
  if (bench::Pg()) {
    // The generated keys of new headers continue after the ones written here.
    Exec("SELECT setval(pg_get_serial_sequence('contractheader', 'contractheaderid'), "
         "(SELECT MAX(CONTRACTHEADERID) FROM CONTRACTHEADER))");
    Exec("ANALYZE");
  }
  install::Configuration config = bench::Config();
  config.parameters = {{"PLANNEDACQUISITIONCOST", "2"}, {"CENTRALFILESTORAGE", "0"}};
  config.common = Routings();
  bench::WriteConfig(config);
}

void Teardown() { g_cc->Close(); }

com::ObjectPtr Header() { return com::CreateObject("ZeqoContractMTS.Contract"); }

Variant Call(const com::ObjectPtr& o, const char* member, std::vector<Variant>& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

Variant Ids(int64_t first, int64_t count) {
  std::vector<Variant> v;
  for (int64_t i = 0; i < count; ++i) v.emplace_back(static_cast<int32_t>(first + i));
  return Variant(com::SafeArray::Vector(std::move(v)));
}

void ResetApproval() {
  Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 10 WHERE CONTRACTHEADERID <= 100");
  Exec("UPDATE CONTRACTLINE SET LINESTATUS = 10 WHERE CONTRACTHEADERID <= 100");
  ExecCommon("UPDATE HALVEXWFROUTING SET STATUS = 0 WHERE DOCUMENTID <= 100");
}

void Approve() {
  std::vector<Variant> args{Ids(1, 100), Variant("anna"), Variant(false), Variant()};
  Call(Header(), "ApproveContract", args);
}

void BM_ApproveHundredHeaders(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ResetApproval();
    state.ResumeTiming();
    Approve();
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetLabel("component: 100 headers of 10 lines, last approval");
}

// The set-based floors below write what the component writes in a few statements over all rows at once; with
// --common=own the routings are in another database than the raw connection's, and the floor is left out.
void BM_ApproveHundredHeadersReplayed(benchmark::State& state) {
  bench::RunReplayed(
      state, ResetApproval, Approve, {}, {},
      bench::OwnCommon() ? std::function<void()>() : [] {
        RawExec("UPDATE HALVEXWFROUTING SET STATUS = 1 WHERE DOCUMENTTYPE = 2 AND DOCUMENTID <= 100 AND STATUS = 0 "
                "AND USERID = 'anna'");
        RawExec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 20 WHERE CONTRACTHEADERID <= 100 AND HEADERSTATUS <> 20");
        RawExec("UPDATE CONTRACTLINE SET LINESTATUS = 20 WHERE CONTRACTHEADERID <= 100 AND LINESTATUS <> 20");
      },
      {"SELECT CONTRACTHEADERID, HEADERSTATUS FROM CONTRACTHEADER WHERE CONTRACTHEADERID <= 100 ORDER BY 1",
       "SELECT CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS FROM CONTRACTLINE WHERE CONTRACTHEADERID <= 100 ORDER BY 1, "
       "2",
       "SELECT DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS FROM HALVEXWFROUTING WHERE DOCUMENTID <= 100 ORDER "
       "BY 1, 2, 3"});
  state.SetLabel("component, its statements raw as text and prepared once, three UPDATEs, in turn");
}

void DeleteHeaders(int64_t first) {
  std::vector<Variant> args{Ids(first, 100), Variant()};
  Call(Header(), "DeleteHeader", args);
}

void BM_DeleteHundredHeaders(benchmark::State& state) {
  int64_t first = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    first += 100;
    Headers(first, 100, 5, 10);
    state.ResumeTiming();
    DeleteHeaders(first);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.SetLabel("component: 100 draft headers of 10 lines with routings");
}

// The same 100 drafts written again before each run (every run deletes them).
void BM_DeleteHundredHeadersReplayed(benchmark::State& state) {
  constexpr int64_t kFirst = 150000;
  bench::RunReplayed(
      state,
      [] {
        Exec("DELETE FROM CONTRACTLINE WHERE CONTRACTHEADERID >= " + std::to_string(kFirst));
        Exec("DELETE FROM CONTRACTHEADER WHERE CONTRACTHEADERID >= " + std::to_string(kFirst));
        ExecCommon("DELETE FROM HALVEXWFROUTING WHERE DOCUMENTID >= " + std::to_string(kFirst));
        Headers(kFirst, 100, 5, 10);
      },
      [] { DeleteHeaders(kFirst); }, {}, {},
      bench::OwnCommon() ? std::function<void()>() : [] {
        // No alert or attachment names them.
        const std::string range = " BETWEEN " + std::to_string(kFirst) + " AND " + std::to_string(kFirst + 99);
        for (const char* t : {"CONTRACTUSERDATA", "CONTRACTRESULT", "CONTRACTPRICE", "CONTRACTDISCOUNT",
                              "CONTRACTDELSCHEDULE", "CONTRACTLINE", "CONTRACTHEADER"})
          RawExec(std::string("DELETE FROM ") + t + " WHERE CONTRACTHEADERID" + range);
        RawExec("DELETE FROM HALVEXWFROUTING WHERE DOCUMENTTYPE = 2 AND DOCUMENTID" + range);
      },
      {"SELECT COUNT(*) FROM CONTRACTHEADER WHERE CONTRACTHEADERID >= " + std::to_string(kFirst),
       "SELECT COUNT(*) FROM CONTRACTLINE WHERE CONTRACTHEADERID >= " + std::to_string(kFirst),
       "SELECT COUNT(*) FROM HALVEXWFROUTING WHERE DOCUMENTID >= " + std::to_string(kFirst)});
  state.SetLabel("component, its statements raw as text and prepared once, one DELETE a table, in turn");
}

void CopyContract() {
  auto values = com::Dictionary::New();
  values->Add(Variant("TITLE"), Variant("Copy"));
  values->Add(Variant("EFFECTIVEDATE"), Variant(com::Date::FromParts(2027, 1, 1)));
  std::vector<Variant> args{Variant(kCopy), Variant(values)};
  Call(Header(), "CopyContract", args);
}

void BM_CopyContract(benchmark::State& state) {
  for (auto _ : state) CopyContract();
  state.SetItemsProcessed(state.iterations() * 500);
  state.SetLabel("component: 500 lines with tiers and schedules");
}

// Each run's copy removed before the next, so that every run writes the same new header.
void BM_CopyContractReplayed(benchmark::State& state) {
  const std::string last = bench::RawRows("SELECT MAX(CONTRACTHEADERID) FROM CONTRACTHEADER").at(0).at(0);
  bench::RunReplayed(
      state,
      [&] {
        for (const char* t : {"CONTRACTPRICE", "CONTRACTDELSCHEDULE", "CONTRACTLINE", "CONTRACTHEADER"})
          Exec(std::string("DELETE FROM ") + t + " WHERE CONTRACTHEADERID > " + last);
      },
      CopyContract, {}, {},
      [] {
        RawExec(bench::CopyRows("CONTRACTHEADER", "CONTRACTHEADERID = " + std::to_string(kCopy),
                                {{"TITLE", "'Copy'"},
                                 {"HEADERSTATUS", "5"},
                                 {"CREATIONDATE", bench::RawDate(com::Date::Today())},
                                 {"EFFECTIVEDATE", bench::RawDate(com::Date::FromParts(2027, 1, 1))}},
                                {"CONTRACTHEADERID", "ORIGINDOCNUM", "CALLEDAMOUNT", "INVOICEDAMOUNT", "EXPORTED"}));
        bench::CopyLines(kCopy, "(SELECT MAX(CONTRACTHEADERID) FROM CONTRACTHEADER)",
                         bench::RawDate(com::Date::FromParts(2027, 1, 1)));
      },
      [&] {
        std::vector<std::string> checks = bench::CopyChecks(" > " + last);
        std::string header;
        for (const auto& c : bench::Columns("CONTRACTHEADER"))
          if (c != "CONTRACTHEADERID") header += (header.empty() ? "" : ", ") + c;
        checks.push_back("SELECT " + header + " FROM CONTRACTHEADER WHERE CONTRACTHEADERID > " + last);
        return checks;
      }());
  state.SetLabel("component, its statements raw as text and prepared once, four INSERT ... SELECT, in turn");
}

void ResetActivation() {
  const std::string h = std::to_string(kActivate);
  Exec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 20 WHERE CONTRACTHEADERID = " + h);
  Exec("UPDATE CONTRACTLINE SET LINESTATUS = 20 WHERE CONTRACTHEADERID = " + h);
  Exec("DELETE FROM ALERT WHERE DOCUMENTHEADERID = '" + h + "'");
}

void ActivateContract() {
  std::vector<Variant> args{Variant(kActivate), Variant()};
  Call(Header(), "ActivateContract", args);
}

void BM_ActivateContractReplayed(benchmark::State& state) {
  const std::string h = std::to_string(kActivate);
  bench::RunReplayed(
      state, ResetActivation, ActivateContract, {}, {},
      [&] {
        RawExec(bench::ActivateLines(kActivate, 42));
        RawExec("UPDATE CONTRACTHEADER SET HEADERSTATUS = 25 WHERE CONTRACTHEADERID = " + h + " AND HEADERSTATUS <> 25");
      },
      {"SELECT CONTRACTLINEID, LINESTATUS FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + h + " ORDER BY 1",
       "SELECT HEADERSTATUS FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + h,
       "SELECT COUNT(*) FROM ALERT WHERE DOCUMENTHEADERID = '" + h + "'"});
  state.SetLabel("component (100 lines), its statements raw as text and prepared once, two UPDATEs, in turn");
}

}  // namespace

BENCHMARK(BM_ApproveHundredHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteHundredHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyContract)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ApproveHundredHeadersReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteHundredHeadersReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyContractReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActivateContractReplayed)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  return bench::Main(argc, argv,
                     {.name = "header_bench", .size = "scale", .sizes = {1}, .setup = Setup, .teardown = Teardown});
}
