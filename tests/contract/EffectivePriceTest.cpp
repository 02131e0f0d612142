// The effective price of one purchase: which active line is chosen, and how the chosen line is priced.
#include <optional>

#include "ContractFixture.h"
#include "Lib/Lib_Enum.h"
#include "ado/Diagnostics.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;

// The arguments of one GetEffectivePrice call. The defaults fit the Header and Line defaults:
// partner 42, unit PCS and a day inside the default validity. Product 555, commodity C1 and office
// O1 are the values kProduct and kCommodity name. header and line default to Missing, meaning not
// given.
struct Purchase {
  int32_t bp = 42;
  int32_t product = 555;
  std::string comm = "C1";
  std::string office = "O1";
  com::Date date = com::Date::FromParts(2026, 6, 1);
  std::string unit = "PCS";
  double quantity = 10;
  Variant header = Variant::Missing();
  Variant line = Variant::Missing();
};

class EffectivePrice : public ContractTest {
 protected:
  // header and line are passed as local copies, so whatever the call does with them leaves p
  // unchanged. Each call uses a new Contract object.
  com::DictionaryPtr Price(const Purchase& p) {
    Variant h = p.header, l = p.line;
    return NewContract()->GetEffectivePrice(p.bp, p.product, p.comm, p.office, p.date, p.unit, p.quantity, h, l);
  }
  // Tiers go first, then lines, then headers. Every case reuses ids from 1 up, so leftover rows
  // from an earlier case would otherwise take part in the next selection.
  void Clear() {
    for (const char* t : {"CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTLINE", "CONTRACTHEADER"})
      Exec(std::string("DELETE FROM ") + t);
  }
};

struct SeedLine {
  int32_t header, line;
  Columns columns;
};

// One selection case: headers with their column overrides, lines seeded through Line, the purchase
// to price, and the header and line ids that must be chosen, or none.
struct SelectionCase {
  const char* name;
  std::vector<std::pair<int32_t, Columns>> headers;
  std::vector<SeedLine> lines;
  Purchase purchase;
  std::optional<std::pair<int32_t, int32_t>> chosen;  // header and line, or none
};

// Each builder changes one field of the default Purchase, so a table row spells out only what
// differs.
Purchase On(int y, int m, int d) {
  Purchase p;
  p.date = com::Date::FromParts(y, m, d);
  return p;
}
Purchase Given(Variant header, Variant line) {
  Purchase p;
  p.header = std::move(header);
  p.line = std::move(line);
  return p;
}
Purchase WithUnit(const char* unit) {
  Purchase p;
  p.unit = unit;
  return p;
}

// Both match the default Purchase: a product line names product 555, a commodity line names
// commodity C1.
const Columns kProduct = {{"PRODID", "555"}};
const Columns kCommodity = {{"COMMCODE", "'C1'"}};

// Appends without replacing. A repeated name is resolved later by Merge inside Line, where the
// last value wins.
Columns With(Columns base, const Columns& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// A qualifying line belongs to the purchase's partner, is active, has the purchase's unit, covers
// the day inclusively at both ends (a NULL expiry never ends), and names either the product or,
// with no product, the commodity. The header's own status and dates play no part. Among qualifying
// lines, a product line beats a commodity line. Next, the higher COMMCODE wins, with NULL lowest.
// Only then does a line with the office beat one with no office, which is why an office line loses
// to a line with a commodity code.
const SelectionCase kSelection[] = {
    {"no line of the partner", {{1, {{"BUSINESSPARTNERID", "50"}}}}, {{1, 1, kProduct}}, {}, std::nullopt},
    {"product line before commodity line, whichever contract",
     {{1, {}}, {2, {}}},
     {{1, 1, kCommodity}, {2, 1, kProduct}},
     {},
     std::make_pair(2, 1)},
    {"office line before no-office line",
     {{1, {}}},
     {{1, 1, kProduct},
      {1, 2, With(kProduct, {{"ADMINOFFICE", "'O1'"}})},
      {1, 3, With(kProduct, {{"ADMINOFFICE", "NULL"}})}},
     {},
     std::make_pair(1, 2)},
    {"another office never qualifies",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"ADMINOFFICE", "'O2'"}})}},
     {},
     std::nullopt},
    {"no office qualifies for every office",
     {{1, {}}},
     {{1, 1, With(kCommodity, {{"ADMINOFFICE", "NULL"}})}},
     {},
     std::make_pair(1, 1)},
    {"a commodity line that names a product qualifies only through it",
     {{1, {}}},
     {{1, 1, With(kCommodity, {{"PRODID", "777"}})}},
     {},
     std::nullopt},
    {"higher commodity code first, NULL commodity last",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"COMMCODE", "NULL"}, {"ADMINOFFICE", "'O1'"}})},
      {1, 2, With(kProduct, {{"COMMCODE", "'A'"}})},
      {1, 3, With(kProduct, {{"COMMCODE", "'B'"}})}},
     {},
     std::make_pair(1, 3)},
    {"NULL commodity and NULL office sort lowest on both engines",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"COMMCODE", "NULL"}, {"ADMINOFFICE", "'O1'"}})},
      {1, 2, With(kProduct, {{"COMMCODE", "'A'"}, {"ADMINOFFICE", "NULL"}})}},
     {},
     std::make_pair(1, 2)},
    {"the effective date qualifies", {{1, {}}}, {{1, 1, kProduct}}, On(2026, 1, 1), std::make_pair(1, 1)},
    {"the expiry date qualifies", {{1, {}}}, {{1, 1, kProduct}}, On(2026, 12, 31), std::make_pair(1, 1)},
    {"the day after expiry does not", {{1, {}}}, {{1, 1, kProduct}}, On(2027, 1, 1), std::nullopt},
    {"the day before the effective date does not", {{1, {}}}, {{1, 1, kProduct}}, On(2025, 12, 31), std::nullopt},
    {"a NULL expiry never expires",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"EXPIRYDATE", "NULL"}})}},
     On(2099, 1, 1),
     std::make_pair(1, 1)},
    {"another unit never qualifies", {{1, {}}}, {{1, 1, kProduct}}, WithUnit("KG"), std::nullopt},
    {"an inactive line never qualifies", {{1, {}}}, {{1, 1, With(kProduct, {{"LINESTATUS", "20"}})}}, {}, std::nullopt},
    {"the header's status and dates are not tested",
     {{1, {{"HEADERSTATUS", "30"}, {"EXPIRYDATE", "TIMESTAMP '2020-01-01 00:00:00'"}}}},
     {{1, 1, kProduct}},
     {},
     std::make_pair(1, 1)},
    {"one identifier given means the general form",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"UNIT", "'KG'"}})}, {1, 2, kProduct}},
     Given(Variant(1), Variant::Missing()),
     std::make_pair(1, 2)},
    {"the other identifier alone too",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"UNIT", "'KG'"}})}, {1, 2, kProduct}},
     Given(Variant::Missing(), Variant(1)),
     std::make_pair(1, 2)},
    {"both given: the named line although unit, dates, product and office do not fit",
     {{1, {}}},
     {{1,
       1,
       {{"PRODID", "9"}, {"UNIT", "'KG'"}, {"ADMINOFFICE", "'O9'"}, {"EXPIRYDATE", "TIMESTAMP '2020-01-01 00:00:00'"}}},
      {1, 2, kProduct}},
     Given(Variant(1), Variant("1")),
     std::make_pair(1, 1)},
    {"both given: not when inactive",
     {{1, {}}},
     {{1, 1, With(kProduct, {{"LINESTATUS", "10"}})}},
     Given(Variant(1), Variant(1)),
     std::nullopt},
    {"both given: not for another partner",
     {{1, {{"BUSINESSPARTNERID", "50"}}}},
     {{1, 1, kProduct}},
     Given(Variant(1), Variant(1)),
     std::nullopt},
};

// Each case starts from empty tables, seeds its rows, prices the purchase and reads the chosen ids
// back from the dictionary. A single given id is ignored and the general search runs. With both
// ids given, text such as "1" is accepted, and only partner and line status still count.
TEST_P(EffectivePrice, ChoosesTheLineByThePreferenceOrder) {
  OnFreshThread([&] {
    for (const auto& c : kSelection) {
      SCOPED_TRACE(c.name);
      Clear();
      for (const auto& [id, columns] : c.headers) Header(id, columns);
      for (const auto& l : c.lines) Line(l.header, l.line, l.columns);
      com::DictionaryPtr r = Price(c.purchase);
      if (!c.chosen) {
        EXPECT_FALSE(r);  // no object, not an empty dictionary
        continue;
      }
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Item(Variant("CONTRACTHEADERID")).ToLong(), c.chosen->first);
      EXPECT_EQ(r->Item(Variant("CONTRACTLINEID")).ToLong(), c.chosen->second);
    }
  });
}

TEST_P(EffectivePrice, TheResultHoldsSeventeenKeysInOrderWithNullsKept) {
  OnFreshThread([&] {
    // PENALTYTERMCODE is set to NULL explicitly, while PAYMENTMETHODCODE and the other term codes
    // are simply not seeded. Both kinds must come back as Null entries, not be left out.
    Header(1, {{"CURRENCYCODE", Q("USD")}, {"PAYMENTTERMCODE", Q("P30")}, {"PENALTYTERMCODE", "NULL"}});
    Line(1, 4,
         {{"PRODID", "555"},
          {"PRICE", "12.5"},
          {"DISCPERC", "2"},
          {"DISCAMOUNT", "NULL"},
          {"FREIGHTCHG", "NULL"},
          {"LEADTIME", "14"},
          {"TAXPERCENT", "NULL"},
          {"LOTSIZE", "NULL"}});
    com::DictionaryPtr r = Price({});
    ASSERT_TRUE(r);
    std::vector<std::string> keys;
    for (const auto& e : r->Entries()) keys.push_back(e.key.ToString());
    // Key order is part of the result: the price and the two discounts, then the ids, the currency
    // and term codes from the header, and finally freight, lead time, tax and lot size from the
    // line.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "PRICE", "DISCOUNTPERCENTAGE", "DISCOUNTAMOUNT", "CONTRACTHEADERID", "CONTRACTLINEID", "CURRENCYCODE",
                  "PAYMENTTERMCODE", "PAYMENTMETHODCODE", "DELIVERYTERMCODE", "DELIVERYMETHODCODE", "PACKAGINGTERMCODE",
                  "WARRANTYTERMCODE", "PENALTYTERMCODE", "FREIGHTCHG", "LEADTIME", "TAXPERCENT", "LOTSIZE"}));
    // The Variant types are checked as well as the values: PRICE is a Double and CONTRACTHEADERID
    // a Long.
    EXPECT_EQ(r->Item(Variant("PRICE")).Type(), VT::Double);
    EXPECT_EQ(r->Item(Variant("PRICE")).ToDouble(), 12.5);
    EXPECT_EQ(r->Item(Variant("DISCOUNTPERCENTAGE")).ToDouble(), 2);
    EXPECT_EQ(r->Item(Variant("CONTRACTHEADERID")).Type(), VT::Long);
    EXPECT_EQ(r->Item(Variant("CONTRACTLINEID")).ToLong(), 4);
    EXPECT_EQ(r->Item(Variant("CURRENCYCODE")).ToString(), "USD");
    EXPECT_EQ(r->Item(Variant("PAYMENTTERMCODE")).ToString(), "P30");
    EXPECT_EQ(r->Item(Variant("LEADTIME")).ToDouble(), 14);
    for (const char* k :
         {"DISCOUNTAMOUNT", "PAYMENTMETHODCODE", "PENALTYTERMCODE", "FREIGHTCHG", "TAXPERCENT", "LOTSIZE"})
      EXPECT_TRUE(r->Item(Variant(k)).IsNull()) << k;
  });
}

// Stands in for the contract line class and records the lookups it is asked for.
struct LookupCall {
  // The arguments of one recorded lookup, compared field by field against the expected list.
  int32_t header, line;
  double quantity;
  int32_t type, kind;
};
// Shared by every recorder instance and the test. SetUp clears it, and each case clears it again
// before pricing.
std::vector<LookupCall> g_lookups;

class LookupRecorder : public com::Object {
 public:
  // Records the call, then answers a two-element array: 7 and Empty for a price lookup, 3 and 1.5
  // for a discount lookup. The expected price, percent and amount in TheLinePriceRule are exactly
  // these values.
  Variant GetContractPriceDiscFromBreakup(int32_t h, int32_t l, double q, int32_t type, int32_t kind) {
    g_lookups.push_back({h, l, q, type, kind});
    return kind == EBreakupKind::PRICE ? Variant(com::SafeArray::Vector({Variant(7.0), Variant()}))
                                       : Variant(com::SafeArray::Vector({Variant(3.0), Variant(1.5)}));
  }
  // The table is built once and exposes this single method by name, so a caller that looks the
  // method up by name finds it.
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t =
        com::DispatchBuilder<LookupRecorder>()
            .Method("GetContractPriceDiscFromBreakup", &LookupRecorder::GetContractPriceDiscFromBreakup)
            .Build();
    return &t;
  }
};

class EffectivePriceLookups : public EffectivePrice {
 protected:
  // The recorder is registered under the contract line's name after the base setup, so the
  // contract's lookups reach it. TearDown removes it before the base teardown, so the registration
  // does not outlast this fixture.
  void SetUp() override {
    EffectivePrice::SetUp();
    g_lookups.clear();
    com::RegisterFactory("ZeqoContractMTS.ContractLine", [] { return std::make_shared<LookupRecorder>(); });
  }
  void TearDown() override {
    com::UnregisterFactory("ZeqoContractMTS.ContractLine");
    EffectivePrice::TearDown();
  }
};

TEST_P(EffectivePriceLookups, TheLinePriceRule) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      Columns line;
      std::vector<LookupCall> lookups;  // quantities asked for, in order
      double price, percent, amount;
    } cases[] = {
        {"no break-ups: no lookup, the line's values", {}, {}, 10, 0.5, 0.25},
        {"price break-ups only: one lookup, discounts from the line",
         {{"INCLPRICEBKP", "1"}},
         {{1, 1, 15, 2, 1}},
         7,
         0.5,
         0.25},
        {"discount break-ups only", {{"INCLDISCBKP", "1"}}, {{1, 1, 15, 2, 2}}, 10, 3, 1.5},
        {"both kinds: two lookups",
         {{"INCLPRICEBKP", "1"}, {"INCLDISCBKP", "1"}},
         {{1, 1, 15, 2, 1}, {1, 1, 15, 2, 2}},
         7,
         3,
         1.5},
        {"cumulative: 15 + 40 called + NULL invoiced is looked up at 55",
         {{"INCLPRICEBKP", "1"}, {"PRICEDISCELIGIBILITY", "1"}, {"CALLEDQUANTITY", "40"}, {"INVOICEDQUANTITY", "NULL"}},
         {{1, 1, 55, 2, 1}},
         7,
         0.5,
         0.25},
        {"cumulative with both totals",
         {{"INCLPRICEBKP", "1"}, {"PRICEDISCELIGIBILITY", "1"}, {"CALLEDQUANTITY", "40"}, {"INVOICEDQUANTITY", "2.5"}},
         {{1, 1, 57.5, 2, 1}},
         7,
         0.5,
         0.25},
        {"non-cumulative looks up the purchase alone",
         {{"INCLPRICEBKP", "1"}, {"PRICEDISCELIGIBILITY", "2"}, {"CALLEDQUANTITY", "40"}},
         {{1, 1, 15, 2, 1}},
         7,
         0.5,
         0.25},
        {"NULL eligibility looks up the purchase alone",
         {{"INCLPRICEBKP", "1"}, {"PRICEDISCELIGIBILITY", "NULL"}, {"CALLEDQUANTITY", "40"}},
         {{1, 1, 15, 2, 1}},
         7,
         0.5,
         0.25},
        {"a NULL flag is not set", {{"INCLPRICEBKP", "NULL"}, {"INCLDISCBKP", "NULL"}}, {}, 10, 0.5, 0.25},
        {"the break-up type is passed as stored",
         {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}},
         {{1, 1, 15, 1, 1}},
         7,
         0.5,
         0.25},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Clear();
      g_lookups.clear();
      Header(1);
      Line(1, 1, Merge({{"PRODID", "555"}, {"BREAKUPTYPE", "2"}, {"DISCPERC", "0.5"}, {"DISCAMOUNT", "0.25"}}, c.line));
      Purchase p;
      p.quantity = 15;
      com::DictionaryPtr r = Price(p);
      ASSERT_TRUE(r);
      // The number of lookups is asserted first, so the per-index comparison below never reads
      // past either list.
      ASSERT_EQ(g_lookups.size(), c.lookups.size());
      for (size_t i = 0; i < c.lookups.size(); ++i) {
        EXPECT_EQ(g_lookups[i].header, c.lookups[i].header);
        EXPECT_EQ(g_lookups[i].line, c.lookups[i].line);
        EXPECT_EQ(g_lookups[i].quantity, c.lookups[i].quantity);
        EXPECT_EQ(g_lookups[i].type, c.lookups[i].type);
        EXPECT_EQ(g_lookups[i].kind, c.lookups[i].kind);
      }
      EXPECT_EQ(r->Item(Variant("PRICE")).ToDouble(), c.price);
      EXPECT_EQ(r->Item(Variant("DISCOUNTPERCENTAGE")).ToDouble(), c.percent);
      EXPECT_EQ(r->Item(Variant("DISCOUNTAMOUNT")).ToDouble(), c.amount);
    }
  });
}

// The same rule without the recorder: 15 + 40 gives a lookup quantity of 55. The price tier at 50,
// the highest not above 55, gives 8. The discount tier at 55 gives 5, and its NULL amount comes
// back as Null.
TEST_P(EffectivePrice, BreakupsPriceThroughTheContractLineClass) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1,
         {{"PRODID", "555"},
          {"INCLPRICEBKP", "1"},
          {"INCLDISCBKP", "1"},
          {"BREAKUPTYPE", "1"},
          {"PRICEDISCELIGIBILITY", "1"},
          {"CALLEDQUANTITY", "40"},
          {"INVOICEDQUANTITY", "NULL"}});
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 50, "8");
    PriceTier(1, 1, 100, "7");
    DiscountTier(1, 1, 1, "1", "0.1");
    DiscountTier(1, 1, 55, "5", "NULL");
    Purchase p;
    p.quantity = 15;
    com::DictionaryPtr r = Price(p);  // looked up at 55
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Item(Variant("PRICE")).ToDouble(), 8);
    EXPECT_EQ(r->Item(Variant("DISCOUNTPERCENTAGE")).ToDouble(), 5);
    EXPECT_TRUE(r->Item(Variant("DISCOUNTAMOUNT")).IsNull());
  });
}

// The tier lookups of the line class run on the session the selection read on: one session per call.
TEST_P(EffectivePrice, APriceWithTiersReadsOnOneSession) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"PRODID", "555"}, {"INCLPRICEBKP", "1"}, {"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "1"}});
    PriceTier(1, 1, 10, "9");
    DiscountTier(1, 1, 1, "1", "0.1");
    // Two rounds check that the single session also holds on a repeated call, not only on the
    // first one.
    for (int round = 0; round < 2; ++round) {
      // The difference of the counter around one call is the number of sessions that call lent.
      const uint64_t before = ado::SessionsLentCount();
      com::DictionaryPtr r = Price(Purchase{});
      EXPECT_EQ(ado::SessionsLentCount() - before, 1u);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Item(Variant("PRICE")).ToDouble(), 9);
      EXPECT_EQ(r->Item(Variant("DISCOUNTPERCENTAGE")).ToDouble(), 1);
    }
  });
}

TEST_P(EffectivePrice, AFlaggedLineWithoutItsBreakupsFailsNamingTheLine) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      Columns line;
      int32_t number;
      std::string text;
    } cases[] = {
        {"price",
         {{"INCLPRICEBKP", "1"}},
         Lib::ProductErrorNumber(EProductError::PriceBreakupNotFound),
         "Price BreakUp does not Exist. Contract header 1, line 3 includes price break-ups (INCLPRICEBKP) but has none "
         "in CONTRACTPRICE"},
        {"discount",
         {{"INCLDISCBKP", "1"}},
         Lib::ProductErrorNumber(EProductError::DiscountBreakupNotFound),
         "Discount BreakUp does not Exist. Contract header 1, line 3 includes discount break-ups (INCLDISCBKP) but has "
         "none in CONTRACTDISCOUNT"},
        {"no break-up type",
         {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "NULL"}},
         com::err::InvalidNull,
         "Invalid use of Null: contract header 1, line 3 includes break-ups but its BREAKUPTYPE is NULL"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Clear();
      Header(1);
      Line(1, 3, Merge({{"PRODID", "555"}, {"BREAKUPTYPE", "2"}}, c.line));
      PriceTier(1, 4, 10, "9");  // another line's tiers do not count
      com::Error e = Caught([&] { Price({}); });
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), "Vask Kelto Quor");
      // Only the method and description parts, framed by CRLF, are pinned down; the rest of the
      // message is free to vary.
      EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.GetEffectivePrice\r\n DESC: " + c.text + ".\r\n"),
                std::string::npos)
          << e.Description();
    }
  });
}

TEST_P(EffectivePrice, AsAPageCallsIt) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"PRODID", "555"}, {"PRICE", "4.25"}});
    com::ObjectPtr o = com::CreateObject("ZeqoContract.Contract");
    // The arguments come as a page sends them: product and day as text, quantity as an integer,
    // header and line left out. The call must convert each one.
    std::vector<Variant> args{Variant(42),           Variant("555"), Variant("C1"), Variant("O1"),
                              Variant("2026-06-01"), Variant("PCS"), Variant(3)};
    Variant r = o->Invoke("GetEffectivePrice", com::DispKind::Method, args);
    // A match comes back as an object Variant that is not Nothing; PRICE is read from it through
    // the Item property.
    ASSERT_TRUE(r.IsObject() && !r.IsNothing());
    EXPECT_EQ(com::GetProperty(r.ToObject(), "Item", {Variant("PRICE")}).ToDouble(), 4.25);
    args[5] = Variant("KG");
    // Switching only the unit to one no line has gives Nothing, not an error.
    EXPECT_TRUE(o->Invoke("GetEffectivePrice", com::DispKind::Method, args).IsNothing());
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(EffectivePrice);
ZEQO_INSTANTIATE_DATABASE_TEST(EffectivePriceLookups);

}  // namespace
}  // namespace contract_test
