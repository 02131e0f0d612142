// Line maintenance: creating a line (defaults, amount on both bases, numbering), updating one line or every line
// of a header (reference checks, re-pricing, the change indicators), and the highest line identifier.
#include "LineFixture.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Suite/ReferentialCheckerSetup.h"
#include "ado/Diagnostics.h"

namespace contractmts_test {
namespace {

using com::Variant;

// Line tests that build priced records and read back the id, price and amount of each line.
class Maintenance : public LineTest {
 protected:
  // These are the five fields every creation here passes; the test that refuses NULLs blanks one
  // of them.
  com::DictionaryPtr Priced(double qty, double price, double perc, double amount, double landed) const {
    return Rec({{"QUANTITY", Variant(qty)},
                {"PRICE", Variant(price)},
                {"DISCPERC", Variant(perc)},
                {"DISCAMOUNT", Variant(amount)},
                {"LANDEDCOST", Variant(landed)}});
  }
  // Each row reads "id|price|amount;", ordered by id, for example "1|9|90;".
  std::string Amounts(int32_t header) const {
    std::string s;
    for (const auto& r : Rows("SELECT CONTRACTLINEID, PRICE, LINEAMOUNT FROM CONTRACTLINE WHERE CONTRACTHEADERID = " +
                              std::to_string(header) + " ORDER BY CONTRACTLINEID"))
      s += r + ";";
    return s;
  }
};

TEST_P(Maintenance, CreateAddsOriginAndTodayAndPricesTheLine) {
  OnFreshThread([&] {
    Header(1);
    // The line has quantity 10 at 5, 10% off and landed cost 7. The caller's LINEAMOUNT of 1 is
    // not stored: 10 × 5 less 10% = 45 is. The blank REMARK is stored as NULL and both breakup
    // indicators as 0, and the record itself gains ORIGIN 1 and today's EFFECTIVEDATE.
    auto rec = Priced(10, 5, 10, 0, 7);
    rec->Add(Variant("LINEAMOUNT"), Variant(1.0));
    rec->Add(Variant("REMARK"), Variant("   "));
    EXPECT_EQ(NewLine()->CreateContractLine(1, rec), 1);
    EXPECT_EQ(rec->Item(Variant("ORIGIN")).ToLong(), 1);
    EXPECT_EQ(rec->Item(Variant("EFFECTIVEDATE")).ToDate().value, com::Date::Today().value);
    EXPECT_EQ(Rows("SELECT CONTRACTLINEID, ORIGIN, LINEAMOUNT, REMARK, INCLPRICEBKP, INCLDISCBKP FROM CONTRACTLINE"),
              (std::vector<std::string>{"1|1|45|NULL|0|0"}));
  });
}

TEST_P(Maintenance, TheAmountFollowsTheConfiguredBasis) {
  // All cases use quantity 10, price 5 and landed cost 7. Fenwa with basis "1" expects 10 × 7 = 70
  // less 10% = 63. Basis "2", or Strevo, expects 10 × 5 = 50 less 10% = 45. A discount amount of 3
  // expects 50 − 3 = 47, while −3 expects 45. Basis "1" with 0% and an amount of 100 expects 70 −
  // 100 = −30.
  struct Case {
    bool fenwa;
    const char* planned;
    double perc, amount;
    const char* expected;
  } cases[] = {
      {true, "1", 10, 0, "63"},  {true, "2", 10, 0, "45"}, {false, "1", 10, 0, "45"},
      {true, "2", 10, 3, "47"},  {true, "2", 10, -3, "45"}, {true, "1", 0, 100, "-30"},
  };
  int32_t header = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fenwa ? "Fenwa " : "Strevo ") + c.planned);
    Header(++header);
    // Each case rewrites the configuration before its own creation.
    Configure(c.fenwa, c.planned);
    OnFreshThread([&] { NewLine()->CreateContractLine(header, Priced(10, 5, c.perc, c.amount, 7)); });
    EXPECT_EQ(Rows("SELECT LINEAMOUNT FROM CONTRACTLINE WHERE CONTRACTHEADERID = " + std::to_string(header)),
              (std::vector<std::string>{c.expected}));
  }
}

TEST_P(Maintenance, TheLineAmountLimit) {
  OnFreshThread([&] {
    Header(1);
    // 999999999999999 is still accepted. 1e15 raises the limit error, and the count shows no
    // second row.
    EXPECT_EQ(NewLine()->CreateContractLine(1, Priced(999999999999999.0, 1, 0, 0, 0)), 1);
    const com::Error e = Caught([&] { NewLine()->CreateContractLine(1, Priced(1e15, 1, 0, 0, 0)); });
    EXPECT_EQ(e.Number(), Product(EProductError::LineAmountLimitExceeded));
    EXPECT_NE(e.Description().find("The amount of the contract line has exceeded the maximum limit."),
              std::string::npos);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONTRACTLINE"), (std::vector<std::string>{"1"}));
  });
}

TEST_P(Maintenance, CreateForAMissingHeaderLeavesTheRecordUntouched) {
  OnFreshThread([&] {
    auto rec = Priced(1, 1, 0, 0, 0);
    // Header 9 does not exist. The error text names the failing method, and the record gains
    // neither ORIGIN nor EFFECTIVEDATE.
    const com::Error e = Caught([&] { NewLine()->CreateContractLine(9, rec); });
    EXPECT_EQ(e.Number(), Product(EProductError::ContractHeaderNotFound));
    EXPECT_NE(e.Description().find("ZeqoContractMTS.ContractLine.CreateContractLine"), std::string::npos);
    EXPECT_FALSE(rec->Exists(Variant("ORIGIN")));
    EXPECT_FALSE(rec->Exists(Variant("EFFECTIVEDATE")));
  });
}

TEST_P(Maintenance, CreateRefusesForeignKeysNullPricesAndLineZero) {
  OnFreshThread([&] {
    Header(1);
    auto bad = Priced(1, 1, 0, 0, 0);
    // A key holding SQL text is refused as an invalid call. An empty DISCPERC is refused as an
    // invalid NULL, and an explicit CONTRACTLINEID of 0 as an invalid call. The final check shows
    // that none of them wrote a row.
    bad->Add(Variant("PRICE) VALUES (1); --"), Variant(1));
    EXPECT_EQ(ErrorOf([&] { NewLine()->CreateContractLine(1, bad); }), com::err::InvalidCall);
    auto nulls = Priced(1, 1, 0, 0, 0);
    nulls->SetItem(Variant("DISCPERC"), Variant(""));
    EXPECT_EQ(ErrorOf([&] { NewLine()->CreateContractLine(1, nulls); }), com::err::InvalidNull);
    auto zero = Priced(1, 1, 0, 0, 0);
    zero->Add(Variant("CONTRACTLINEID"), Variant(0));
    EXPECT_EQ(ErrorOf([&] { NewLine()->CreateContractLine(1, zero); }), com::err::InvalidCall);
    EXPECT_TRUE(Rows("SELECT * FROM CONTRACTLINE").empty());
  });
}

TEST_P(Maintenance, NumberingFollowsTheHighestIdentifierTheHeaderUsed) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    // Header 2's lines are inserted as 7 and then 2, so the next id is 8 whatever the insertion
    // order. Header 1, with no lines, starts at 1.
    Line(2, 7);
    Line(2, 2);
    EXPECT_EQ(NewLine()->CreateContractLine(1, Priced(1, 1, 0, 0, 0)), 1);
    EXPECT_EQ(NewLine()->CreateContractLine(2, Priced(1, 1, 0, 0, 0)), 8);
    auto cn = Variant(Lib::GetQuorConnection());
    // The maximum is read over the caller's connection, which stays open afterwards. A header with
    // no lines answers 0.
    EXPECT_EQ(NewLine()->GetMaxLineIdInHeader(2, cn), 8);
    EXPECT_EQ(NewLine()->GetMaxLineIdInHeader(3, cn), 0);
    EXPECT_EQ(cn.As<ado::Connection>()->State(), ado::adStateOpen);
    // A deleted line's results keep its identifier from a new line.
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "2"}, {"CONTRACTLINEID", "8"}, {"PLANTCODE", Q("P1")},
                              {"RESULTTYPE", "1"}});
    Exec("UPDATE CONTRACTLINE SET LINESTATUS = 5 WHERE CONTRACTHEADERID = 2 AND CONTRACTLINEID = 8");
    Variant errors;
    NewLine()->DeleteLines(2, Arr({Variant(8)}), errors);
    EXPECT_EQ(NewLine()->GetMaxLineIdInHeader(2, cn), 7);
    EXPECT_EQ(NewLine()->CreateContractLine(2, Priced(1, 1, 0, 0, 0)), 9);
    // Closes the connection this test obtained.
    com::ObjectPtr o = cn.Obj();
    Lib::CloseConnection(o);
  });
}

TEST_P(Maintenance, UpdateAsksTheCheckerForTheMastersTheRecordNames) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    suite::AddProduct(ConnectionString(), 0);
    suite::AddProduct(ConnectionString(), 11);
    suite::AddOffice(ConnectionString(), "North");
    suite::AddAddress(ConnectionString(), 21);
    struct Case {
      const char* key;
      Variant value;
      int32_t error;  // 0: accepted
    } cases[] = {
        {"PRODID", Variant(12), Product(EProductError::ProductNotFound)},
        {"PRODID", Variant(0), 0},
        {"PRODID", Variant(" "), 0},
        {"ADMINOFFICE", Variant("South"), Product(EProductError::AdminOfficeNotFound)},
        {"ADMINOFFICE", Variant("North"), 0},
        {"SHIPTOADDR", Variant(22), Product(EProductError::ShipToAddressNotFound)},
        {"SHIPFMADDR", Variant(22), Product(EProductError::ShipFromAddressNotFound)},
        {"SHIPTOADDR", Variant(0), 0},
        {"SHIPFMADDR", Variant(21), 0},
        {"SHIPTOADDR", Variant(""), com::err::TypeMismatch},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.key) + " " + zeqo::test::Text(c.value));
      // REMARK is cleared before each case so the check below sees only that case's write.
      Exec("UPDATE CONTRACTLINE SET REMARK = NULL");
      auto rec = Rec({{c.key, c.value}, {"REMARK", Variant("written")}});
      EXPECT_EQ(ErrorOf([&] { NewLine()->UpdateContractLine(1, rec, Variant(1)); }), c.error);
      EXPECT_EQ(Rows("SELECT REMARK FROM CONTRACTLINE"),
                (std::vector<std::string>{c.error ? "NULL" : "written"}));
      EXPECT_EQ(rec->Item(Variant("REMARK")).ToString(), "written");
    }
    EXPECT_EQ(ErrorOf([&] { NewLine()->UpdateContractLine(1, Rec({{"REMARK", Variant("x")}}), Variant(2)); }),
              Product(EProductError::ContractLineNotFound));
  });
}

TEST_P(Maintenance, AQuantityChangeRepricesFromTheTiersAndTheIndicatorsRecomputeTheAmount) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"QUANTITY", "10"}, {"PRICE", "9"},
                {"LINEAMOUNT", "90"}, {"LANDEDCOST", "0"}});
    // The tiers are 9 from 10 and 8 from 50.
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 50, "8");
    // The stored values: nothing changes.
    auto same = Priced(10, 9, 0, 0, 0);
    // Quantity 10 at 9 matches the stored line, so the amount stays 10 × 9 = 90.
    NewLine()->UpdateContractLine(1, same, Variant(1));
    EXPECT_EQ(Amounts(1), "1|9|90;");
    // A new quantity takes the tier's price into the record and the line.
    auto more = Priced(60, 9, 0, 0, 0);
    // Quantity 60 falls in the tier from 50, so 8 replaces the caller's 9 in the record as well:
    // 60 × 8 = 480.
    NewLine()->UpdateContractLine(1, more, Variant(1));
    EXPECT_EQ(Amounts(1), "1|8|480;");
    EXPECT_EQ(more->Item(Variant("PRICE")).ToDouble(), 8);
    // Only the price changes: the amount is recomputed, the quantity taken from the line.
    NewLine()->UpdateContractLine(1, Rec({{"PRICE", Variant(7.5)}}), Variant(1));
    EXPECT_EQ(Amounts(1), "1|7.5|450;");
    // A LINEAMOUNT in the record wins.
    NewLine()->UpdateContractLine(1, Rec({{"PRICE", Variant(7)}, {"LINEAMOUNT", Variant(1.5)}}), Variant(1));
    EXPECT_EQ(Amounts(1), "1|7|1.5;");
    // A blank quantity is written as NULL and reprices nothing.
    auto blank = Rec({{"QUANTITY", Variant("")}});
    // The blank becomes NULL in both the record and the table, and price 7 and amount 1.5 stay.
    NewLine()->UpdateContractLine(1, blank, Variant(1));
    EXPECT_TRUE(blank->Item(Variant("QUANTITY")).IsNull());
    EXPECT_EQ(Rows("SELECT QUANTITY, PRICE, LINEAMOUNT FROM CONTRACTLINE"), (std::vector<std::string>{"NULL|7|1.5"}));
  });
}

TEST_P(Maintenance, EveryLineIsRepricedFromTheCallersValues) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"QUANTITY", "1"}, {"LANDEDCOST", "0"}});
    Line(1, 2, {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"QUANTITY", "1"}, {"LANDEDCOST", "0"}});
    Line(1, 3, {{"QUANTITY", "1"}, {"LANDEDCOST", "0"}});
    PriceTier(1, 1, 1, "9");
    PriceTier(1, 1, 100, "6");
    PriceTier(1, 2, 1, "20");
    PriceTier(1, 2, 100, "15");
    auto rec = Priced(100, 10, 0, 0, 0);
    NewLine()->UpdateContractLine(1, rec);
    EXPECT_EQ(Amounts(1), "1|6|600;2|15|1500;3|10|1000;");
    EXPECT_EQ(Rows("SELECT QUANTITY FROM CONTRACTLINE ORDER BY CONTRACTLINEID"),
              (std::vector<std::string>{"100", "100", "100"}));
    // The record holds what the last line gave: line 3 has no tiers.
    EXPECT_EQ(rec->Item(Variant("PRICE")).ToDouble(), 10);
    // A header without lines: nothing to write.
    Header(2);
    // Header 2 has no lines; the update must simply return.
    NewLine()->UpdateContractLine(2, Priced(1, 1, 0, 0, 0));
  });
}

// SQLite: the update reads its lines to write them back, and the tier reads of its lines then run under the
// transaction's one lock: the locks an update takes do not grow with its lines.
TEST_P(Maintenance, TheTierReadsOfAnUpdateTakeNoLockOfTheirOwn) {
  // The comparison relies on SQLite's lock counter.
  if (!IsSQLite()) GTEST_SKIP() << "PostgreSQL takes no file locks";
  OnFreshThread([&] {
    // Header 1 gets 2 lines and header 2 gets 8, each line with tiers 9 from 1 and 6 from 100.
    const int32_t lines[] = {2, 8};
    for (int32_t header : {1, 2}) {
      Header(header);
      for (int32_t line = 1; line <= lines[header - 1]; ++line) {
        Line(header, line, {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"QUANTITY", "1"}, {"LANDEDCOST", "0"}});
        PriceTier(header, line, 1, "9");
        PriceTier(header, line, 100, "6");
      }
    }
    auto locks = [&](int32_t header, double quantity) {
      const uint64_t before = ado::SqliteLockCount();
      NewLine()->UpdateContractLine(header, Priced(quantity, 10, 0, 0, 0));
      return ado::SqliteLockCount() - before;
    };
    for (int32_t header : {1, 2}) locks(header, 50);  // fills the pool and the sessions' table descriptions
    // Equal counts for 2 and 8 lines show that the lock count does not grow with the number of
    // lines.
    EXPECT_EQ(locks(1, 150), locks(2, 150));
    // 150 falls in the tier from 100, so each line holds 150 × 6 = 900.
    EXPECT_EQ(Amounts(2), "1|6|900;2|6|900;3|6|900;4|6|900;5|6|900;6|6|900;7|6|900;8|6|900;");
  });
}

// The update of every line reads its lines once, in the selection it writes them back with: it costs what the
// update of the one line of a header with one line costs.
TEST_P(Maintenance, AnUpdateOfEveryLineReadsTheLinesOnce) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"QUANTITY", "1"}, {"LANDEDCOST", "0"}});
    PriceTier(1, 1, 1, "9");
    PriceTier(1, 1, 100, "6");
    // Returns the statements and SQLite locks one update adds, as a pair.
    auto cost = [&](double quantity, const Variant& line) {
      const uint64_t statements = ado::StatementCount(), locks = ado::SqliteLockCount();
      NewLine()->UpdateContractLine(1, Priced(quantity, 10, 0, 0, 0), line);
      return std::make_pair(ado::StatementCount() - statements, ado::SqliteLockCount() - locks);
    };
    cost(50, Variant(int32_t(1)));  // fills the pool and the sessions' table descriptions
    // This brings the quantity to 150, so the next call changes it to 50 and the call it is
    // compared with changes it back to 150. Every measured call therefore reprices.
    cost(150, Variant::Missing());
    const auto every = cost(50, Variant::Missing());
    // The update of every line of a one-line header must cost what the single-line update costs,
    // both in statements and in locks.
    EXPECT_EQ(every, cost(150, Variant(int32_t(1))));
    EXPECT_EQ(Amounts(1), "1|6|900;");
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Maintenance);

}  // namespace
}  // namespace contractmts_test
