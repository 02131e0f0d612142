// Bookings and the ERP through the components, created by identifier as a caller would:
//   UpdateCalledValues on one line, one call after the other, against the statements of the same booking sent
//   raw through sqlite3 / libpq in one transaction;
//   ExportContractToERP and ImportActivityDetailsFromERP of contracts of 10, 100 and 1000 lines (cost per line).
//   erp_bench [--engine=sqlite|pg] [benchmark flags]      (Harness.h)
// On a shared machine compare the booking runs interleaved, by their medians (the raw run sends 7 statements,
// 9 on PostgreSQL):
//   --benchmark_filter='Booking' --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <string>
#include <vector>

#include "Harness.h"
#include "Suite/ErpSetup.h"
#include "Suite/UserSetup.h"
#include "com/Dictionary.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace {

using bench::Day;
using bench::Exec;
using bench::Numbers;
using bench::RawExec;
using com::Variant;

// Header 1: the booked line; headers 10, 100 and 1000: contracts of that many lines.
const int32_t kSizes[] = {10, 100, 1000};

// The first value of a raw query's first row, as text.
std::string RawValue(const std::string& sql) {
  const auto rows = bench::RawRows(sql);
  return rows.empty() ? std::string() : rows.front().at(0);
}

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

void Setup() {
  com::RegisterFactory("HalvexTemplate.Attribute", [] { return std::make_shared<Attribute>(); });
  const std::string& cs = bench::Product();
  suite::CreateErpSchema(cs);
  suite::CreateUserSchema(cs);
  suite::SetUser(cs, "buyer", "B-1", 1033);
  suite::SetPlant(cs, "P1", 701);
  suite::SetPlant(cs, "P2", 702);
  suite::SetBusinessPartner(cs, 42, "BP-42", 77);
  suite::SetAddressCode(cs, 77, "ADR-77");
  Header(1);
  Lines(1, 1);
  for (int32_t n : kSizes) {
    Header(n);
    Lines(n, n);
    Exported(n, n);
  }
  bench::RawOpen();
  Exec("ANALYZE");
  install::Configuration config = bench::Config();
  config.parameters = {{"PLANNEDACQUISITIONCOST", "2"}, {"DELIMETERFORPROJECTSEGMENTATION", "-"}};
  config.common = cs;
  bench::WriteConfig(config);
}

Variant Call(const char* progId, const char* member, std::vector<Variant> args) {
  return com::CreateObject(progId)->Invoke(member, com::DispKind::Method, args);
}

void BM_Booking(benchmark::State& state) {
  bench::Counted counted(state);
  for (auto _ : state)
    Call("ZeqoContractMTS.ContractLine", "UpdateCalledValues",
         {Variant(int32_t(1)), Variant(int32_t(1)), Variant("APP1"), Variant(1.0), Variant(2.5)});
  state.SetLabel("component: one booking, its own transaction");
}

// The same booking's statements in one transaction: the rows held, the result row's test and update, the line's
// totals read and written, the header's amount read and written.
void BM_BookingRaw(benchmark::State& state) {
  const std::string where = " WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = 1";
  for (auto _ : state) {
    RawExec(bench::Pg() ? "BEGIN" : "BEGIN IMMEDIATE");
    if (bench::Pg()) {
      RawValue("SELECT CONTRACTLINEID FROM CONTRACTLINE" + where + " FOR UPDATE");
      RawValue("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1 FOR UPDATE");
    }
    const std::string result = where + " AND PLANTCODE = 'RAW' AND RESULTTYPE = 2";
    if (RawValue("SELECT CONTRACTHEADERID FROM CONTRACTRESULT" + result + " LIMIT 1").empty())
      RawExec("INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, TIMESTAMP, "
              "CALLEDQUANTITY, CALLEDAMOUNT, ORDERSERIES) VALUES (1, 1, 'RAW', 2, " +
              (bench::Pg() ? Day(2026, 1, 1) : std::string("2461041.5")) + ", 1, 2.5, '')");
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

int main(int argc, char** argv) { return bench::Main(argc, argv, {.name = "erp_bench", .setup = Setup}); }
