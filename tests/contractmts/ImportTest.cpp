// The ERP activity import: the reply's columns in the export rows, the line totals over every plant, the header
// amounts over the whole contract, the threshold alerts, the refusals, and a fault at each statement.
#include "ErpFixture.h"
#include "Suite/ErpSetup.h"
#include "ado/Diagnostics.h"
#include "support/FaultSweep.h"

namespace contractmts_test {
namespace {

using com::Variant;

// Each test seeds its own contract. Reply rows are read back through Text, and export rows are
// read back through ExportRows, so expectations compare flat strings.
class Import : public ErpTest {
 protected:
  // Contract 1 (active) with three lines, lines 1 and 2 exported to P1 (link 701) as SO7 lines 10 and 20.
  void Seed(const Columns& header = {}) const {
    Header(1, header);
    for (int32_t l = 1; l <= 3; ++l) Line(1, l, {{"EXPIRYDATE", D(2026, 12, 10 + l)}});
    ExportRow(1, 1, "P1", "SO7", "10");
    ExportRow(1, 2, "P1", "SO7", "20");
  }
  Variant Run(const std::string& plant = "P1", int32_t contract = 1) {
    // A fresh error dictionary on each call, so no run sees entries left by an earlier one.
    Variant errors(com::Dictionary::New());
    return NewLine()->ImportActivityDetailsFromERP(contract, plant, errors);
  }
  std::vector<std::string> ExportRows() const {
    return Rows("SELECT CONTRACTLINEID, PLANTCODE, CALLEDQUANTITY, CALLEDAMOUNT, INVOICEDQUANTITY, INVOICEDAMOUNT "
                "FROM CONTRACTRESULT WHERE RESULTTYPE = 1 ORDER BY PLANTCODE, CONTRACTLINEID");
  }
  std::string Text(const Variant& reply) const {
    std::string s;
    const com::SafeArray& a = reply.Arr();
    for (int32_t r = a.LBound(1); r <= a.UBound(1); ++r) {
      // The separator is skipped only at column index 0, so the expected strings without a leading
      // bar assume a zero-based second dimension.
      for (int32_t c = a.LBound(2); c <= a.UBound(2); ++c) s += (c ? "|" : "") + a.At(r, c).ToString();
      s += ";";
    }
    return s;
  }
};

TEST_P(Import, TheReplysColumnsGoToTheExportRowsAndTheTotals) {
  OnFreshThread([&] {
    Seed({{"MAXAMOUNT", "1000"}});
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "1"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("APP1")},
                              {"RESULTTYPE", "2"}, {"CALLEDQUANTITY", "99"}, {"CALLEDAMOUNT", "990"},
                              {"ORDERSERIES", Q("")}});
    Exec("UPDATE CONTRACTLINE SET CALLEDQUANTITY = 99, CALLEDAMOUNT = 990 WHERE CONTRACTLINEID = 1");
    // Reply columns 3 to 6 are called amount, called quantity, invoiced amount and invoiced
    // quantity. The export row stores them quantity first, so 100, 10, 40, 4 becomes
    // "10|100|4|40".
    suite::SetActivity(ConnectionString(), 701, "SO7", "10", 100, 10, 40, 4);
    suite::SetActivity(ConnectionString(), 701, "SO7", "20", 5.5, 1, 0, 0);
    const Variant reply = Run();
    EXPECT_EQ(Text(reply), "SO7|10|100|10|40|4;SO7|20|5.5|1|0|0;");
    EXPECT_EQ(ExportRows(), (std::vector<std::string>{"1|P1|10|100|4|40", "2|P1|1|5.5|0|0"}));
    // The bookings of the application disappear from the totals; its row stays.
    EXPECT_EQ(LineTotals(1, 1), "10|100|4|40");
    EXPECT_EQ(LineTotals(1, 2), "1|5.5|0|0");
    EXPECT_EQ(LineTotals(1, 3), "NULL|NULL|NULL|NULL");
    // The header sums its lines: called amounts 100 + 5.5 = 105.5 and invoiced amounts 40 + 0 =
    // 40. This stays under MAXAMOUNT 1000, so no alert is written.
    EXPECT_EQ(HeaderTotals(1), "105.5|40");
    EXPECT_EQ(Rows("SELECT CALLEDQUANTITY FROM CONTRACTRESULT WHERE RESULTTYPE = 2"), std::vector<std::string>{"99"});
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
  });
}

TEST_P(Import, TheRequestNamesTheLinesInTheirOrder) {
  OnFreshThread([&] {
    Seed();
    // An exchange that records each request and answers empty, so only the request is checked
    // here.
    ScriptedExchange exchange([](const com::Dictionary&) { return Variant(); });
    Variant errors(com::Dictionary::New());
    EXPECT_TRUE(NewLine()->ImportActivityDetailsFromERP(1, "P1", errors).IsEmpty());
    ASSERT_EQ(exchange.Calls().size(), 1u);
    const auto& c = exchange.Calls()[0];
    EXPECT_EQ(c.action, 1);
    EXPECT_EQ(c.docType, 12);
    EXPECT_EQ(c.errors.ToObject(), errors.ToObject());
    std::string keys;
    for (const auto& e : c.request->Entries()) keys += e.key.ToString() + "=" + (e.item.IsArray() ? "[" + e.item.Arr().At(0).ToString() + "," + e.item.Arr().At(1).ToString() + "]" : e.item.ToString()) + ";";
    EXPECT_EQ(keys, "KNXID=701;CONTRACT=SO7;CONTRACTPONO=[10,20];BUYERID=buyer1;");
    // KNXID must reach the exchange as a Long, not as text.
    EXPECT_EQ(c.request->Item(Variant("KNXID")).Type(), com::VT::Long);
  });
}

TEST_P(Import, ThresholdAlertsOnTheFiguresAfterTheImport) {
  OnFreshThread([&] {
    Seed();  // the header has no maximum: any amount is over it
    Exec("UPDATE CONTRACTLINE SET MAXAMOUNT = 140, MAXQUANTITY = 14 WHERE CONTRACTLINEID = 1");
    Exec("UPDATE CONTRACTLINE SET MAXAMOUNT = 5.49, MAXQUANTITY = 1 WHERE CONTRACTLINEID = 2");
    suite::SetActivity(ConnectionString(), 701, "SO7", "10", 100, 10, 40, 4);  // equal to both maxima
    suite::SetActivity(ConnectionString(), 701, "SO7", "20", 5.5, 1, 0, 0);    // a cent over the amount
    Run();
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"13|1|2|2026-12-12T00:00:00|buyer1|", "13|1|NULL|NULL|buyer1|"}));
  });
}

TEST_P(Import, NoReplyWritesNothing) {
  OnFreshThread([&] {
    Seed();
    const auto before = ExportRows();
    // No activity was set, so the reply is empty and the line totals stay NULL.
    EXPECT_TRUE(Run().IsEmpty());  // the ERP holds no figures for the contract
    EXPECT_EQ(ExportRows(), before);
    EXPECT_EQ(LineTotals(1, 1), "NULL|NULL|NULL|NULL");
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
  });
}

TEST_P(Import, AShortReplyFailsTheImport) {
  OnFreshThread([&] {
    Seed();
    ScriptedExchange exchange([](const com::Dictionary&) {
      // One row of six columns holding 0 to 5. The import fails with 9, and the export rows below
      // stay NULL.
      com::SafeArray a = com::SafeArray::Matrix(1, 6);
      for (int c = 0; c < 6; ++c) a.At(0, c) = Variant(int32_t(c));
      return Variant(std::move(a));
    });
    const com::Error e = Caught([&] { Run(); });
    EXPECT_EQ(e.Number(), 9);
    EXPECT_NE(e.Description().find("METHOD: ZeqoContractMTS.COntractLine.ImportActivityDetailsFromERP"),
              std::string::npos);
    EXPECT_EQ(ExportRows(), (std::vector<std::string>{"1|P1|NULL|NULL|NULL|NULL", "2|P1|NULL|NULL|NULL|NULL"}));
  });
}

TEST_P(Import, AContractExportedToTwoPlantsKeepsItsHeaderTotals) {
  OnFreshThread([&] {
    Seed();
    ExportRow(1, 1, "P2", "SO8", "10");
    ExportRow(1, 3, "P2", "SO8", "20");
    suite::SetActivity(ConnectionString(), 701, "SO7", "10", 100, 10, 0, 0);
    suite::SetActivity(ConnectionString(), 701, "SO7", "20", 5, 1, 0, 0);
    // Plant P2's figures are only read when P2 is imported.
    suite::SetActivity(ConnectionString(), 702, "SO8", "10", 30, 3, 6, 1);
    suite::SetActivity(ConnectionString(), 702, "SO8", "20", 7, 2, 0, 0);
    Run("P1");
    EXPECT_EQ(LineTotals(1, 1), "10|100|0|0");
    EXPECT_EQ(HeaderTotals(1), "105|0");
    Run("P2");
    EXPECT_EQ(LineTotals(1, 1), "13|130|1|6");  // both plants' rows
    EXPECT_EQ(LineTotals(1, 2), "1|5|0|0");
    EXPECT_EQ(LineTotals(1, 3), "2|7|0|0");
    EXPECT_EQ(HeaderTotals(1), "142|6");
    Run("P1");
    // A second P1 import recomputes from the stored rows rather than adding again, so the totals
    // do not double.
    EXPECT_EQ(LineTotals(1, 1), "13|130|1|6");
    EXPECT_EQ(HeaderTotals(1), "142|6");
  });
}

TEST_P(Import, RefusedBeforeTheExchangeIsAsked) {
  OnFreshThread([&] {
    Seed();
    Header(2, {{"HEADERSTATUS", "20"}});
    Line(2, 1);
    ExportRow(2, 1, "P1", "SO9", "10");
    ScriptedExchange exchange([](const com::Dictionary&) { return Variant(); });
    struct Case {
      int32_t contract;
      const char* plant;
      int32_t number;
      const char* description;
    } cases[] = {
        {1, "P2", Product(2567), "Contract not exported for the selected plant."},
        {9, "P1", Product(2567), "Contract not exported for the selected plant."},
        {2, "P1", Product(2539), "Contract activity details cannot be imported if the status is not active"},
        {1, "NOPLANT", 5, "The plant \"NOPLANT\" is not known"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.description);
      const com::Error e = Caught([&] { Run(c.plant, c.contract); });
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_NE(e.Description().find(std::string(" DESC: ") + c.description), std::string::npos) << e.Description();
    }
    // Every refusal happened before the exchange was called.
    EXPECT_TRUE(exchange.Calls().empty());
  });
}

// SQLite: the exchange answers all lines with one read, and the import's reads of its lines run under the lock of
// its writes: the locks an import takes do not grow with its lines.
TEST_P(Import, TheLocksOfAnImportDoNotGrowWithItsLines) {
  if (!IsSQLite()) GTEST_SKIP() << "PostgreSQL takes no file locks";
  OnFreshThread([&] {
    const int32_t lines[] = {2, 6};
    for (int32_t header : {1, 2}) {
      Header(header);
      const std::string document = "SO" + std::to_string(header);
      for (int32_t l = 1; l <= lines[header - 1]; ++l) {
        Line(header, l);
        ExportRow(header, l, "P1", document, std::to_string(10 * l));
        // Line l's activity is an amount of l and a quantity of 1, so header 2 totals 1 + 2 + … +
        // 6 = 21.
        suite::SetActivity(ConnectionString(), 701, document, std::to_string(10 * l), l, 1, 0, 0);
      }
    }
    auto locks = [&](int32_t contract) {
      const uint64_t before = ado::SqliteLockCount();
      Run("P1", contract);
      return ado::SqliteLockCount() - before;
    };
    // The first runs are discarded so that pool and session setup locks are not counted.
    for (int32_t header : {1, 2}) locks(header);  // fills the pool and the sessions' table descriptions
    // Contract 1 has 2 lines and contract 2 has 6, so equal counts show the locks do not scale
    // with lines.
    const uint64_t two = locks(1);
    EXPECT_EQ(locks(2), two);
    EXPECT_EQ(HeaderTotals(2), "21|0");
  });
}

TEST_P(Import, AFaultAtEachStatementOfAnImportOfThreeLinesLeavesEveryTable) {
  uint64_t n = 0;
  OnFreshThread([&] {
    n = zeqo::test::FaultSweep(
        ConnectionString(),
        [&] {
          Seed({{"MAXAMOUNT", "1"}});
          ExportRow(1, 3, "P1", "SO7", "30");
          // The subscription and MAXAMOUNT 1 on the header and every line make the alert writes
          // part of each swept run.
          Insert("ALERTSSUBSCRIPTION",
                 {{"USERID", Q("buyer1")}, {"ALERTTYPE", "13"}, {"WEBALERT", "1"}, {"MAILALERT", "0"}});
          Exec("UPDATE CONTRACTLINE SET MAXAMOUNT = 1");
          suite::SetActivity(ConnectionString(), 701, "SO7", "10", 100, 10, 40, 4);
          suite::SetActivity(ConnectionString(), 701, "SO7", "20", 5, 1, 0, 0);
          suite::SetActivity(ConnectionString(), 701, "SO7", "30", 7, 1, 0, 0);
        },
        [&] { Run(); });
  });
  // More than ten statements were interrupted, each leaving the tables as seeded.
  EXPECT_GT(n, 10u);
}

ZEQO_INSTANTIATE_DATABASE_TEST(Import);

}  // namespace
}  // namespace contractmts_test
