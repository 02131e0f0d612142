// Values no column holds as given, against every write member of headers and lines that takes a number or a
// text: a number beyond a Double's range or not finite, text that is no number, and text holding NUL. Both
// engines refuse alike and nothing is written. Also a header whose currency was cleared, given a new one.
#include <algorithm>
#include <cmath>
#include <functional>

#include "HeaderFixture.h"
#include "Suite/CurrencySetup.h"
#include "ado/Ado.h"

namespace contractmts_test {
namespace {

using com::Variant;
using zeqo::test::Text;

class HostileValues : public HeaderTest {
 protected:
  void SetUp() override {
    HeaderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    suite::SetCurrencyRate(ConnectionString(), "EUR", Day(2000, 1, 1), 1);
    suite::SetCurrencyRate(ConnectionString(), "USD", Day(2000, 1, 1), 8);
  }
  // A header with limits, a line with a tier of each kind, a schedule and a booking row.
  void Seed() const {
    Header(11, {{"MINAMOUNT", "100"}, {"MAXAMOUNT", "500"}});
    Header(12);
    Line(11, 1, {{"MAXAMOUNT", "1000"}, {"DISCPERC", "0"}, {"DISCAMOUNT", "0"}, {"LANDEDCOST", "1"}});
    PriceTier(11, 1, 10, "9");
    DiscountTier(11, 1, 10, "5", "0");
    Schedule(11, 1, D(2026, 3, 1), "1");
    Insert("CONTRACTRESULT", {{"CONTRACTHEADERID", "11"}, {"CONTRACTLINEID", "1"}, {"PLANTCODE", Q("APP1")},
                              {"RESULTTYPE", "2"}, {"CALLEDQUANTITY", "10"}, {"CALLEDAMOUNT", "100"},
                              {"ORDERSERIES", Q("")}});
  }
  // Every row the members below may write, sorted.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> all;
    for (const char* t : {"CONTRACTHEADER", "CONTRACTLINE", "CONTRACTPRICE", "CONTRACTDISCOUNT", "CONTRACTDELSCHEDULE",
                          "CONTRACTRESULT", "CONTRACTUSERDATA"})
      for (const std::string& r : Rows(std::string("SELECT * FROM ") + t)) all.push_back(std::string(t) + ":" + r);
    std::sort(all.begin(), all.end());
    return all;
  }
};

// A new line's record: the given values and no discount.
com::DictionaryPtr Priced(std::initializer_list<std::pair<const char*, Variant>> given) {
  auto rec = Rec(given);
  for (const char* k : {"PRICE", "DISCPERC", "DISCAMOUNT", "LANDEDCOST"})
    if (!rec->Exists(Variant(k))) rec->Add(Variant(k), Variant(k == std::string("LANDEDCOST") ? 1 : 0));
  return rec;
}

com::Variant Table(const com::Variant& qty, const com::Variant& value) {
  com::SafeArray t = com::SafeArray::Matrix(2, 1);
  t.At(0, 0) = qty;
  t.At(1, 0) = value;
  return Variant(std::move(t));
}

// How a member hands the value on, which decides the number it is refused with: text beyond a Double's range is
// 6 everywhere; text that is no number is 13 where the member or its caller converts it, 0x80040E21 where it
// reaches a field as text; a Double that is not finite is 6 at a field and 5 at the SQL literal writer.
enum class Path { Field, Converted, Literal };

int32_t Expected(Path path, const Variant& v) {
  if (v.IsString()) {
    if (com::ParseNumber(v.Str())) return com::err::Overflow;
    return path == Path::Field ? ado::errors::MultipleStep : com::err::TypeMismatch;
  }
  return path == Path::Literal ? com::err::InvalidCall : com::err::Overflow;
}

TEST_P(HostileValues, NumbersThatAreNotFiniteAreRefusedAndNothingIsWritten) {
  OnFreshThread([&] {
    Seed();
    const std::vector<std::string> before = Snapshot();
    struct Member {
      const char* name;
      Path path;
      std::function<void(const Variant&)> call;
    };
    auto line = [&] { return NewLine(); };
    const Member members[] = {
        {"CreateContractHeader MAXAMOUNT", Path::Field,
         [&](const Variant& v) { NewHeader()->CreateContractHeader(Rec({{"TITLE", Variant("x")}, {"MAXAMOUNT", v}})); }},
        {"UpdateContractHeader MAXAMOUNT", Path::Literal,
         [&](const Variant& v) { NewHeader()->UpdateContractHeader(11, Rec({{"MAXAMOUNT", v}})); }},
        {"CreateContractLine PRICE", Path::Field,
         [&](const Variant& v) { line()->CreateContractLine(11, Priced({{"QUANTITY", Variant(5)}, {"PRICE", v}})); }},
        {"CreateContractLine QUANTITY", Path::Field,
         [&](const Variant& v) { line()->CreateContractLine(11, Priced({{"QUANTITY", v}, {"PRICE", Variant(5)}})); }},
        {"UpdateContractLine QUANTITY", Path::Converted,
         [&](const Variant& v) { line()->UpdateContractLine(11, Rec({{"QUANTITY", v}}), Variant(1)); }},
        {"UpdateContractLine PRICE", Path::Converted,
         [&](const Variant& v) { line()->UpdateContractLine(11, Rec({{"PRICE", v}}), Variant(1)); }},
        {"UpdateContractLine MAXAMOUNT", Path::Field,
         [&](const Variant& v) { line()->UpdateContractLine(11, Rec({{"MAXAMOUNT", v}}), Variant(1)); }},
        {"AddPriceBreakup PRICE", Path::Literal,
         [&](const Variant& v) { line()->AddPriceBreakup(11, 1, Arr({Variant(20), v})); }},
        {"AddDiscountBreakup DISCPERC", Path::Converted,
         [&](const Variant& v) { line()->AddDiscountBreakup(11, 1, Arr({Variant(20), v, Variant(0)})); }},
        {"UpdatePriceBreakUps PRICE", Path::Converted,
         [&](const Variant& v) { line()->UpdatePriceBreakUps(11, 1, Table(Variant(10), v)); }},
        {"UpdateDiscountBreakUps DISCPERC", Path::Converted,
         [&](const Variant& v) {
           com::SafeArray t = com::SafeArray::Matrix(3, 1);
           t.At(0, 0) = Variant(10);
           t.At(1, 0) = v;
           t.At(2, 0) = Variant(0);
           line()->UpdateDiscountBreakUps(11, 1, Variant(std::move(t)));
         }},
        {"InsertDeliverySchedule", Path::Literal,
         [&](const Variant& v) {
           com::CallMethod(line(), "InsertDeliverySchedule",
                           {Variant(11), Variant(1), Variant(Day(2026, 4, 1)), v});
         }},
        {"UpdateDeliverySchedule", Path::Converted,
         [&](const Variant& v) {
           auto d = com::Dictionary::New();
           d->Add(Variant(Day(2026, 3, 1)), v);
           line()->UpdateDeliverySchedule(11, 1, d);
         }},
        {"UpdateCalledValues quantity", Path::Converted,
         [&](const Variant& v) {
           com::CallMethod(line(), "UpdateCalledValues", {Variant(11), Variant(1), Variant("APP1"), v, Variant(1)});
         }},
        {"UpdateCalledValues amount", Path::Converted,
         [&](const Variant& v) {
           com::CallMethod(line(), "UpdateCalledValues", {Variant(11), Variant(1), Variant("APP1"), Variant(1), v});
         }},
        {"UpdateInvoicedValues quantity", Path::Converted,
         [&](const Variant& v) {
           com::CallMethod(line(), "UpdateInvoicedValues", {Variant(11), Variant(1), Variant("APP1"), v, Variant(1)});
         }},
        {"UpdateCalledValues21 amount in USD", Path::Converted,
         [&](const Variant& v) {
           com::CallMethod(line(), "UpdateCalledValues21",
                           {Variant(11), Variant(1), Variant("APP1"), Variant(1), v, Variant("USD")});
         }},
        {"UpdateInvoicedValues21 amount in USD", Path::Converted,
         [&](const Variant& v) {
           com::CallMethod(line(), "UpdateInvoicedValues21",
                           {Variant(11), Variant(1), Variant("APP1"), Variant(1), v, Variant("USD")});
         }},
        {"UpdateInvoicedValues amount", Path::Converted,
         [&](const Variant& v) {
           com::CallMethod(line(), "UpdateInvoicedValues", {Variant(11), Variant(1), Variant("APP1"), Variant(1), v});
         }},
    };
    const Variant values[] = {Variant("1e999"),         Variant("-1e999"),         Variant(" 1E400 "),
                              Variant("inf"),           Variant("nan"),            Variant("Infinity"),
                              Variant(double(HUGE_VAL)), Variant(-double(HUGE_VAL)), Variant(std::nan(""))};
    for (const Member& m : members) {
      for (const Variant& v : values) {
        SCOPED_TRACE(std::string(m.name) + " <- " + (v.IsString() ? "text " + v.Str() : v.ToString()));
        EXPECT_EQ(ErrorOf([&] { m.call(v); }), Expected(m.path, v));
      }
    }
    EXPECT_EQ(Snapshot(), before);
    // The same calls with a finite number succeed.
    for (const Member& m : members) {
      SCOPED_TRACE(std::string(m.name) + " <- 7");
      EXPECT_EQ(ErrorOf([&] { m.call(Variant("7")); }), 0);
    }
  });
}

TEST_P(HostileValues, TextWithNulIsRefusedAndNothingIsWritten) {
  OnFreshThread([&] {
    Seed();
    const std::vector<std::string> before = Snapshot();
    const std::string nul("x\0y", 3);
    const Variant v(nul);
    // The currency of a booking is asked of the exchange rates first, which know no such code.
    const int32_t kNoRate = static_cast<int32_t>(0x80045001);
    struct Member {
      const char* name;
      std::function<void()> call;
      int32_t error = com::err::InvalidCall;
    } members[] = {
        {"CreateContractHeader TITLE", [&] { NewHeader()->CreateContractHeader(Rec({{"TITLE", v}})); }},
        {"UpdateContractHeader TITLE", [&] { NewHeader()->UpdateContractHeader(11, Rec({{"TITLE", v}})); }},
        {"UpdateContractHeader CURRENCYCODE", [&] { NewHeader()->UpdateContractHeader(12, Rec({{"CURRENCYCODE", v}})); }},
        {"CopyContract TITLE", [&] { NewHeader()->CopyContract(11, Rec({{"TITLE", v}})); }},
        {"CreateContractLine PRODDESC",
         [&] { NewLine()->CreateContractLine(11, Priced({{"QUANTITY", Variant(5)}, {"PRODDESC", v}})); }},
        {"UpdateContractLine PRODDESC", [&] { NewLine()->UpdateContractLine(11, Rec({{"PRODDESC", v}}), Variant(1)); }},
        {"UpdateContractLine REMARK, every line", [&] { NewLine()->UpdateContractLine(11, Rec({{"REMARK", v}})); }},
        {"UpdateCalledValues application", [&] { NewLine()->UpdateCalledValues(11, 1, nul, 1, 1); }},
        {"UpdateInvoicedValues application", [&] { NewLine()->UpdateInvoicedValues(11, 1, nul, 1, 1); }},
        {"UpdateCalledValues21 currency", [&] { NewLine()->UpdateCalledValues21(11, 1, "APP2", 1, 1, nul); }, kNoRate},
    };
    for (const auto& m : members) {
      SCOPED_TRACE(m.name);
      EXPECT_EQ(ErrorOf(m.call), m.error);
    }
    EXPECT_EQ(Snapshot(), before);
  });
}

// A header whose currency was cleared has no amount to convert from: a new currency keeps its limits.
TEST_P(HostileValues, AClearedCurrencyConvertsNothingWhenANewOneIsGiven) {
  OnFreshThread([&] {
    Header(1, {{"CURRENCYCODE", Q("EUR")}, {"MINAMOUNT", "100"}});
    NewHeader()->UpdateContractHeader(1, Rec({{"CURRENCYCODE", Variant("")}}));
    auto rec = Rec({{"CURRENCYCODE", Variant("USD")}});
    NewHeader()->UpdateContractHeader(1, rec);
    EXPECT_EQ(Rows("SELECT CURRENCYCODE, MINAMOUNT, MAXAMOUNT FROM CONTRACTHEADER"),
              std::vector<std::string>{"USD|100|NULL"});
    EXPECT_FALSE(rec->Exists(Variant("MINAMOUNT")));
    // A currency given after that converts again.
    NewHeader()->UpdateContractHeader(1, Rec({{"CURRENCYCODE", Variant("EUR")}}));
    EXPECT_EQ(Rows("SELECT CURRENCYCODE, MINAMOUNT, MAXAMOUNT FROM CONTRACTHEADER"),
              std::vector<std::string>{"EUR|800|0"});
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(HostileValues);

}  // namespace
}  // namespace contractmts_test
