// The effective price of many products in one call.
#include <algorithm>

#include "ContractFixture.h"
#include "Lib/Lib_Enum.h"
#include "ado/Diagnostics.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;

// A request item: partner, commodity code, unit.
Variant Item(int32_t partner, const std::string& comm, const std::string& unit = "PCS") {
  return Arr({Variant(partner), Variant(comm), Variant(unit)});
}

// Fixture for GetEffectivePriceforPdts; its helpers build requests, render the chosen lines and
// empty the contract tables between cases.
class PriceForProducts : public ContractTest {
 protected:
  // Every call asks for the same fixed day, so each seeded line's EFFECTIVEDATE and EXPIRYDATE
  // decide whether that line qualifies.
  com::DictionaryPtr Price(const com::DictionaryPtr& request, const std::string& office = "O1", double quantity = 10) {
    return NewContract()->GetEffectivePriceforPdts(office, Day(2026, 6, 1), quantity, request);
  }
  // Entries are added in list order. The tests read that order back through Entries() to check
  // that the result follows the request.
  static com::DictionaryPtr Request(std::initializer_list<std::pair<Variant, Variant>> items) {
    auto d = com::Dictionary::New();
    for (const auto& [k, v] : items) d->Add(k, v);
    return d;
  }
  // "header/line" of each entry, in the result's order.
  static std::vector<std::string> Chosen(const com::DictionaryPtr& r) {
    std::vector<std::string> out;
    for (const auto& e : r->Entries())
      out.push_back(e.key.ToString() + ":" + e.item.Arr().At(0).ToString() + "/" + e.item.Arr().At(1).ToString());
    return out;
  }
  // Empties the price and discount tiers first, then lines, then headers, so the next case starts
  // from no contract data at all.
  void Clear() {
    for (const char* t : {"CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTLINE", "CONTRACTHEADER"})
      Exec(std::string("DELETE FROM ") + t);
  }
};

// One line to seed: its header, line id and raw SQL column values passed on to Line.
struct SeedLine {
  int32_t header, line;
  Columns columns;
};

// Each case seeds its own headers and lines, prices one request and compares the "key:header/line"
// strings. The cases cover the ordering rules: lowest header first, then within a header a product
// line before a commodity line and an office line before one without.
TEST_P(PriceForProducts, ChoosesPerProductLowestHeaderFirst) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      std::vector<int32_t> headers;
      std::vector<SeedLine> lines;
      std::vector<std::pair<Variant, Variant>> request;
      std::vector<std::string> chosen;
      std::string office = "O1";
    } cases[] = {
        {"nothing qualifies: an empty dictionary", {1}, {{1, 1, {{"PRODID", "9"}}}}, {{555, Item(42, "C1")}}, {}},
        {"three requested, lines for two: two keys in the request's order",
         {1},
         {{1, 1, {{"PRODID", "555"}}}, {1, 2, {{"PRODID", "557"}}}},
         {{557, Item(42, "C7")}, {556, Item(42, "C6")}, {555, Item(42, "C5")}},
         {"557:1/2", "555:1/1"}},
        {"a commodity line of header 7 before a product line of header 12",
         {7, 12},
         {{12, 1, {{"PRODID", "555"}}}, {7, 1, {{"COMMCODE", "'C1'"}}}},
         {{555, Item(42, "C1")}},
         {"555:7/1"}},
        {"within one header the product line first",
         {7},
         {{7, 1, {{"COMMCODE", "'C1'"}}}, {7, 2, {{"PRODID", "555"}}}},
         {{555, Item(42, "C1")}},
         {"555:7/2"}},
        {"within one header the office line first",
         {7},
         {{7, 1, {{"PRODID", "555"}}}, {7, 2, {{"PRODID", "555"}, {"ADMINOFFICE", "'O1'"}}}},
         {{555, Item(42, "C1")}},
         {"555:7/2"}},
        {"two products of one commodity and partner share its line",
         {3, 4},
         {{4, 1, {{"COMMCODE", "'C1'"}}}, {3, 2, {{"COMMCODE", "'C1'"}}}},
         {{555, Item(42, "C1")}, {556, Item(42, "C1")}},
         {"555:3/2", "556:3/2"}},
        {"a commodity line in the first product's unit does not price the second product",
         {3, 4},
         {{3, 1, {{"COMMCODE", "'C1'"}, {"UNIT", "'PCS'"}}}, {4, 1, {{"COMMCODE", "'C1'"}, {"UNIT", "'KG'"}}}},
         {{555, Item(42, "C1", "PCS")}, {556, Item(42, "C1", "KG")}},
         {"555:3/1", "556:4/1"}},
        {"nor does a commodity line of another partner",
         {3, 4},
         {{3, 1, {{"COMMCODE", "'C1'"}}}, {4, 1, {{"COMMCODE", "'C1'"}}}},
         {{555, Item(42, "C1")}, {556, Item(50, "C1")}},
         {"555:3/1"}},
        {"another office, another unit, an inactive line or dates outside never qualify",
         {1},
         {{1, 1, {{"PRODID", "555"}, {"ADMINOFFICE", "'O2'"}}},
          {1, 2, {{"PRODID", "555"}, {"UNIT", "'KG'"}}},
          {1, 3, {{"PRODID", "555"}, {"LINESTATUS", "20"}}},
          {1, 4, {{"PRODID", "555"}, {"EXPIRYDATE", D(2026, 5, 31)}}},
          {1, 5, {{"PRODID", "555"}, {"EFFECTIVEDATE", D(2026, 6, 2)}}}},
         {{555, Item(42, "C1")}},
         {}},
        {"boundary dates and a NULL expiry qualify",
         {1},
         {{1, 1, {{"PRODID", "555"}, {"EXPIRYDATE", D(2026, 6, 1)}}},
          {1, 2, {{"PRODID", "556"}, {"EFFECTIVEDATE", D(2026, 6, 1)}}},
          {1, 3, {{"PRODID", "557"}, {"EXPIRYDATE", "NULL"}}}},
         {{555, Item(42, "C1")}, {556, Item(42, "C1")}, {557, Item(42, "C1")}},
         {"555:1/1", "556:1/2", "557:1/3"}},
        {"keys keep the request's own type (text here)",
         {1},
         {{1, 1, {{"PRODID", "555"}}}},
         {{Variant("555"), Item(42, "C1")}},
         {"555:1/1"}},
        {"an office and a commodity code with quotes",
         {1},
         {{1, 1, {{"COMMCODE", "'C''1'"}, {"ADMINOFFICE", "'O''1'"}}}},
         {{555, Item(42, "C'1")}},
         {"555:1/1"},
         "O'1"},
    };
    // Clear runs before each case, so no case sees lines left over from another.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Clear();
      for (int32_t h : c.headers) Header(h);
      for (const auto& l : c.lines) Line(l.header, l.line, l.columns);
      auto request = com::Dictionary::New();
      for (const auto& [k, v] : c.request) request->Add(k, v);
      auto r = Price(request, c.office);
      ASSERT_TRUE(r);
      EXPECT_EQ(Chosen(r), c.chosen);
      for (const auto& e : r->Entries()) {
        // Exists and SameAs both check that every result key is one of the request's keys. The
        // text "555" case shows the key keeps the type it was given.
        ASSERT_TRUE(request->Exists(e.key));  // the request's own key, of its own type
        auto it =
            std::find_if(c.request.begin(), c.request.end(), [&](const auto& q) { return q.first.SameAs(e.key); });
        EXPECT_NE(it, c.request.end());
      }
    }
  });
}

// Each entry holds eight values: header, line, price, discount percent, discount amount, the
// header's currency, tax percent and freight. NULL columns stay null.
TEST_P(PriceForProducts, EntriesHoldEightValuesWithNullsKept) {
  OnFreshThread([&] {
    Header(1, {{"CURRENCYCODE", Q("USD")}});
    Line(1, 2,
         {{"PRODID", "555"},
          {"PRICE", "3.5"},
          {"DISCPERC", "NULL"},
          {"DISCAMOUNT", "0.5"},
          {"TAXPERCENT", "19"},
          {"FREIGHTCHG", "NULL"}});
    Line(1, 3, {{"PRODID", "556"}, {"PRICE", "4"}, {"TAXPERCENT", "7"}, {"FREIGHTCHG", "2"}});
    auto r = Price(Request({{555, Item(42, "C1")}, {556, Item(42, "C1")}}));
    ASSERT_EQ(r->Count(), 2);
    const com::SafeArray& a = r->Item(Variant(555)).Arr();
    ASSERT_EQ(a.LBound(), 0);
    ASSERT_EQ(a.UBound(), 7);
    EXPECT_EQ(a.At(0).Type(), VT::Long);
    EXPECT_EQ(a.At(0).ToLong(), 1);
    EXPECT_EQ(a.At(1).ToLong(), 2);
    EXPECT_EQ(a.At(2).ToDouble(), 3.5);
    EXPECT_TRUE(a.At(3).IsNull());
    EXPECT_EQ(a.At(4).ToDouble(), 0.5);
    EXPECT_EQ(a.At(5).ToString(), "USD");
    EXPECT_EQ(a.At(6).ToDouble(), 19);
    EXPECT_TRUE(a.At(7).IsNull());
    // Each entry is its own copy.
    const com::SafeArray& b = r->Item(Variant(556)).Arr();
    EXPECT_EQ(b.At(1).ToLong(), 3);
    EXPECT_EQ(b.At(7).ToDouble(), 2);
    EXPECT_EQ(a.At(1).ToLong(), 2);
  });
}

TEST_P(PriceForProducts, BreakupsAreLookedUpForEachChosenLine) {
  OnFreshThread([&] {
    Header(1);
    // Product 555: cumulative, 40 called, 5 invoiced; product 556: cumulative without totals.
    Line(1, 1,
         {{"PRODID", "555"},
          {"INCLPRICEBKP", "1"},
          {"BREAKUPTYPE", "1"},
          {"PRICEDISCELIGIBILITY", "1"},
          {"CALLEDQUANTITY", "40"},
          {"INVOICEDQUANTITY", "5"}});
    Line(1, 2,
         {{"PRODID", "556"},
          {"INCLPRICEBKP", "1"},
          {"INCLDISCBKP", "1"},
          {"BREAKUPTYPE", "1"},
          {"PRICEDISCELIGIBILITY", "1"}});
    PriceTier(1, 1, 10, "9");
    PriceTier(1, 1, 50, "8");
    PriceTier(1, 2, 10, "6");
    PriceTier(1, 2, 50, "5");
    DiscountTier(1, 2, 1, "2", "0.5");
    auto r = Price(Request({{555, Item(42, "C1")}, {556, Item(42, "C1")}}), "O1", 10);
    ASSERT_EQ(r->Count(), 2);
    EXPECT_EQ(r->Item(Variant(555)).Arr().At(2).ToDouble(), 8);  // 10 + 40 + 5 = 55
    EXPECT_EQ(r->Item(Variant(556)).Arr().At(2).ToDouble(), 6);  // 10
    EXPECT_EQ(r->Item(Variant(556)).Arr().At(3).ToDouble(), 2);
    EXPECT_EQ(r->Item(Variant(556)).Arr().At(4).ToDouble(), 0.5);
    // Products priced through one commodity line share its break-ups: asked once, the same price for each.
    Line(1, 4, {{"COMMCODE", Q("K")}, {"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}});
    PriceTier(1, 4, 10, "7");
    // Counts the statements one Price call issues and keeps its result in r for the checks that
    // follow.
    auto statements = [&](const com::DictionaryPtr& request) {
      const uint64_t before = ado::StatementCount();
      r = Price(request);
      return ado::StatementCount() - before;
    };
    const uint64_t one = statements(Request({{700, Item(42, "K")}}));
    // Three products on the same commodity line cost no more statements than one, so the line's
    // break-ups are read once, not once per product.
    EXPECT_EQ(statements(Request({{700, Item(42, "K")}, {701, Item(42, "K")}, {702, Item(42, "K")}})), one);
    EXPECT_EQ(Chosen(r), (std::vector<std::string>{"700:1/4", "701:1/4", "702:1/4"}));
    for (int32_t product : {700, 701, 702}) EXPECT_EQ(r->Item(Variant(product)).Arr().At(2).ToDouble(), 7);
    // A chosen line flagged for break-ups it lacks fails the whole call, naming the line.
    Line(1, 3, {{"PRODID", "557"}, {"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "2"}});
    // Product 555 alone would price fine; the failure on 557's line still fails the whole call.
    com::Error e = Caught([&] { Price(Request({{555, Item(42, "C1")}, {557, Item(42, "C1")}})); });
    EXPECT_EQ(e.Number(), Lib::ProductErrorNumber(EProductError::DiscountBreakupNotFound));
    EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.GetEffectivePriceforPdts\r\n DESC: Discount BreakUp "
                                   "does not Exist. Contract header 1, line 3 includes discount break-ups"),
              std::string::npos)
        << e.Description();
  });
}

TEST_P(PriceForProducts, BadRequestsFailAndAnEmptyOneAsksNothing) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"PRODID", "555"}});
    struct Case {
      const char* name;
      Variant key, item;
      int32_t number;
    } cases[] = {
        {"an item that is not an array", Variant(555), Variant(42), com::err::TypeMismatch},
        {"an item without a unit", Variant(555), Arr({42, "C1"}), com::err::Subscript},
        {"a key that is not a number", Variant("X5"), Item(42, "C1"), com::err::TypeMismatch},
        {"a partner that is not a number", Variant(555), Arr({"forty-two", "C1", "PCS"}), com::err::TypeMismatch},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto request = com::Dictionary::New();
      request->Add(c.key, c.item);
      com::Error e = Caught([&] { Price(request); });
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.GetEffectivePriceforPdts\r\n"), std::string::npos);
    }
    // An empty request must return an empty dictionary without sending any query.
    const uint64_t before = ado::StatementCount();
    auto r = Price(com::Dictionary::New());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Count(), 0);
    EXPECT_EQ(ado::StatementCount(), before + 1);  // the connection's isolation statement, no query
  });
}

// 5000 products in one call and one statement on both engines; the result keeps the request's order.
TEST_P(PriceForProducts, FiveThousandProductsInOneCall) {
  OnFreshThread([&] {
    const int32_t n = 5000;
    Header(1);
    Header(2);
    Header(3);
    // Products 1..n: every product but the multiples of 7 has a line of its own, in header 2 or 3; the
    // multiples of 7 share commodity lines "K0".."K6" of header 1 (by product / 7 modulo 7), so products
    // far apart in the request, asked in different statements, share a line.
    auto cn = Connect();
    // values collects VALUES tuples, and flush sends them as one INSERT every 500 rows, so no
    // single statement carries all 5000 lines.
    std::string values;
    int32_t rows = 0;
    auto flush = [&] {
      if (values.empty()) return;
      cn->Execute(
          "INSERT INTO CONTRACTLINE (CONTRACTHEADERID, CONTRACTLINEID, LINESTATUS, UNIT, PRICE, DISCPERC, "
          "DISCAMOUNT, INCLPRICEBKP, INCLDISCBKP, PRODID, COMMCODE, EFFECTIVEDATE, EXPIRYDATE) VALUES " +
          values);
      values.clear();
      rows = 0;
    };
    // prod and comm are raw SQL literals, either "NULL" or a quoted or numeric value.
    auto add = [&](int32_t h, int32_t l, const std::string& prod, const std::string& comm, double price) {
      if (!values.empty()) values += ", ";
      values += "(" + std::to_string(h) + ", " + std::to_string(l) + ", 25, 'PCS', " + com::FormatDouble(price) +
                ", 0, 0, 0, 0, " + prod + ", " + comm + ", " + D(2026, 1, 1) + ", " + D(2026, 12, 31) + ")";
      if (++rows == 500) flush();
    };
    for (int32_t k = 0; k < 7; ++k) add(1, k + 1, "NULL", Q("K" + std::to_string(k)), 100 + k);
    for (int32_t p = 1; p <= n; ++p)
      if (p % 7 != 0) add(2 + p % 2, p, std::to_string(p), "NULL", p / 100.0);
    flush();
    cn->Close();

    // The request runs from n down to 1, so that its order is not the order of the lines.
    auto request = com::Dictionary::New();
    for (int32_t p = n; p >= 1; --p)
      request->Add(Variant(p), Item(42, p % 7 == 0 ? "K" + std::to_string(p / 7 % 7) : "X"));
    const uint64_t before = ado::StatementCount();
    auto r = Price(request);
    const uint64_t statements = ado::StatementCount() - before;
    ASSERT_EQ(r->Count(), n);
    // Entries must come back from n down to 1, the request's order, not the order of the lines.
    int32_t expected = n;
    for (const auto& e : r->Entries()) {
      const int32_t p = e.key.ToLong();
      ASSERT_EQ(p, expected--);
      const com::SafeArray& a = e.item.Arr();
      if (p % 7 == 0) {
        ASSERT_EQ(a.At(0).ToLong(), 1) << p;
        ASSERT_EQ(a.At(1).ToLong(), p / 7 % 7 + 1) << p;
        ASSERT_EQ(a.At(2).ToDouble(), 100 + p / 7 % 7) << p;
      } else {
        ASSERT_EQ(a.At(0).ToLong(), 2 + p % 2) << p;
        ASSERT_EQ(a.At(1).ToLong(), p) << p;
        ASSERT_EQ(a.At(2).ToDouble(), p / 100.0) << p;
      }
    }
    // The connection's isolation statement and the query.
    EXPECT_EQ(statements, 2u);
  });
}

// The request's rows are a list the statement joins, not an expression: no request needs a second statement
// (SQLite refuses expressions deeper than 1000 levels, which a list of 991 product conditions was).
TEST_P(PriceForProducts, AnyRequestIsOneStatement) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"COMMCODE", Q("K")}});
    // 990 and 991 sit on either side of the depth limit named above, and 5000 is far past it.
    for (int32_t n : {990, 991, 5000}) {
      SCOPED_TRACE(n);
      auto request = com::Dictionary::New();
      // Only the last product asks for commodity K. No product has a line of its own, so exactly
      // one entry comes back, keyed n.
      for (int32_t p = 1; p <= n; ++p) request->Add(Variant(p), Item(42, p == n ? "K" : "X"));
      const uint64_t before = ado::StatementCount();
      auto r = Price(request);
      // Subtracts the connection's isolation statement, so that only the price query is counted.
      const uint64_t queries = ado::StatementCount() - before - 1;
      EXPECT_EQ(queries, 1u);
      ASSERT_EQ(r->Count(), 1);
      EXPECT_EQ(r->Entries()[0].key.ToLong(), n);
    }
  });
}

// Runs these tests once for each configured database engine.
ZEQO_INSTANTIATE_DATABASE_TEST(PriceForProducts);

}  // namespace
}  // namespace contract_test
