// The update of every line of a header with a new quantity: each line takes what the tier rule gives it for
// that quantity, and the tiers are read once for the header, not once a line.
#include "LineFixture.h"

#include "Lib/Lib_Enum.h"
#include "ado/Diagnostics.h"
#include "com/Text.h"

namespace contractmts_test {
namespace {

using com::Variant;

class ManyLineTiers : public LineTest {
 protected:
  static com::DictionaryPtr Priced(double qty) {
    return Rec({{"QUANTITY", Variant(qty)},
                {"PRICE", Variant(99.0)},
                {"DISCPERC", Variant(0.0)},
                {"DISCAMOUNT", Variant(0.0)},
                {"LANDEDCOST", Variant(0.0)}});
  }
  std::vector<std::string> Stored(int32_t header) const {
    return Rows("SELECT CONTRACTLINEID, QUANTITY, PRICE, DISCPERC, DISCAMOUNT, LINEAMOUNT FROM CONTRACTLINE WHERE "
                "CONTRACTHEADERID = " +
                std::to_string(header) + " ORDER BY CONTRACTLINEID");
  }
  // The same lines under each header: tiers shared by several lines and tiers of a line's own, both types and a
  // type walked as Minimum, price and discount tiers, a flag without tiers and tiers without the flag.
  void Lines(int32_t header) const {
    const auto line = [&](int32_t id, const char* price, const char* disc, const char* type) {
      Line(header, id, {{"INCLPRICEBKP", price}, {"INCLDISCBKP", disc}, {"BREAKUPTYPE", type}, {"QUANTITY", "1"},
                        {"PRICE", "99"}, {"DISCPERC", "0"}, {"DISCAMOUNT", "0"}, {"LANDEDCOST", "0"}});
    };
    line(1, "1", "0", "1");
    line(2, "1", "0", "2");
    line(3, "1", "1", "1");
    line(4, "1", "1", "2");
    line(5, "0", "0", "1");
    line(6, "1", "0", "0");
    line(7, "0", "1", "2");
    for (int32_t id : {1, 2, 5, 6}) {
      PriceTier(header, id, 10, "9");
      PriceTier(header, id, 50, "8");
      PriceTier(header, id, 100, "7");
    }
    PriceTier(header, 3, 20, "30");
    PriceTier(header, 3, 40, "25");
    DiscountTier(header, 3, 10, "1.5", "0");
    DiscountTier(header, 3, 50, "2.5", "NULL");
    DiscountTier(header, 7, 10, "1", "2");
    DiscountTier(header, 7, 50, "3", "4");
    // Line 4 includes both kinds and has no tier of either.
  }
  void Reset() const { Exec("UPDATE CONTRACTLINE SET QUANTITY = 1, PRICE = 99, DISCPERC = 0, DISCAMOUNT = 0"); }
};

TEST_P(ManyLineTiers, EveryLineTakesWhatTheTierRuleGivesItAlone) {
  OnFreshThread([&] {
    Header(1);
    Header(2);
    Lines(1);
    Lines(2);
    // Below, at and between the tiers' quantities, and above them all.
    for (double qty : {5.0, 10.0, 20.0, 30.0, 40.0, 50.0, 50.5, 100.0, 150.0}) {
      SCOPED_TRACE("quantity " + com::FormatDouble(qty));
      Reset();
      NewLine()->UpdateContractLine(1, Priced(qty));
      for (int32_t id = 1; id <= 7; ++id) NewLine()->UpdateContractLine(2, Priced(qty), Variant(id));
      EXPECT_EQ(Stored(1), Stored(2));
    }
    // Some of the rule's own cases, on the last update (150) and once more for 30.
    EXPECT_EQ(Stored(1), (std::vector<std::string>{"1|150|7|0|0|1050", "2|150|7|0|0|1050", "3|150|25|2.5|0|3656.25",
                                                   "4|150|99|0|0|14850", "5|150|99|0|0|14850",
                                                   "6|150|7|0|0|1050", "7|150|99|3|4|14846"}));
    Reset();
    NewLine()->UpdateContractLine(1, Priced(30));
    EXPECT_EQ(Stored(1), (std::vector<std::string>{"1|30|9|0|0|270", "2|30|8|0|0|240", "3|30|30|1.5|0|886.5",
                                                   "4|30|99|0|0|2970", "5|30|99|0|0|2970", "6|30|9|0|0|270",
                                                   "7|30|99|3|4|2966"}));
  });
}

// Beside the write of each line, the statements of an update of every line do not grow with its lines: the
// tiers of each kind are read once.
TEST_P(ManyLineTiers, TheTiersOfEveryLineAreReadOnce) {
  OnFreshThread([&] {
    const int32_t lines[] = {2, 8};
    for (int32_t header : {1, 2}) {
      Header(header);
      for (int32_t line = 1; line <= lines[header - 1]; ++line) {
        Line(header, line, {{"INCLPRICEBKP", "1"}, {"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "1"}, {"QUANTITY", "1"},
                            {"DISCPERC", "0"}, {"DISCAMOUNT", "0"}, {"LANDEDCOST", "0"}});
        PriceTier(header, line, 1, "9");
        PriceTier(header, line, 100, "6");
        DiscountTier(header, line, 1, "1", "0");
      }
    }
    com::DictionaryPtr rec;
    auto statements = [&](int32_t header, double quantity) {
      rec = Priced(quantity);
      const uint64_t before = ado::StatementCount();
      NewLine()->UpdateContractLine(header, rec);
      return ado::StatementCount() - before;
    };
    for (int32_t header : {1, 2}) statements(header, 50);  // fills the pool and the sessions' table descriptions
    EXPECT_EQ(statements(1, 150) - lines[0], statements(2, 150) - lines[1]);
    // The tier value the record takes is the tier rule's, of the same type.
    EXPECT_EQ(rec->Item(Variant("PRICE")).Type(), com::VT::Double);
    EXPECT_EQ(rec->Item(Variant("PRICE")).ToDouble(), 6);
    EXPECT_EQ(Rows("SELECT DISTINCT PRICE, DISCPERC, LINEAMOUNT FROM CONTRACTLINE"),
              (std::vector<std::string>{"6|0|900"}));
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(ManyLineTiers);

}  // namespace
}  // namespace contractmts_test
