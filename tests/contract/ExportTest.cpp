// Export and activity queries: exportable lines, result rows per line, plants and sums per plant.
#include "ContractFixture.h"
#include "Lib/Lib_Enum.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;

// Fixture for the export tests; it adds only a helper that seeds result rows, and each test seeds
// its own headers, lines and results.
class Export : public ContractTest {
 protected:
  // Writes one CONTRACTRESULT row. Header, line and type go in as bare numbers and the plant
  // through Q. The values in `columns` are raw SQL literals, so callers wrap text in Q and pass
  // "NULL" for a null.
  void Result(int32_t header, int32_t line, const std::string& plant, int32_t type, const Columns& columns = {}) const {
    Insert("CONTRACTRESULT", Merge({{"CONTRACTHEADERID", std::to_string(header)},
                                    {"CONTRACTLINEID", std::to_string(line)},
                                    {"PLANTCODE", Q(plant)},
                                    {"RESULTTYPE", std::to_string(type)}},
                                   columns));
  }
};

TEST_P(Export, ValidLinesAreThoseNotTerminated) {
  OnFreshThread([&] {
    Header(1);
    const int32_t statuses[] = {5, 10, 15, 20, 25, 30};
    for (int32_t i = 0; i < 6; ++i)
      Line(1, i + 1,
           {{"LINESTATUS", std::to_string(statuses[i])}, {"PRODID", i == 0 ? "NULL" : std::to_string(500 + i)}});
    // Each returned item holds the requested columns in the order asked: index 0 is PRODID and
    // index 1 is LINESTATUS. Items are keyed by line id.
    auto d = NewContract()->GetValidContractLinesForExport(1, Arr({"PRODID", "LINESTATUS"}));
    ASSERT_EQ(d->Count(), 5);
    for (int32_t i = 0; i < 5; ++i) {
      const Variant& row = d->Item(Variant(i + 1));
      ASSERT_TRUE(row.IsArray());
      // Index 1 is LINESTATUS, so line i + 1 must carry the status it was seeded with.
      EXPECT_EQ(row.Arr().At(1).ToLong(), statuses[i]);
    }
    EXPECT_TRUE(d->Item(Variant(1)).Arr().At(0).IsNull());  // NULL stays NULL here
    EXPECT_FALSE(d->Exists(Variant(6)));
  });
}

// Header 1 has only status-30 lines and header 2 has no lines at all; both must raise the same
// error.
TEST_P(Export, NoValidLineRaises2565) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    Line(1, 1, {{"LINESTATUS", "30"}});
    Line(1, 2, {{"LINESTATUS", "30"}});
    auto c = NewContract();
    for (int32_t header : {1, 2}) {
      SCOPED_TRACE(header);
      // The log size is taken before each call so the check below sees exactly one new line per
      // failure.
      const size_t logged = LogLines().size();
      com::Error e = Caught([&] { c->GetValidContractLinesForExport(header, Arr({"PRICE"})); });
      // The number has its high bit set, so it is compared as a signed 32-bit value; its low bits
      // 0xA05 are the 2565 of the test's name.
      EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80040A05));
      EXPECT_EQ(e.Source(), "Vask Kelto Quor");
      // The description is a CRLF-framed block of ERROR, METHOD and DESC lines, and it must match
      // to the character.
      EXPECT_EQ(
          e.Description(),
          "\r\nERROR 0x80040A05\r\n METHOD: ZeqoContract.Contract.GetValidContractLinesForExport\r\n DESC: No Valid "
          "Contract Lines present to export Contract Header.\r\n");
      EXPECT_EQ(LogLines().size(), logged + 1);
    }
  });
}

TEST_P(Export, ResultRowsAreGatheredPerLineWhereverTheyStand) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    Result(1, 1, "P1", 1, {{"RESULTDOCNO", Q("D-1")}, {"RESULTLINENO", Q("10")}});
    Result(1, 2, "P1", 1, {{"RESULTDOCNO", Q("D-1")}, {"RESULTLINENO", Q("20")}});
    Result(1, 1, "P2", 1, {{"RESULTDOCNO", Q("D-2")}, {"RESULTLINENO", "NULL"}});
    Result(1, 3, "APP", 2, {{"RESULTDOCNO", Q("X")}});
    Result(2, 1, "P1", 1, {{"RESULTDOCNO", Q("E-1")}});
    // With statistics, PostgreSQL reads this small table in the order the rows were written, so that line 2
    // stands between the two rows of line 1; SQLite reads through the line index and keeps lines together.
    Exec("ANALYZE");
    auto order =
        Rows("SELECT CONTRACTLINEID, PLANTCODE FROM CONTRACTRESULT WHERE CONTRACTHEADERID = 1 AND RESULTTYPE = 1");
    const std::vector<std::string> expected = IsSQLite() ? std::vector<std::string>{"1|P1", "1|P2", "2|P1"}
                                                         : std::vector<std::string>{"1|P1", "2|P1", "1|P2"};
    ASSERT_EQ(order, expected);
    auto c = NewContract();
    // The result is keyed by line id as a Long, and each item is a two-dimensional array indexed
    // (field, row).
    auto d = c->GetExportContractDetails(1, 1, Arr({"RESULTDOCNO", "RESULTLINENO", "PLANTCODE"}));
    ASSERT_EQ(d->Count(), 2);
    EXPECT_EQ(d->Entries()[0].key.ToLong(), 1);
    EXPECT_EQ(d->Entries()[0].key.Type(), VT::Long);
    EXPECT_EQ(d->Entries()[1].key.ToLong(), 2);
    const com::SafeArray& one = d->Item(Variant(1)).Arr();
    ASSERT_EQ(one.Count(1), 3);  // fields
    ASSERT_EQ(one.Count(2), 2);  // rows
    EXPECT_EQ(one.At(0, 0).ToString(), "D-1");
    EXPECT_EQ(one.At(1, 0).ToString(), "10");
    EXPECT_EQ(one.At(2, 1).ToString(), "P2");
    EXPECT_EQ(one.At(1, 1).Type(), VT::String);  // NULL becomes ""
    EXPECT_EQ(one.At(1, 1).ToString(), "");
    EXPECT_EQ(d->Item(Variant(2)).Arr().Count(2), 1);
    // One plant: one row per exported line; one line; another type.
    auto p1 = c->GetExportContractDetails(1, 1, Arr({"RESULTLINENO"}), Variant(0), Variant("P1"));
    ASSERT_EQ(p1->Count(), 2);
    EXPECT_EQ(p1->Item(Variant(1)).Arr().Count(2), 1);
    EXPECT_EQ(p1->Item(Variant(2)).Arr().At(0, 0).ToString(), "20");
    auto l1 = c->GetExportContractDetails(1, 1, Arr({"PLANTCODE"}), Variant(1));
    ASSERT_EQ(l1->Count(), 1);
    EXPECT_EQ(l1->Item(Variant(1)).Arr().Count(2), 2);
    auto apps = c->GetExportContractDetails(1, 2, Arr({"PLANTCODE"}));
    ASSERT_EQ(apps->Count(), 1);
    EXPECT_EQ(apps->Item(Variant(3)).Arr().At(0, 0).ToString(), "APP");
    // An unknown plant gives an empty dictionary, not an error.
    EXPECT_EQ(c->GetExportContractDetails(1, 1, Arr({"PLANTCODE"}), Variant(0), Variant("P9"))->Count(), 0);
    // The quoted text counts as one plant code, so it matches no row instead of widening the
    // filter.
    EXPECT_EQ(c->GetExportContractDetails(1, 1, Arr({"PLANTCODE"}), Variant(0), Variant("P1' OR '1'='1"))->Count(), 0);
  });
}

TEST_P(Export, PlantsOfOneLineAndSumsOfTheErpRows) {
  OnFreshThread([&] {
    Header(1);
    Result(1, 1, "P1", 1, {{"CALLEDAMOUNT", "10"}, {"INVOICEDAMOUNT", "4"}, {"ORDERTYPE", "NULL"}});
    Result(1, 1, "P2", 1, {{"CALLEDAMOUNT", "7"}, {"INVOICEDAMOUNT", "NULL"}, {"ORDERTYPE", Q("OT")}});
    Result(1, 2, "P1", 1, {{"CALLEDAMOUNT", "5"}, {"INVOICEDAMOUNT", "1.5"}});
    Result(1, 2, "P3", 1, {{"CALLEDAMOUNT", "100"}, {"INVOICEDAMOUNT", "100"}});
    Result(1, 1, "APP1", 2, {{"CALLEDAMOUNT", "3"}});
    Result(1, 1, "P1", 2, {{"CALLEDAMOUNT", "1000"}});
    auto c = NewContract();
    auto plants = c->GetAllContractPlantsDetails(1, Arr({"ORDERTYPE", "CALLEDAMOUNT"}), EContractResultType::ERP);
    // The plants of the first line the engine returns for the type: line 1.
    ASSERT_EQ(plants->Count(), 2);
    // P1's ORDERTYPE was seeded NULL and comes back as a null, not as an empty string.
    EXPECT_TRUE(plants->Item(Variant("P1")).Arr().At(0).IsNull());  // NULL stays NULL
    EXPECT_EQ(plants->Item(Variant("P2")).Arr().At(0).ToString(), "OT");
    EXPECT_EQ(plants->Item(Variant("P2")).Arr().At(1).ToDouble(), 7);
    EXPECT_FALSE(plants->Exists(Variant("P3")));
    // A header without result rows gives an empty dictionary.
    EXPECT_EQ(c->GetAllContractPlantsDetails(2, Arr({"ORDERTYPE"}), EContractResultType::ERP)->Count(), 0);

    auto sums = c->GetSumOfActivityDetailsbyPlant(1, EContractResultType::ERP);
    ASSERT_EQ(sums->Count(), 2);
    EXPECT_EQ(sums->Item(Variant("P1")).Arr().At(0).ToDouble(), 15);  // ERP rows of lines 1 and 2
    // 5.5 is 4 + 1.5; the type-2 P1 row of 1000 adds nothing to either sum.
    EXPECT_EQ(sums->Item(Variant("P1")).Arr().At(1).ToDouble(), 5.5);
    EXPECT_EQ(sums->Item(Variant("P2")).Arr().At(0).ToDouble(), 7);
    // P2's only INVOICEDAMOUNT is NULL, so its sum is a null rather than 0.
    EXPECT_TRUE(sums->Item(Variant("P2")).Arr().At(1).IsNull());
    // The calling applications' codes, with the sums of ERP rows under the same code.
    auto apps = c->GetSumOfActivityDetailsbyPlant(1, EContractResultType::Procurement);
    ASSERT_EQ(apps->Count(), 2);
    // APP1 has no ERP rows, so both of its sums are null.
    EXPECT_TRUE(apps->Item(Variant("APP1")).Arr().At(0).IsNull());
    EXPECT_TRUE(apps->Item(Variant("APP1")).Arr().At(1).IsNull());
    // P1 is also a type-2 code, and its value is the ERP sum 15, not the type-2 amount of 1000.
    EXPECT_EQ(apps->Item(Variant("P1")).Arr().At(0).ToDouble(), 15);
    EXPECT_EQ(c->GetSumOfActivityDetailsbyPlant(2, EContractResultType::ERP)->Count(), 0);
  });
}

// Each method gets one column outside its allowed set. The statement counter shows the call fails
// before running any SQL, and the error names the method that refused.
TEST_P(Export, ForeignColumnNamesAreRefusedBeforeAnyStatement) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    auto c = NewContract();
    struct Case {
      const char* method;
      std::function<void()> call;
    } cases[] = {
        {"GetValidContractLinesForExport",
         [&] {
           c->GetValidContractLinesForExport(1, Arr({"PRICE", "PLANTCODE"}));
         }},
        {"GetExportContractDetails",
         [&] {
           c->GetExportContractDetails(1, 1, Arr({"PLANTCODE", "PRICE"}));
         }},
        {"GetAllContractPlantsDetails",
         [&] { c->GetAllContractPlantsDetails(1, Arr({"PLANTCODE FROM CONTRACTLINE;--"}), 1); }},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(k.method);
      const uint64_t before = ado::StatementCount();
      com::Error e = Caught(k.call);
      EXPECT_EQ(ado::StatementCount(), before);
      EXPECT_EQ(e.Number(), com::err::InvalidCall);
      EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract." + std::string(k.method) + "\r\n"),
                std::string::npos);
    }
  });
}

// Runs every test above once for each configured database engine.
ZEQO_INSTANTIATE_DATABASE_TEST(Export);

}  // namespace
}  // namespace contract_test
