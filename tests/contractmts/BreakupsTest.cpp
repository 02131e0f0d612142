// Break-ups: adding, deleting and updating tiers re-prices the line by the tier rule on the same transaction.
#include "LineFixture.h"

#include "Lib/Lib_Enum.h"
#include "com/SafeArray.h"

namespace contractmts_test {
namespace {

using com::Variant;

class Breakups : public LineTest {
 protected:
  // The line's tier state and price as one string: type, price flag, discount flag, price,
  // discount percent, discount amount, line amount.
  std::vector<std::string> LineState() const {
    return Rows("SELECT BREAKUPTYPE, INCLPRICEBKP, INCLDISCBKP, PRICE, DISCPERC, DISCAMOUNT, LINEAMOUNT FROM "
                "CONTRACTLINE");
  }
  // A line of 30 at 10 with no landed cost, so its amount starts at 300; the columns passed in are
  // merged with these.
  void Seed(const Columns& columns = {}) const {
    Header(1);
    Line(1, 1, contract_test::Merge({{"QUANTITY", "30"}, {"PRICE", "10"}, {"LANDEDCOST", "0"}, {"LINEAMOUNT", "300"}},
                                    columns));
  }
};

TEST_P(Breakups, TheFirstPriceTierSetsTheTypeAndRepricesTheLine) {
  OnFreshThread([&] {
    Seed();
    NewLine()->AddPriceBreakup(1, 1, Arr({Variant(10), Variant(9)}));
    // The first tier with no type argument sets type 1 and the price flag, and prices 30 at 9,
    // giving 270.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"1|1|0|9|0|0|270"}));
    // Minimum: 30 takes the tier of 20 once it exists.
    NewLine()->AddPriceBreakup(1, 1, Arr({Variant(20), Variant(8)}), Variant(2));
    // The type argument 2 does not replace the type already set; 30 × 8 = 240.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"1|1|0|8|0|0|240"}));
    EXPECT_EQ(ErrorOf([&] { NewLine()->AddPriceBreakup(1, 1, Arr({Variant(20), Variant(1)})); }),
              Product(EProductError::PriceBreakupExists));
    // A missing line is reported even when the tier argument is empty.
    EXPECT_EQ(ErrorOf([&] { NewLine()->AddPriceBreakup(1, 2, Variant()); }),
              Product(EProductError::ContractLineNotFound));
    NewLine()->AddPriceBreakup(1, 1, Variant(5));  // not an array: nothing happens
    EXPECT_EQ(Rows("SELECT QUANTITY, PRICE FROM CONTRACTPRICE ORDER BY QUANTITY"),
              (std::vector<std::string>{"10|9", "20|8"}));
  });
}

TEST_P(Breakups, UpToPicksTheSmallestTierAtOrAboveTheQuantity) {
  OnFreshThread([&] {
    Seed();
    NewLine()->AddPriceBreakup(1, 1, Arr({Variant(50), Variant(8)}), Variant(2));
    NewLine()->AddPriceBreakup(1, 1, Arr({Variant(10), Variant(9)}));
    // Here 2 came with the first tier and set type 2: 30 takes 50, the smallest tier at or above
    // it, at 8.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"2|1|0|8|0|0|240"}));
    // A discount tier under a line with price tiers keeps the type.
    NewLine()->AddDiscountBreakup(1, 1, Arr({Variant(40), Variant(10), Variant(0)}), Variant(1));
    // The discount tier of 40 is the one UPTO picks for 30, so 10 percent comes off 240, giving
    // 216.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"2|1|1|8|10|0|216"}));
    EXPECT_EQ(ErrorOf([&] { NewLine()->AddDiscountBreakup(1, 1, Arr({Variant(40), Variant(1), Variant(0)})); }),
              Product(EProductError::DiscountBreakupExists));
  });
}

TEST_P(Breakups, UpdatesPairTiersByQuantityAndPassTypeZero) {
  OnFreshThread([&] {
    Seed();
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 20, "8");
    PriceTier(1, 1, 100, "7");
    // The caller's table in descending order, with a quantity that is no tier.
    com::SafeArray t = com::SafeArray::Matrix(2, 3);
    t.At(0, 0) = Variant(20);
    t.At(1, 0) = Variant(5);
    t.At(0, 1) = Variant(10);
    t.At(1, 1) = Variant(6);
    t.At(0, 2) = Variant(55);
    t.At(1, 2) = Variant(1);
    // Tiers pair by quantity, not position: index 0 of the first dimension is the quantity, 1 the
    // price; 55 matches no tier and is passed over, and only an update matching nothing fails, as
    // below.
    NewLine()->UpdatePriceBreakUps(1, 1, Variant(t));
    EXPECT_EQ(Rows("SELECT QUANTITY, PRICE FROM CONTRACTPRICE ORDER BY QUANTITY"),
              (std::vector<std::string>{"10|6", "20|5", "100|7"}));
    // Both flags were clear: the type becomes 0, walked as Minimum (30 takes the tier of 20).
    EXPECT_EQ(LineState(), (std::vector<std::string>{"0|1|0|5|0|0|150"}));
    com::SafeArray none = com::SafeArray::Matrix(2, 1);
    none.At(0, 0) = Variant(99);
    none.At(1, 0) = Variant(1);
    EXPECT_EQ(ErrorOf([&] { NewLine()->UpdatePriceBreakUps(1, 1, Variant(none)); }),
              Product(EProductError::PriceBreakupNotFound));
  });
}

TEST_P(Breakups, DeletingTheLastTierKeepsThePriceAndClearsTheState) {
  OnFreshThread([&] {
    Seed({{"INCLPRICEBKP", "1"}, {"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "1"}, {"PRICE", "9"}, {"DISCPERC", "10"},
          {"LINEAMOUNT", "243"}});
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 20, "8");
    DiscountTier(1, 1, 10, "10", "0");
    DiscountTier(1, 1, 20, "10", "5");
    EXPECT_EQ(ErrorOf([&] { NewLine()->DeletePriceBreakups(1, 1, Arr({Variant(1), Variant(2)})); }),
              Product(EProductError::PriceBreakupNotFound));
    // Of three quantities one is a tier; the rest re-prices the line (the tier of 10).
    NewLine()->DeletePriceBreakups(1, 1, Arr({Variant(20), Variant(3), Variant(4)}));
    // The discount columns still read 10 and 0 although the tier of 20 holds amount 5; only the
    // discount deletions below bring that 5 in.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"1|1|1|9|10|0|243"}));
    NewLine()->DeletePriceBreakups(1, 1, Arr({Variant(10)}));
    // With the last price tier gone the price flag clears, but the type stays while discount tiers
    // remain.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"1|0|1|9|10|0|243"}));
    // The remaining discount tier gives another amount.
    NewLine()->DeleteDiscountBreakups(1, 1, Arr({Variant(10)}));
    // Line amount 265 is 30 × 9 = 270 less the amount 5, with the 10 percent not taken off as
    // well.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"1|0|1|9|10|5|265"}));
    NewLine()->DeleteDiscountBreakups(1, 1, Arr({Variant(20)}));
    // Both flags clear, so the type becomes NULL; price and discounts keep their last values.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"NULL|0|0|9|10|5|265"}));
    // An empty argument with no tiers left must return without raising.
    NewLine()->DeleteDiscountBreakups(1, 1, Variant());
  });
}

TEST_P(Breakups, ATierUpdateThatFailsBeforeRepricingCastsNoVote) {
  OnFreshThread([&] {
    Seed();
    InTransaction([&] {
      NewLine()->AddPriceBreakup(1, 1, Arr({Variant(10), Variant(9)}));
      com::SafeArray none = com::SafeArray::Matrix(2, 1);
      none.At(0, 0) = Variant(99);
      none.At(1, 0) = Variant(1);
      EXPECT_EQ(ErrorOf([&] { NewLine()->UpdateDiscountBreakUps(1, 1, Variant(none)); }),
                Product(EProductError::DiscountBreakupNotFound));
    });
    // The tier added and its re-pricing outlast the failed update, so the enclosing transaction
    // still committed.
    EXPECT_EQ(LineState(), (std::vector<std::string>{"1|1|0|9|0|0|270"}));
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(Breakups);

}  // namespace
}  // namespace contractmts_test
