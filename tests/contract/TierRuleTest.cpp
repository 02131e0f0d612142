// The tier rule of "ZeqoContractMTS.ContractLine", called by member name as the contract queries call it.
#include "ContractFixture.h"

#include "ZeqoContractMTS/ContractLine.h"
#include "com/Registry.h"
#include "mts/Transaction.h"

namespace contract_test {
namespace {

using com::Variant;

class TierRule : public ContractTest {
 protected:
  Variant Lookup(int32_t header, int32_t line, double quantity, int32_t type, int32_t kind) {
    com::ObjectPtr o = com::CreateObject("ZeqoContractMTS.ContractLine");
    std::vector<Variant> args{Variant(header), Variant(line), Variant(quantity), Variant(type), Variant(kind)};
    // Each call creates a new object and dispatches by member name, with arguments ordered header,
    // line, quantity, breakup type, kind; the Variant comes back untouched so tests can check its
    // shape or emptiness.
    return o->Invoke("GetContractPriceDiscFromBreakup", com::DispKind::Method, args);
  }
};

TEST_P(TierRule, PriceTiersByTypeAndQuantity) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"INCLPRICEBKP", "1"}});
    // With tiers 10, 50 and 100 at 9, 8 and 7, UPTO takes the smallest tier at or above the
    // quantity (30 gives 50 at 8; 150, above all, takes 100) and Minimum the largest at or below
    // it (30 gives 10 at 9; 5, below all, takes 10).
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 50, "8");
    PriceTier(1, 1, 100, "7");
    struct Case {
      int32_t type;
      double quantity;
      double price;
    } cases[] = {
        {EBreakupType::UPTO, 30, 8},
        {EBreakupType::UPTO, 10, 9},
        {EBreakupType::UPTO, 150, 7},
        {EBreakupType::UPTO, 0, 9},
        {EBreakupType::UPTO, 50.5, 7},
        {EBreakupType::Minimum, 30, 9},
        {EBreakupType::Minimum, 5, 9},
        {EBreakupType::Minimum, 100, 7},
        {EBreakupType::Minimum, 120, 7},
        {EBreakupType::Minimum, 50, 8},
        {0, 60, 8},
        {7, 99.99, 8},
    };
    // Types 0 and 7 resolve as Minimum does: under UPTO 60 would take 100 at 7, but the expected 8
    // is the tier of 50.
    for (const auto& c : cases) {
      SCOPED_TRACE("type " + std::to_string(c.type) + ", quantity " + com::FormatDouble(c.quantity));
      Variant r = Lookup(1, 1, c.quantity, c.type, EBreakupKind::PRICE);
      // A hit is an array indexed 0 to 1: a Double price, then Empty for the price kind.
      ASSERT_TRUE(r.IsArray());
      ASSERT_EQ(r.Arr().LBound(), 0);
      ASSERT_EQ(r.Arr().UBound(), 1);
      EXPECT_EQ(r.Arr().At(0).Type(), com::VT::Double);
      EXPECT_EQ(r.Arr().At(0).ToDouble(), c.price);
      EXPECT_TRUE(r.Arr().At(1).IsEmpty());
    }
  });
}

TEST_P(TierRule, DiscountTiersGivePercentageAndAmount) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 2, {{"INCLDISCBKP", "1"}});
    DiscountTier(1, 2, 10, "1.5", "0");
    DiscountTier(1, 2, 50, "2.5", "NULL");
    // Any kind but 1 reads the discount tiers.
    for (int32_t kind : {int32_t{EBreakupKind::DISCOUNT}, 0, 9}) {
      Variant r = Lookup(1, 2, 60, EBreakupType::Minimum, kind);
      ASSERT_TRUE(r.IsArray());
      EXPECT_EQ(r.Arr().At(0).ToDouble(), 2.5);
      EXPECT_TRUE(r.Arr().At(1).IsNull());  // a NULL column gives a null element
    }
    // 20 lies between the tiers: UPTO takes 50 (2.5), Minimum takes 10 (1.5, amount 0).
    Variant r = Lookup(1, 2, 20, EBreakupType::UPTO, EBreakupKind::DISCOUNT);
    EXPECT_EQ(r.Arr().At(0).ToDouble(), 2.5);
    r = Lookup(1, 2, 20, EBreakupType::Minimum, EBreakupKind::DISCOUNT);
    EXPECT_EQ(r.Arr().At(0).ToDouble(), 1.5);
    EXPECT_EQ(r.Arr().At(1).ToDouble(), 0);
  });
}

TEST_P(TierRule, NoTiersOfTheKindGiveEmpty) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1);
    PriceTier(1, 1, 10, "9");
    // A missing tier kind, line or header each yields Empty rather than an array, and raises
    // nothing.
    EXPECT_TRUE(Lookup(1, 1, 10, EBreakupType::UPTO, EBreakupKind::DISCOUNT).IsEmpty());
    EXPECT_TRUE(Lookup(1, 2, 10, EBreakupType::UPTO, EBreakupKind::PRICE).IsEmpty());
    EXPECT_TRUE(Lookup(9, 1, 10, EBreakupType::Minimum, EBreakupKind::PRICE).IsEmpty());
  });
}

TEST_P(TierRule, TheClassRequiresATransactionAndCastsNoVote) {
  OnFreshThread([&] {
    auto entry = com::LookupClass("ZeqoContractMTS.ContractLine");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->attribute, mts::TxAttribute::Required);
    Header(1);
    Line(1, 1);
    PriceTier(1, 1, 10, "9");
    auto before = mts::GetTransactionStats();
    {
      auto line =
          std::dynamic_pointer_cast<ZeqoContractMTS::IContractLine>(com::CreateObject("ZeqoContractMTS.ContractLine"));
      ASSERT_TRUE(line);
      // Quantity 5 lies below every tier, so either rule lands on the tier of 10 at 9.
      EXPECT_EQ(line->GetContractPriceDiscFromBreakup(1, 1, 5, 2, 1).Arr().At(0).ToDouble(), 9);
    }
    // Released without a vote: its own transaction ends and commits nothing.
    auto after = mts::GetTransactionStats();
    // The Required attribute gave the object its own transaction; releasing it ends that
    // transaction, which is counted as committed rather than rolled back.
    EXPECT_EQ(after.committed, before.committed + 1);
    EXPECT_EQ(after.rolledBack, before.rolledBack);
  });
}

TEST_P(TierRule, LaterMembersSayTheyAreNotImplementedYet) {
  OnFreshThread([&] {
    com::ObjectPtr o = com::CreateObject("ZeqoContractMTS.ContractLine");
    std::vector<Variant> args{Variant(1), Variant(1), Variant("APP"), Variant(1.0), Variant(1.0)};
    com::Error e = Caught([&] { o->Invoke("UpdateCalledValues", com::DispKind::Method, args); });
    EXPECT_EQ(e.Number(), com::err::InvalidCall);
    EXPECT_EQ(e.Source(), "ZeqoContractMTS.ContractLine.UpdateCalledValues");
    EXPECT_EQ(e.Description(), "UpdateCalledValues is not implemented yet");
  });
}

// Runs every test above once for each database parameter the macro provides.
ZEQO_INSTANTIATE_DATABASE_TEST(TierRule);

}  // namespace
}  // namespace contract_test
