// The effective prices of one seeded data set over a grid of requests, compared with a recorded table: products
// with product lines, commodity lines, offices, tiers, several partners, units and dates. The table was recorded
// before the statements of the effective-price methods were reshaped, so it holds them to the same results.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ContractFixture.h"
#include "com/Dictionary.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;

// A value with its type, so that a Long 10 and a Double 10 differ.
std::string Typed(const Variant& v) {
  // Each value is prefixed by its type: L, I, D, C, T for date and S with quotes for text.
  // Boolean, null and empty are written as words.
  switch (v.Type()) {
    case VT::Null: return "null";
    case VT::Empty: return "empty";
    case VT::Long: return "L" + v.ToString();
    case VT::Integer: return "I" + v.ToString();
    case VT::Double: return "D" + v.ToString();
    case VT::Currency: return "C" + v.ToString();
    case VT::String: return "S'" + v.ToString() + "'";
    case VT::Date: return "T" + v.ToString();
    case VT::Boolean: return v.ToBool() ? "true" : "false";
    // Any other type is marked "?" so it shows up as a difference from the table.
    default: return "?" + v.ToString();
  }
}

class PriceResults : public ContractTest {
 protected:
  // Five headers: partners 42, 42, 43, 43 and 44, with mixed currencies and payment, delivery or
  // warranty terms. Their lines mix product lines, commodity lines, offices, units, tiers and date
  // limits.
  void Seed() const {
    Header(1, {{"BUSINESSPARTNERID", "42"}, {"CURRENCYCODE", Q("EUR")}, {"PAYMENTTERMCODE", Q("P30")}});
    Header(2, {{"BUSINESSPARTNERID", "42"}, {"CURRENCYCODE", Q("USD")}, {"DELIVERYTERMCODE", Q("FOB")}});
    Header(3, {{"BUSINESSPARTNERID", "43"}, {"CURRENCYCODE", Q("EUR")}});
    Header(4, {{"BUSINESSPARTNERID", "43"}, {"CURRENCYCODE", Q("GBP")}, {"WARRANTYTERMCODE", Q("W1")}});
    Header(5, {{"BUSINESSPARTNERID", "44"}, {"CURRENCYCODE", Q("EUR")}});
    const Columns none;
    auto line = [&](int32_t h, int32_t l, const std::string& prod, const std::string& comm, const std::string& office,
                    const std::string& unit, const std::string& price, const Columns& more = {}) {
      Columns c{{"PRODID", prod},           {"COMMCODE", comm}, {"ADMINOFFICE", office}, {"UNIT", Q(unit)},
                {"PRICE", price},           {"FREIGHTCHG", "2.5"}, {"TAXPERCENT", "19"},  {"LEADTIME", "7"},
                {"LOTSIZE", std::to_string(h * 10 + l)}};
      Line(h, l, Merge(c, more));
    };
    line(1, 1, "555", Q("C1"), "NULL", "PCS", "10");
    line(1, 2, "555", Q("C1"), Q("O1"), "PCS", "11",
         {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "1"}, {"PRICEDISCELIGIBILITY", "1"}, {"CALLEDQUANTITY", "40"}});
    PriceTier(1, 2, 10, "9.5");
    PriceTier(1, 2, 50, "9");
    PriceTier(1, 2, 100, "8.25");
    line(1, 3, "NULL", Q("C1"), "NULL", "PCS", "12", {{"DISCPERC", "3"}, {"DISCAMOUNT", "0.5"}});
    line(1, 4, "556", Q("C2"), Q("O2"), "KG", "13", {{"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "2"}});
    DiscountTier(1, 4, 20, "2", "0.1");
    DiscountTier(1, 4, 80, "4", "0.2");
    // Status 20, which the other tests show never qualifies.
    line(1, 5, "557", "NULL", "NULL", "PCS", "1", {{"LINESTATUS", "20"}});
    line(2, 1, "NULL", Q("C1"), Q("O1"), "PCS", "14");
    line(2, 2, "556", "NULL", "NULL", "PCS", "15",
         {{"INCLPRICEBKP", "1"},
          {"INCLDISCBKP", "1"},
          {"BREAKUPTYPE", "2"},
          {"PRICEDISCELIGIBILITY", "2"},
          {"CALLEDQUANTITY", "100"},
          {"INVOICEDQUANTITY", "20"}});
    PriceTier(2, 2, 20, "14.5");
    PriceTier(2, 2, 100, "14");
    DiscountTier(2, 2, 30, "1", "0.05");
    DiscountTier(2, 2, 200, "1.5", "0.07");
    // Expires before the later of the two days asked, so it can qualify only on the earlier day.
    line(2, 3, "NULL", Q("C2"), "NULL", "KG", "16", {{"EXPIRYDATE", D(2026, 3, 31)}});
    // Valid on a single day, with freight, tax and lead time NULL, to record how nulls come back.
    line(2, 4, "557", "NULL", Q("O2"), "PCS", "17",
         {{"EFFECTIVEDATE", D(2026, 6, 1)},
          {"EXPIRYDATE", D(2026, 6, 1)},
          {"FREIGHTCHG", "NULL"},
          {"TAXPERCENT", "NULL"},
          {"LEADTIME", "NULL"}});
    line(2, 5, "NULL", Q("C'Q"), "NULL", "PCS", "18", {{"EXPIRYDATE", "NULL"}});
    line(3, 1, "555", "NULL", "NULL", "PCS", "19");
    line(3, 2, "NULL", Q("C1"), Q("O2"), "PCS", "20");
    line(3, 3, "558", "NULL", Q("O1"), "KG", "21",
         {{"INCLPRICEBKP", "1"}, {"BREAKUPTYPE", "2"}, {"PRICEDISCELIGIBILITY", "1"}, {"INVOICEDQUANTITY", "30"}});
    PriceTier(3, 3, 50, "20.5");
    PriceTier(3, 3, 90, "20");
    line(4, 1, "NULL", Q("C2"), "NULL", "PCS", "22");
    line(4, 2, "NULL", Q("C3"), Q("O1"), "PCS", "23");
    line(4, 3, "556", Q("C2"), "NULL", "PCS", "24");
    line(5, 1, "NULL", Q("C1"), "NULL", "PCS", "25",
         {{"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "1"}, {"PRICEDISCELIGIBILITY", "1"}, {"CALLEDQUANTITY", "5"}});
    DiscountTier(5, 1, 10, "5", "1");
    DiscountTier(5, 1, 70, "6", "1.5");
    line(5, 2, "NULL", Q("C1"), Q("O1"), "PCS", "26");
    line(5, 3, "NULL", Q("C2"), Q("O1"), "KG", "27");
  }

  // Renders a dictionary as " key=[typed,...]" per entry, in entry order, or "nothing" when there
  // is no dictionary. Non-array items are written as one typed value.
  static std::string Describe(const com::DictionaryPtr& d) {
    if (!d) return "nothing";
    std::string out;
    for (const auto& e : d->Entries()) {
      out += " " + e.key.ToString() + "=";
      if (e.item.IsArray()) {
        const com::SafeArray& a = e.item.Arr();
        out += "[";
        for (int32_t i = a.LBound(1); i <= a.UBound(1); ++i) out += (i ? "," : "") + Typed(a.At(i));
        out += "]";
      } else {
        out += Typed(e.item);
      }
    }
    return out;
  }

  static Variant Item(int32_t partner, const std::string& comm, const std::string& unit) {
    return Arr({Variant(partner), Variant(comm), Variant(unit)});
  }
  static com::DictionaryPtr Request(std::initializer_list<std::pair<Variant, Variant>> items) {
    auto r = com::Dictionary::New();
    for (const auto& [key, item] : items) r->Add(key, item);
    return r;
  }
  // Products of several partners and both units.
  static com::DictionaryPtr MixedRequest() {
    return Request({{Variant(555), Item(42, "C1", "PCS")},
                    {Variant(556), Item(42, "C2", "PCS")},
                    {Variant(557), Item(42, "C1", "PCS")},
                    {Variant(558), Item(43, "C1", "KG")},
                    {Variant(600), Item(44, "C1", "PCS")},
                    {Variant(601), Item(44, "C2", "KG")},
                    {Variant(602), Item(43, "C2", "PCS")},
                    {Variant(603), Item(42, "C'Q", "PCS")},
                    {Variant("604"), Item(43, "C3", "PCS")},
                    {Variant(605), Item(42, "C2", "KG")}});
  }

  // Every line of the table, in a fixed order.
  std::vector<std::string> Results() {
    // The table has three sections: single-product prices over a grid, prices for a given header
    // and line, and GetEffectivePriceforPdts over two requests. Changing any loop's values or
    // order changes the recorded lines.
    std::vector<std::string> out;
    auto c = NewContract();
    const std::vector<std::pair<std::string, com::Date>> days{{"06-01", Day(2026, 6, 1)}, {"03-15", Day(2026, 3, 15)}};
    // The grid has 2 days × 3 partners × 5 products × 4 commodities × 2 offices × 2 units × 2
    // quantities, which is 960 lines.
    for (const auto& [dayName, day] : days)
      for (int32_t bp : {42, 43, 44})
        for (int32_t product : {555, 556, 557, 558, 0})
          for (const char* comm : {"C1", "C2", "C3", "C'Q"})
            for (const char* office : {"O1", "O2"})
              for (const char* unit : {"PCS", "KG"})
                for (double qty : {15.0, 60.0}) {
                  // Header and line are passed as Missing, so the method must choose the line
                  // itself.
                  Variant h = Variant::Missing(), l = Variant::Missing();
                  std::ostringstream name;
                  name << "price " << dayName << " " << bp << " " << product << " " << comm << " " << office << " "
                       << unit << " " << qty << ":";
                  out.push_back(name.str() + Describe(c->GetEffectivePrice(bp, product, comm, office, day, unit, qty, h, l)));
                }
    // Gives 2 × 5 × 6 = 60 lines. The line id runs to 6, one past the most lines any header has,
    // so some pairs name no line.
    for (int32_t bp : {42, 43})
      for (int32_t h = 1; h <= 5; ++h)
        for (int32_t l = 1; l <= 6; ++l) {
          Variant vh(h), vl(l);
          out.push_back("given " + std::to_string(bp) + " " + std::to_string(h) + "/" + std::to_string(l) + ":" +
                        Describe(c->GetEffectivePrice(bp, 0, "", "", Day(2026, 6, 1), "", 60, vh, vl)));
        }
    std::vector<std::pair<std::string, com::DictionaryPtr>> requests;
    requests.emplace_back("mixed", MixedRequest());
    // This request holds 556 both as a number and as text, with different partners and units.
    requests.emplace_back("partners", Request({{Variant(556), Item(43, "C2", "PCS")},
                                               {Variant(555), Item(43, "C1", "PCS")},
                                               {Variant(700), Item(42, "C1", "PCS")},
                                               {Variant(701), Item(43, "C1", "PCS")},
                                               {Variant(702), Item(44, "C1", "KG")},
                                               {Variant("556"), Item(42, "C2", "KG")}}));
    // Gives 2 requests × 2 days × 3 offices × 2 quantities = 24 lines, for 1044 lines in all.
    for (const auto& [name, request] : requests)
      for (const auto& [dayName, day] : days)
        for (const char* office : {"O1", "O2", ""})
          for (double qty : {15.0, 60.0}) {
            std::ostringstream n;
            n << "products " << name << " " << dayName << " '" << office << "' " << qty << ":";
            out.push_back(n.str() + Describe(c->GetEffectivePriceforPdts(office, day, qty, request)));
          }
    return out;
  }
};

TEST_P(PriceResults, AreThoseRecorded) {
  OnFreshThread([&] {
    Seed();
    const std::vector<std::string> actual = Results();
    // One table for both engines: they give the same values of the same types.
    const std::filesystem::path table = std::filesystem::path(ZEQO_PRICE_TABLE_DIR) / "EffectivePrices.txt";
    std::ifstream in(table);
    std::vector<std::string> expected;
    for (std::string s; std::getline(in, s);) expected.push_back(s);
    // An empty or unreadable table counts as missing: this run's lines are written to the working
    // directory and the test fails.
    if (expected.empty()) {
      // No table yet: write what this build gives in the working directory, to be reviewed and recorded.
      const auto written = std::filesystem::current_path() / table.filename();
      std::ofstream o(written);
      for (const auto& s : actual) o << s << "\n";
      FAIL() << "no recorded table " << table << "; this build's results are in " << written;
    }
    // The sizes are checked first, so the per-line loop never indexes past either vector.
    ASSERT_EQ(actual.size(), expected.size());
    // Each line is compared on its own, so every differing line is reported.
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]);
  });
}

// A request whose products share one unit is asked with the unit as a constant, a request of several units
// with the unit of each request row: the products of one unit are priced the same either way.
TEST_P(PriceResults, ProductsOfOneUnitArePricedAsInARequestOfSeveralUnits) {
  OnFreshThread([&] {
    Seed();
    auto c = NewContract();
    const com::DictionaryPtr mixed = MixedRequest();
    for (const char* unit : {"PCS", "KG"}) {
      auto one = com::Dictionary::New();
      for (const auto& e : mixed->Entries())
        if (e.item.Arr().At(2).ToString() == unit) one->Add(e.key, e.item);
      int32_t priced = 0;
      for (const com::Date day : {Day(2026, 6, 1), Day(2026, 3, 15)})
        for (const char* office : {"O1", "O2", ""})
          for (double qty : {15.0, 60.0}) {
            // The mixed result is cut down to the keys of `one`, so both sides describe the same
            // products in the same order.
            const auto fromMixed = c->GetEffectivePriceforPdts(office, day, qty, mixed);
            const auto fromOne = c->GetEffectivePriceforPdts(office, day, qty, one);
            auto only = com::Dictionary::New();
            for (const auto& e : fromMixed->Entries())
              if (one->Exists(e.key)) only->Add(e.key, e.item);
            EXPECT_EQ(Describe(fromOne), Describe(only)) << unit << " " << office << " " << qty;
            priced += fromOne->Count();
          }
      // Fails if no product of this unit ever got a price, so the comparisons above cannot all
      // pass by being empty.
      EXPECT_GT(priced, 0) << unit;
    }
  });
}

// Runs both tests once for each configured database engine against the one shared table.
ZEQO_INSTANTIATE_DATABASE_TEST(PriceResults);

}  // namespace
}  // namespace contract_test
