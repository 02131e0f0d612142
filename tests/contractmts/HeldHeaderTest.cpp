// The writers of a line's tiers and schedules hold the contract header first: under a header that does not exist
// they raise 2528 and write nothing, also where rows of that header were left behind; a failure at each of their
// statements leaves every table as it was.
#include <functional>

#include "LineFixture.h"

#include "Lib/Lib_Enum.h"
#include "com/SafeArray.h"
#include "support/FaultSweep.h"

namespace contractmts_test {
namespace {

using com::Variant;

class HeldHeader : public LineTest {
 protected:
  // Header 1 with line 1 and its tiers and schedule; the same rows under header 9, which does not exist.
  void Seed() const {
    Header(1);
    for (int32_t h : {1, 9}) {
      Line(h, 1, {{"QUANTITY", "30"}, {"INCLPRICEBKP", "1"}, {"INCLDISCBKP", "1"}, {"BREAKUPTYPE", "1"},
                  {"LANDEDCOST", "0"}});
      PriceTier(h, 1, 10, "9");
      PriceTier(h, 1, 20, "8");
      DiscountTier(h, 1, 10, "1", "0");
      DiscountTier(h, 1, 20, "2", "0");
      Schedule(h, 1, D(2026, 3, 1), "5");
      Schedule(h, 1, D(2026, 3, 2), "6");
    }
  }
  std::vector<std::string> Tables() const {
    std::vector<std::string> all;
    for (const char* sql : {"SELECT CONTRACTHEADERID, CONTRACTLINEID, PRICE, DISCPERC, LINEAMOUNT, INCLPRICEBKP, "
                            "INCLDISCBKP FROM CONTRACTLINE ORDER BY 1, 2",
                            "SELECT * FROM CONTRACTPRICE ORDER BY 1, 2, 3",
                            "SELECT * FROM CONTRACTDISCOUNT ORDER BY 1, 2, 3",
                            "SELECT * FROM CONTRACTDELSCHEDULE ORDER BY 1, 2, 3"})
      for (const auto& r : Rows(sql)) all.push_back(r);
    return all;
  }
  static Variant Tiers(std::initializer_list<std::vector<Variant>> rows) {
    const int32_t fields = int32_t(rows.begin()->size());
    com::SafeArray t = com::SafeArray::Matrix(fields, int32_t(rows.size()));
    int32_t r = 0;
    for (const auto& row : rows) {
      for (int32_t f = 0; f < fields; ++f) t.At(f, r) = row[f];
      ++r;
    }
    return Variant(std::move(t));
  }
  static com::DictionaryPtr Dated(com::Date d, double qty) {
    auto rec = com::Dictionary::New();
    rec->Add(Variant(d), Variant(qty));
    return rec;
  }

  // Each writer of a line's tiers or schedules, on header h.
  struct Writer {
    const char* name;
    std::function<void(int32_t h)> call;
  };
  std::vector<Writer> Writers() const {
    return {
        {"AddPriceBreakup", [this](int32_t h) { NewLine()->AddPriceBreakup(h, 1, Arr({Variant(30), Variant(7)})); }},
        {"AddDiscountBreakup",
         [this](int32_t h) { NewLine()->AddDiscountBreakup(h, 1, Arr({Variant(30), Variant(3), Variant(0)})); }},
        {"DeletePriceBreakups", [this](int32_t h) { NewLine()->DeletePriceBreakups(h, 1, Arr({Variant(20)})); }},
        {"DeleteDiscountBreakups", [this](int32_t h) { NewLine()->DeleteDiscountBreakups(h, 1, Arr({Variant(20)})); }},
        {"UpdatePriceBreakUps",
         [this](int32_t h) { NewLine()->UpdatePriceBreakUps(h, 1, Tiers({{Variant(20), Variant(6)}})); }},
        {"UpdateDiscountBreakUps", [this](int32_t h) {
           NewLine()->UpdateDiscountBreakUps(h, 1, Tiers({{Variant(20), Variant(4), Variant(0)}}));
         }},
        {"InsertDeliverySchedule",
         [this](int32_t h) { NewLine()->InsertDeliverySchedule(h, 1, Day(2026, 3, 3), 7); }},
        {"UpdateDeliverySchedule",
         [this](int32_t h) { NewLine()->UpdateDeliverySchedule(h, 1, Dated(Day(2026, 3, 1), 9)); }},
        {"DeleteDeliverySchedule",
         [this](int32_t h) { NewLine()->DeleteDeliverySchedule(h, 1, Arr({Variant(Day(2026, 3, 2))})); }},
    };
  }
};

TEST_P(HeldHeader, AWriterUnderAMissingHeaderRaises2528AndWritesNothing) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    for (const char* t : {"CONTRACTHEADER", "CONTRACTLINE", "CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTDELSCHEDULE"})
      Exec(std::string("DELETE FROM ") + t);
    Seed();
    const auto before = Tables();
    OnFreshThread([&] {
      InTransaction([&] {
        EXPECT_EQ(ErrorOf([&] { w.call(9); }), Product(EProductError::ContractHeaderNotFound));
      });
    });
    EXPECT_EQ(Tables(), before);
    // Under header 1 the same call writes.
    OnFreshThread([&] { w.call(1); });
    EXPECT_NE(Tables(), before);
  }
}

TEST_P(HeldHeader, AFailureAtEachStatementOfAWriterLeavesEveryTable) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    uint64_t n = 0;
    OnFreshThread([&] { n = zeqo::test::FaultSweep(ConnectionString(), [&] { Seed(); }, [&] { w.call(1); }); });
    EXPECT_GT(n, 1u);
  }
}

ZEQO_INSTANTIATE_DATABASE_TEST(HeldHeader);

}  // namespace
}  // namespace contractmts_test
