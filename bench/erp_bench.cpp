// Bookings and the ERP through the components, created by identifier as a caller would:
//   UpdateCalledValues on one line, the line changing from call to call, against the statements of the same
//   booking sent raw through sqlite3 / libpq in one transaction, as text and prepared once (BookingPaired), and
//   against its own statements captured and replayed (BookingReplayed);
//   ExportContractToERP and ImportActivityDetailsFromERP of contracts of 10, 100 and 1000 lines (cost per line),
//   also against their own statements replayed.
//   erp_bench [--engine=sqlite|pg] [benchmark flags]      (Harness.h)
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

// Header 1: the booked lines; headers 10, 100 and 1000: contracts of that many lines.
const int32_t kSizes[] = {10, 100, 1000};
constexpr int32_t kBooked = 200;

// The first value of a raw query's first row, as text.
std::string RawValue(const std::string& sql) {
  // An empty string stands for "no row"; callers test it with empty() or prepend "0" before
  // std::stod, so a missing or NULL-free empty value reads as 0.
  const auto rows = bench::RawRows(sql);
  return rows.empty() ? std::string() : rows.front().at(0);
}

// Partner 42 is the one Setup registers with address 77, and EXPORTED starts at 0 so the export
// treats the header as not yet sent.
void Header(int32_t id) {
  Exec("INSERT INTO CONTRACTHEADER (CONTRACTHEADERID, TITLE, HEADERSTATUS, BUSINESSPARTNERID, BUYERID, SUPPLIERID, "
       "CURRENCYCODE, CONTRACTOFFICE, DELIVERYSCHEDULE, VALUECONTROL, MAXAMOUNT, EXPORTED) VALUES (" +
       std::to_string(id) + ", 'Contract', 25, 42, 'buyer', 's1', 'EUR', 'OFF', 0, 1, 1000000000, 0)");
}

// Line ids are i + 1 for each i that Numbers(count) supplies, each with product 'PRJ-<id>', valid
// over the whole of 2026 and with maxima high enough that no booking reaches them.
void Lines(int32_t header, int64_t count) {
  Exec("INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, QUANTITY, PRODPARTNO, PRICE, "
       "DISCPERC, DISCAMOUNT, LANDEDCOST, INCLPRICEBKP, INCLDISCBKP, BREAKUPTYPE, VALUECONTROL, MAXQUANTITY, "
       "MAXAMOUNT, EFFECTIVEDATE, EXPIRYDATE) SELECT " +
       std::to_string(header) + ", i + 1, 25, 'PCS', 30, 'PRJ-' || (i + 1), 10, 0, 0, 0, 1, 0, 1, 1, 1000000000, " +
       "1000000000, " + Day(2026, 1, 1) + ", " + Day(2026, 12, 31) + Numbers(count));
  // One price tier per line, quantity 10 at price 9, keyed the same way as the lines above.
  Exec("INSERT INTO CONTRACTPRICE (CONTRACTHEADERID, CONTRACTLINEID, QUANTITY, PRICE) SELECT " +
       std::to_string(header) + ", i + 1, 10, 9" + Numbers(count));
}

// The rows an export to P2 (link 702) leaves, and the ERP's figures for them, for the import.
void Exported(int32_t header, int64_t count) {
  Exec("INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, ORDERSERIES, TIMESTAMP, "
       "RESULTDOCNO, RESULTLINENO) SELECT " +
       std::to_string(header) + ", i + 1, 'P2', 1, 'OS', " + Day(2026, 2, 1) + ", 'SO" + std::to_string(header) +
       "', '' || ((i + 1) * 10)" + Numbers(count));
  // KNXID 702 is the link Setup gives plant P2, and the document and line number repeat those of
  // the result rows, so the import finds one activity per line: 100 and 10 called, 40 and 4
  // invoiced.
  Exec("INSERT INTO HALVEXERPACTIVITY (KNXID, DOCUMENTNO, LINENUMBER, CALLEDAMOUNT, CALLEDQUANTITY, INVOICEDAMOUNT, "
       "INVOICEDQUANTITY) SELECT 702, 'SO" + std::to_string(header) + "', '' || ((i + 1) * 10), 100, 10, 40, 4" +
       Numbers(count));
}

// The attribute component the export creates once; its lines carry no user data, so it is never asked.
class Attribute final : public com::Object {
 public:
  // The name must equal the identifier registered in Setup, since CreateObject finds the factory
  // by it.
  const char* ClassName() const override { return "HalvexTemplate.Attribute"; }
  const com::DispatchTable* Dispatch() const override {
    // Built once on first use and shared by every instance; it lists no members, so any Invoke on
    // it has nothing to find.
    static const com::DispatchTable t = com::DispatchBuilder<Attribute>().Build();
    return &t;
  }
};

void Setup() {
  // Registered before any call, so the export can create the attribute component by identifier.
  com::RegisterFactory("HalvexTemplate.Attribute", [] { return std::make_shared<Attribute>(); });
  const std::string& cs = bench::Product();
  // The ERP and user schemas go into the product database, the same one config.common names below.
  suite::CreateErpSchema(cs);
  suite::CreateUserSchema(cs);
  suite::SetUser(cs, "buyer", "B-1", 1033);
  suite::SetPlant(cs, "P1", 701);
  // P2's 702 is the KNXID Exported writes; P1 (701) is the plant the export targets.
  suite::SetPlant(cs, "P2", 702);
  suite::SetBusinessPartner(cs, 42, "BP-42", 77);
  suite::SetAddressCode(cs, 77, "ADR-77");
  Header(1);
  Lines(1, kBooked);
  // Each size n is both the header id and its line count, so headers 10, 100 and 1000 hold 10, 100
  // and 1000 lines with their exported rows and activities.
  for (int32_t n : kSizes) {
    Header(n);
    Lines(n, n);
    Exported(n, n);
  }
  // The raw connection opens only after the data is written, and ANALYZE then gives the planner
  // statistics for all of it.
  bench::RawOpen();
  Exec("ANALYZE");
  install::Configuration config = bench::Config();
  // The configuration is written last, after the schema and data it points at exist.
  config.parameters = {{"PLANNEDACQUISITIONCOST", "2"}, {"DELIMETERFORPROJECTSEGMENTATION", "-"}};
  config.common = cs;
  bench::WriteConfig(config);
}

// A new object is created for every call, so each timing includes its creation and any state it
// holds starts afresh.
Variant Call(const char* progId, const char* member, std::vector<Variant> args) {
  return com::CreateObject(progId)->Invoke(member, com::DispKind::Method, args);
}

// Header 1 has 200 lines: the component books lines 1 to 100 in turn, the raw sides lines 101 to 200.
int32_t LineAt(int64_t k, int32_t first) { return static_cast<int32_t>(first + k % 100); }
// Post-increments the caller's counter, so each side walks its own lines in turn.
int32_t NextLine(int64_t& n, int32_t first) { return LineAt(n++, first); }

// Header 1 at plant 'APP1'; the last two arguments are the 1 and 2.5 that the raw sides add to the
// quantity and the amount.
void BookingCall(int32_t line) {
  Call("ZeqoContractMTS.ContractLine", "UpdateCalledValues",
       {Variant(int32_t(1)), Variant(line), Variant("APP1"), Variant(1.0), Variant(2.5)});
}

void BM_Booking(benchmark::State& state) {
  bench::Counted counted(state);
  int64_t n = 0;
  for (auto _ : state) BookingCall(NextLine(n, 1));
  state.SetLabel("component: one booking, its own transaction");
}

// The same booking's statements in one transaction: the rows held, the result row's test and update, the line's
// totals read and written, the header's amount read and written.
std::string RawResultDate() { return bench::Pg() ? Day(2026, 1, 1) : std::string("2461041.5"); }

// The result row, the line's totals and the header's amount change in this order inside one
// transaction, as a booking does.
void BookingRawCall(int32_t l) {
  const std::string where = " WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = " + std::to_string(l);
  bench::RawBegin(true);
  // Only PostgreSQL takes row locks with FOR UPDATE; SQLite has no such clause, so the locks are
  // skipped there.
  if (bench::Pg()) {
    RawValue("SELECT CONTRACTLINEID FROM CONTRACTLINE" + where + " FOR UPDATE");
    RawValue("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1 FOR UPDATE");
  }
  const std::string result = where + " AND PLANTCODE = 'RAW' AND RESULTTYPE = 2";
  // No 'RAW' result yet: insert it with quantity 1 and amount 2.5; otherwise read its quantity,
  // add 1 in C++ and add the amount in SQL.
  if (RawValue("SELECT CONTRACTHEADERID FROM CONTRACTRESULT" + result + " LIMIT 1").empty())
    RawExec("INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, TIMESTAMP, "
            "CALLEDQUANTITY, CALLEDAMOUNT, ORDERSERIES) VALUES (1, " + std::to_string(l) + ", 'RAW', 2, " +
            RawResultDate() + ", 1, 2.5, '')");
  else
    RawExec("UPDATE CONTRACTRESULT SET CALLEDQUANTITY = " +
            std::to_string(std::stod(RawValue("SELECT CALLEDQUANTITY FROM CONTRACTRESULT" + result)) + 1) +
            ", CALLEDAMOUNT = CALLEDAMOUNT + 2.5" + result);
  // Prepending "0" turns an empty value into 0 and "3" into "03", i.e. 3; std::to_string then
  // writes q + 1 with six decimals, e.g. "4.000000".
  const double q = std::stod("0" + RawValue("SELECT CALLEDQUANTITY FROM CONTRACTLINE" + where));
  RawExec("UPDATE CONTRACTLINE SET CALLEDQUANTITY = " + std::to_string(q + 1) +
          ", CALLEDAMOUNT = COALESCE(CALLEDAMOUNT, 0) + 2.5" + where);
  // The header's amount is read and rewritten the same way, so every booking of any line adds 2.5
  // to header 1.
  const double a = std::stod("0" + RawValue("SELECT CALLEDAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1"));
  RawExec("UPDATE CONTRACTHEADER SET CALLEDAMOUNT = " + std::to_string(a + 2.5) + " WHERE CONTRACTHEADERID = 1");
  bench::RawCommit();
}

// The same statements prepared once, the line, the quantities and amounts bound.
struct PreparedBooking {
  using P = bench::RawPrepared;
  // $1 is always the line; the updates bind the new quantity as $2.
  static std::string Where() { return " WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = $1"; }
  static std::string Result() { return Where() + " AND PLANTCODE = 'RAW' AND RESULTTYPE = 2"; }
  // The lock statements are prepared on SQLite too, without FOR UPDATE, but BookingPreparedCall
  // runs them only on PostgreSQL.
  P lockLine{"SELECT CONTRACTLINEID FROM CONTRACTLINE" + Where() + (bench::Pg() ? " FOR UPDATE" : "")};
  P lockHeader{std::string("SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1") +
               (bench::Pg() ? " FOR UPDATE" : "")};
  P findResult{"SELECT CONTRACTHEADERID FROM CONTRACTRESULT" + Result() + " LIMIT 1"};
  // Only the line is bound; the date, quantity 1 and amount 2.5 are fixed in the text as on the
  // text side.
  P insertResult{"INSERT INTO CONTRACTRESULT (CONTRACTHEADERID, CONTRACTLINEID, PLANTCODE, RESULTTYPE, TIMESTAMP, "
                 "CALLEDQUANTITY, CALLEDAMOUNT, ORDERSERIES) VALUES (1, $1, 'RAW', 2, " + RawResultDate() +
                 ", 1, 2.5, '')"};
  P resultQuantity{"SELECT CALLEDQUANTITY FROM CONTRACTRESULT" + Result()};
  P updateResult{"UPDATE CONTRACTRESULT SET CALLEDQUANTITY = $2, CALLEDAMOUNT = CALLEDAMOUNT + 2.5" + Result()};
  P lineQuantity{"SELECT CALLEDQUANTITY FROM CONTRACTLINE" + Where()};
  P updateLine{"UPDATE CONTRACTLINE SET CALLEDQUANTITY = $2, CALLEDAMOUNT = COALESCE(CALLEDAMOUNT, 0) + 2.5" +
               Where()};
  P headerAmount{"SELECT CALLEDAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = 1"};
  // Here $1 is the header's new amount, not a line.
  P updateHeader{"UPDATE CONTRACTHEADER SET CALLEDAMOUNT = $1 WHERE CONTRACTHEADERID = 1"};
};

// No row reads as 0; otherwise the first column goes through the same "0"-prefixed std::stod as on
// the text side.
double Number(const std::vector<std::string>& row) { return row.empty() ? 0 : std::stod("0" + row.front()); }

// The same steps and order as BookingRawCall, with values bound rather than written into the text.
void BookingPreparedCall(const PreparedBooking& p, int32_t l) {
  const std::vector<bench::RawValue> line{int64_t{l}};
  bench::RawBegin(true);
  if (bench::Pg()) {
    p.lockLine.Row(line);
    p.lockHeader.Row({});
  }
  // The branch taken depends on whether findResult returns a row, as on the text side.
  if (p.findResult.Row(line).empty()) p.insertResult.Exec(line);
  else p.updateResult.Exec({int64_t{l}, Number(p.resultQuantity.Row(line)) + 1});
  p.updateLine.Exec({int64_t{l}, Number(p.lineQuantity.Row(line)) + 1});
  // The amount is bound as the double sum, e.g. 12.5 + 2.5 = 15.
  p.updateHeader.Exec({Number(p.headerAmount.Row({})) + 2.5});
  bench::RawCommit();
}

void BM_BookingRaw(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) BookingRawCall(NextLine(n, 101));
  state.SetLabel("raw statements, one transaction");
}

void BM_BookingPaired(benchmark::State& state) {
  // Prepared once before the runs, so the paired timing excludes preparation.
  const PreparedBooking prepared;
  int64_t c = 0, r = 0, p = 0;
  bench::RunPaired(
      state, [&] { BookingCall(NextLine(c, 1)); }, [&] { BookingRawCall(NextLine(r, 101)); },
      [&] { BookingPreparedCall(prepared, NextLine(p, 101)); });
  state.SetLabel("component, raw text and raw prepared in turn (throughput: raw_us / component_us)");
}

// The export's starting state and its call, timed alone and against its statements replayed raw (Harness.h,
// RunReplayed).
void ExportReset(int32_t n) {
  // Only P1 results go; the P2 rows that Exported wrote stay for the import benchmarks.
  Exec("DELETE FROM CONTRACTRESULT WHERE CONTRACTHEADERID = " + std::to_string(n) + " AND PLANTCODE = 'P1'");
  // Every HALVEXERPDOCUMENT row goes, not only those of header n.
  Exec("DELETE FROM HALVEXERPDOCUMENT");
  // With EXPORTED back at 0 each run exports the same contract from the same starting state.
  Exec("UPDATE CONTRACTHEADER SET EXPORTED = 0 WHERE CONTRACTHEADERID = " + std::to_string(n));
}

void ExportCall(int32_t n) {
  auto input = com::Dictionary::New();
  // Plant P1, so the export writes results apart from the P2 rows the import reads.
  input->Add(Variant("CONTRACTHEADERID"), Variant(n));
  input->Add(Variant("PLANTCODE"), Variant("P1"));
  input->Add(Variant("ORDERSERIES"), Variant("OS"));
  input->Add(Variant("TITLE"), Variant("T"));
  input->Add(Variant("ORDERTYPE"), Variant("NB"));
  Call("ZeqoContractMTS.Contract", "ExportContractToERP", {Variant(input), Variant(com::Dictionary::New())});
}

void BM_Export(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    // The reset runs outside the timed region.
    state.PauseTiming();
    ExportReset(n);
    state.ResumeTiming();
    ExportCall(n);
  }
  // Items are lines, e.g. 5 iterations of 1000 lines count 5000, so the report gives a cost per
  // line.
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("component: lines of one contract");
}

void BM_Import(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  // Nothing is reset between calls; each reads the same P2 results and activities that Setup
  // wrote.
  for (auto _ : state)
    Call("ZeqoContractMTS.ContractLine", "ImportActivityDetailsFromERP",
         {Variant(n), Variant("P2"), Variant(com::Dictionary::New())});
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel("component: lines of one contract");
}

// One booking against its own statements replayed raw, the line changing from call to call (lines 1 to 100, each
// set back to no booking before its calls).
void BM_BookingReplayed(benchmark::State& state) {
  // Captured by reference, so the booking sees whatever line the last callback set.
  int32_t line = 1;
  bench::RunReplayed(
      state,
      [&] {
        const std::string l = std::to_string(line);
        // Clears this line's 'APP1' result and totals, so the booking starts each time from no
        // booking.
        Exec("DELETE FROM CONTRACTRESULT WHERE CONTRACTHEADERID = 1 AND CONTRACTLINEID = " + l +
             " AND PLANTCODE = 'APP1'");
        Exec("UPDATE CONTRACTLINE SET CALLEDQUANTITY = NULL, CALLEDAMOUNT = NULL WHERE CONTRACTHEADERID = 1 AND "
             "CONTRACTLINEID = " + l);
      },
      [&] { BookingCall(line); }, {}, [&](int64_t i) { line = LineAt(i, 1); });
  state.SetLabel("component, its statements raw as text and prepared once, in turn");
}

void BM_ExportReplayed(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  // n is captured by value in both callbacks; the reset is the one BM_Export uses.
  bench::RunReplayed(state, [n] { ExportReset(n); }, [n] { ExportCall(n); });
  state.SetLabel("component (lines of one contract), its statements raw as text and prepared once, in turn");
}

// The import against its statements and against its set-based floor: the result rows take the ERP's figures, the
// lines the sums of their results, the header the sums of its lines' results, one UPDATE each. Each call from the
// figures cleared, so that the floor's rows are checked against a real import.
void BM_ImportReplayed(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::string h = std::to_string(n);
  // The four figures the import writes, listed in the checks below for results and lines.
  const char* figures = "CALLEDQUANTITY, CALLEDAMOUNT, INVOICEDAMOUNT, INVOICEDQUANTITY";
  bench::RunReplayed(
      state,
      [h] {
        // Every figure goes back to NULL on results, lines and the header, so each import writes
        // them all again.
        const std::string none =
            " SET CALLEDQUANTITY = NULL, CALLEDAMOUNT = NULL, INVOICEDAMOUNT = NULL, INVOICEDQUANTITY = NULL";
        Exec("UPDATE CONTRACTRESULT" + none + " WHERE CONTRACTHEADERID = " + h);
        Exec("UPDATE CONTRACTLINE" + none + " WHERE CONTRACTHEADERID = " + h);
        Exec("UPDATE CONTRACTHEADER SET CALLEDAMOUNT = NULL, INVOICEDAMOUNT = NULL WHERE CONTRACTHEADERID = " + h);
      },
      [n] {
        Call("ZeqoContractMTS.ContractLine", "ImportActivityDetailsFromERP",
             {Variant(n), Variant("P2"), Variant(com::Dictionary::New())});
      },
      {}, {},
      [h] {
        // Each P2 type 1 result takes the figures of the 702 activity with its document and line
        // number.
        RawExec("UPDATE CONTRACTRESULT SET CALLEDQUANTITY = A.CALLEDQUANTITY, CALLEDAMOUNT = A.CALLEDAMOUNT, "
                "INVOICEDAMOUNT = A.INVOICEDAMOUNT, INVOICEDQUANTITY = A.INVOICEDQUANTITY FROM HALVEXERPACTIVITY AS A "
                "WHERE CONTRACTRESULT.CONTRACTHEADERID = " + h +
                " AND CONTRACTRESULT.PLANTCODE = 'P2' AND CONTRACTRESULT.RESULTTYPE = 1 AND A.KNXID = 702 AND "
                "A.DOCUMENTNO = CONTRACTRESULT.RESULTDOCNO AND A.LINENUMBER = CONTRACTRESULT.RESULTLINENO");
        // Each line takes the sums of its own type 1 results, grouped by line id.
        RawExec("UPDATE CONTRACTLINE SET CALLEDQUANTITY = S.Q, CALLEDAMOUNT = S.CA, INVOICEDAMOUNT = S.IA, "
                "INVOICEDQUANTITY = S.IQ FROM (SELECT CONTRACTLINEID AS L, SUM(CALLEDQUANTITY) AS Q, SUM(CALLEDAMOUNT) "
                "AS CA, SUM(INVOICEDAMOUNT) AS IA, SUM(INVOICEDQUANTITY) AS IQ FROM CONTRACTRESULT WHERE "
                "CONTRACTHEADERID = " + h + " AND RESULTTYPE = 1 GROUP BY CONTRACTLINEID) AS S WHERE "
                "CONTRACTLINE.CONTRACTHEADERID = " + h + " AND CONTRACTLINE.CONTRACTLINEID = S.L");
        // The header takes the sums over all its type 1 results, in one statement.
        RawExec("UPDATE CONTRACTHEADER SET CALLEDAMOUNT = (SELECT SUM(CALLEDAMOUNT) FROM CONTRACTRESULT WHERE "
                "CONTRACTHEADERID = " + h + " AND RESULTTYPE = 1), INVOICEDAMOUNT = (SELECT SUM(INVOICEDAMOUNT) FROM "
                "CONTRACTRESULT WHERE CONTRACTHEADERID = " + h + " AND RESULTTYPE = 1) WHERE CONTRACTHEADERID = " + h);
      },
      {std::string("SELECT CONTRACTLINEID, PLANTCODE, RESULTTYPE, ") + figures +
           " FROM CONTRACTRESULT WHERE CONTRACTHEADERID = " + h + " ORDER BY 1, 2, 3",
       std::string("SELECT CONTRACTLINEID, ") + figures + " FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + h +
           " ORDER BY 1",
       "SELECT CALLEDAMOUNT, INVOICEDAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " + h});
  state.SetLabel("component (lines of one contract), its statements raw as text and prepared once, three UPDATEs, "
                 "in turn");
}

}  // namespace

// Booking benchmarks report microseconds; the contract ones below report milliseconds.
BENCHMARK(BM_Booking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BookingRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BookingPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BookingReplayed)->Unit(benchmark::kMicrosecond)->Iterations(200);
// Each size runs 5 times, the argument being both header id and line count.
BENCHMARK(BM_Export)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Import)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportReplayed)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportReplayed)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Setup runs through bench::Main under the name "erp_bench".
int main(int argc, char** argv) { return bench::Main(argc, argv, {.name = "erp_bench", .setup = Setup}); }
