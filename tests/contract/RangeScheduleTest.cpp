// Quantity and amount limits of lines and headers, and delivery schedules.
#include "ContractFixture.h"
#include "Suite/Currency.h"
#include "Suite/CurrencySetup.h"
#include "com/Dispatch.h"
#include "com/Registry.h"

namespace contract_test {
namespace {

using com::Variant;
using com::VT;

// Fixture for the range checks; every check runs against header 1, and each case decides whether a
// line row exists under it.
class Range : public ContractTest {
 protected:
  // Builds a fresh contract object per call, so callers only vary the quantity, the amount, the
  // line and the currency code, which defaults to the header's EUR.
  bool Within(double qty, double amount, const std::string& currency = "EUR", int32_t line = 1) {
    return NewContract()->IsQtyAmountWithinRange(1, line, qty, amount, currency);
  }
};

// Line limits: quantity 60..100 (40 called, 10 invoiced so far), amount 0..500 (300 called, NULL invoiced);
// header limits: amount 0..1000 (900 called, 50 invoiced).
const Columns kLineLimits = {{"VALUECONTROL", "1"},      {"CALLEDQUANTITY", "40"}, {"INVOICEDQUANTITY", "10"},
                             {"MINQUANTITY", "60"},      {"MAXQUANTITY", "100"},   {"CALLEDAMOUNT", "300"},
                             {"INVOICEDAMOUNT", "NULL"}, {"MINAMOUNT", "0"},       {"MAXAMOUNT", "500"}};
// With 900 called and 50 invoiced, 950 is already booked, which leaves exactly 50 before the 1000
// maximum.
const Columns kHeaderLimits = {{"VALUECONTROL", "1"},
                               {"CALLEDAMOUNT", "900"},
                               {"INVOICEDAMOUNT", "50"},
                               {"MINAMOUNT", "0"},
                               {"MAXAMOUNT", "1000"}};

// The line's quantity total is called plus invoiced plus the new quantity: 40 + 10 + 50 = 100
// meets the maximum and 51 gives 101; 40 + 10 + 10 = 60 meets the minimum and 9.5 gives 59.5.
// Amounts add the same way, so 300 + 0 + 200 = 500 passes, while the header case 900 + 50 + 60 =
// 1010 fails although the line's 360 is fine.
TEST_P(Range, LimitsAreInclusive) {
  OnFreshThread([&] {
    struct Case {
      const char* name;
      Columns header, line;
      double qty, amount;
      bool within;
    } cases[] = {
        {"the quantity total equal to the maximum", {}, kLineLimits, 50, 0, true},
        {"one unit more", {}, kLineLimits, 51, 0, false},
        {"the quantity total equal to the minimum", {}, kLineLimits, 10, 0, true},
        {"one unit less", {}, kLineLimits, 9.5, 0, false},
        {"the line amount equal to its maximum (NULL invoiced counts 0)", {}, kLineLimits, 20, 200, true},
        {"the line amount above", {}, kLineLimits, 20, 200.01, false},
        {"the header amount equal to its maximum", kHeaderLimits, {}, 0, 50, true},
        {"the line within, the header above", kHeaderLimits, kLineLimits, 20, 60, false},
        {"value control off on both: nothing is tested",
         {},
         Merge(kLineLimits, {{"VALUECONTROL", "0"}}),
         1e9,
         1e9,
         true},
        {"a line that does not exist has no control", kHeaderLimits, {}, 1e9, 10, true},
    };
    // Both tables are emptied for each case so that no row from an earlier case adds to the
    // totals.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Header(1, c.header);
      // An empty column set means no line row at all, which the last case relies on: only the
      // header's amount limit applies, and 950 + 10 stays within 1000.
      if (!c.line.empty()) Line(1, 1, c.line);
      EXPECT_EQ(Within(c.qty, c.amount), c.within);
    }
  });
}

// Either a NULL maximum quantity or a NULL value-control flag must raise TypeMismatch, with the
// method name in the description.
TEST_P(Range, ALimitOrFlagThatIsNullCannotBeCompared) {
  OnFreshThread([&] {
    for (const Columns& line :
         {Merge(kLineLimits, {{"MAXQUANTITY", "NULL"}}), Merge(kLineLimits, {{"VALUECONTROL", "NULL"}})}) {
      Exec("DELETE FROM CONTRACTLINE");
      Exec("DELETE FROM CONTRACTHEADER");
      Header(1);
      Line(1, 1, line);
      // A quantity of 10 keeps the total at 60, inside the limits, so the error comes from the
      // NULL itself and not from a crossed limit.
      com::Error e = Caught([&] { Within(10, 0); });
      EXPECT_EQ(e.Number(), com::err::TypeMismatch);
      EXPECT_NE(e.Description().find(" METHOD: ZeqoContract.Contract.IsQtyAmountWithinRange\r\n"), std::string::npos);
    }
  });
}

TEST_P(Range, AnAmountInAnotherCurrencyIsConvertedFirst) {
  OnFreshThread([&] {
    // The rates are dated in the past, so they are the latest known on or before today; the USD
    // rate of 0.5 turns 100 USD into 50 EUR.
    suite::SetCurrencyRate(ConnectionString(), "EUR", Day(2000, 1, 1), 1.0);
    suite::SetCurrencyRate(ConnectionString(), "USD", Day(2000, 1, 1), 0.5);
    Header(1, kHeaderLimits);  // EUR; 950 booked, 1000 allowed
    Line(1, 1);
    EXPECT_TRUE(Within(0, 100, "USD"));  // 50 EUR: exactly the maximum
    EXPECT_FALSE(Within(0, 102, "usd"));  // 51 EUR
    // Codes are compared without regard to case, so "eur" counts as EUR, and 51 EUR brings the
    // total to 1001.
    EXPECT_FALSE(Within(0, 51, "eur"));  // the same currency in another case: not converted
    EXPECT_TRUE(Within(0, 50, "Eur"));
    // With value control off the amount is still converted, so a currency without rates fails.
    Header(2);
    Line(2, 1);
    com::Error e = Caught([&] { NewContract()->IsQtyAmountWithinRange(2, 1, 0, 1, "JPY"); });
    EXPECT_EQ(e.Number(), suite::err::NoExchangeRate);
    EXPECT_NE(e.Description().find(" DESC: No exchange rate of the currency \"JPY\" is known on or before "),
              std::string::npos);
  });
}

// Stands in for the currency converter and records what it is asked.
struct Conversion {
  std::string from, to;
  com::Currency amount;
  com::Date date;
};
// Shared by the recorder and the test that registers it; that test clears it before use.
std::vector<Conversion> g_conversions;

// Registered under the currency factory name, it takes the converter's place: it logs each call
// into g_conversions and returns twice the amount.
class CurrencyRecorder : public com::Object {
 public:
  com::Currency ConvertAmount(std::string& from, std::string& to, com::Currency& amount, com::Date& date) {
    g_conversions.push_back({from, to, amount, date});
    return com::Currency::FromDouble(amount.ToDouble() * 2);
  }
  // The dispatch table lets the contract call ConvertAmount by name; it is built once and shared
  // by every instance.
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t =
        com::DispatchBuilder<CurrencyRecorder>().Method("ConvertAmount", &CurrencyRecorder::ConvertAmount).Build();
    return &t;
  }
};

// "eUR" matches the header's EUR, so nothing is logged; 25.0001 GBP doubles to 50.0002, and 950 +
// 50.0002 exceeds 1000.
TEST_P(Range, TheConverterIsAskedOnlyWhenTheCodesDiffer) {
  OnFreshThread([&] {
    g_conversions.clear();
    com::RegisterFactory("VylCommon.Currency", [] { return std::make_shared<CurrencyRecorder>(); });
    Header(1, kHeaderLimits);
    Line(1, 1);
    EXPECT_TRUE(Within(0, 50, "eUR"));
    EXPECT_TRUE(g_conversions.empty());
    EXPECT_FALSE(Within(0, 25.0001, "GBP"));  // 50.0002 after conversion: above the header's 1000
    ASSERT_EQ(g_conversions.size(), 1u);
    EXPECT_EQ(g_conversions[0].from, "GBP");
    EXPECT_EQ(g_conversions[0].to, "EUR");
    // 25.0001 times 10000 is 250001, the fixed-point value that was passed in before doubling.
    EXPECT_EQ(g_conversions[0].amount.raw, 250001);  // a currency value with four decimals
    EXPECT_TRUE(g_conversions[0].date == com::Date::Today());
    // A header that does not exist reads its currency as empty text, and the converter is asked for it.
    g_conversions.clear();
    // Header 9 is missing, so the amount 1 goes to the converter with an empty target code, and
    // the check still passes.
    EXPECT_TRUE(NewContract()->IsQtyAmountWithinRange(9, 1, 1, 1, "EUR"));
    ASSERT_EQ(g_conversions.size(), 1u);
    EXPECT_EQ(g_conversions[0].to, "");
    // Removes the recorder so later tests do not reach it.
    com::UnregisterFactory("VylCommon.Currency");
  });
}

// Fixture for delivery schedules; every schedule row it inserts belongs to header 1.
class Schedules : public ContractTest {
 protected:
  // Inserts one schedule row for header 1 and the given line, with the date and the quantity
  // formatted as SQL literals.
  void Schedule(int32_t line, com::Date day, double qty) const {
    Insert("CONTRACTDELSCHEDULE", {{"CONTRACTHEADERID", "1"},
                                   {"CONTRACTLINEID", std::to_string(line)},
                                   {"DELIVERYDATE", ado::FormatDateLiteral(day)},
                                   {"QUANTITY", com::FormatDouble(qty)}});
  }
};

// The result maps each line id to a 2 by n array: dimension 1 holds the date and the quantity,
// dimension 2 the schedule rows of that line.
TEST_P(Schedules, ThePerLineMap) {
  OnFreshThread([&] {
    Header(1);
    Schedule(2, Day(2026, 3, 1), 5);
    Schedule(1, Day(2026, 2, 1), 10);
    Schedule(1, Day(2026, 2, 15), 20.5);
    auto c = NewContract();
    auto d = c->GetContractDeliverySchedule(1);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Count(), 2);
    EXPECT_EQ(d->Entries()[0].key.ToLong(), 1);  // ascending lines
    EXPECT_EQ(d->Entries()[1].key.ToLong(), 2);
    const com::SafeArray& one = d->Item(Variant(1)).Arr();
    ASSERT_EQ(one.Count(1), 2);
    ASSERT_EQ(one.Count(2), 2);
    // Row order within a line is not asserted, so the quantities are summed instead: 10 + 20.5 =
    // 30.5.
    double total = 0;
    for (int32_t r = 0; r < 2; ++r) {
      EXPECT_EQ(one.At(0, r).Type(), VT::Date);
      total += one.At(1, r).ToDouble();
    }
    EXPECT_EQ(total, 30.5);
    const com::SafeArray& two = d->Item(Variant(2)).Arr();
    ASSERT_EQ(two.Count(2), 1);
    EXPECT_TRUE(two.At(0, 0).ToDate() == Day(2026, 3, 1));
    EXPECT_EQ(two.At(1, 0).ToDouble(), 5);
    // A second argument limits the map to that line; a line without schedules and a header without
    // any both give a null pointer.
    auto only2 = c->GetContractDeliverySchedule(1, Variant(2));
    ASSERT_EQ(only2->Count(), 1);
    EXPECT_TRUE(only2->Exists(Variant(2)));
    EXPECT_FALSE(c->GetContractDeliverySchedule(1, Variant(3)));  // Nothing, not an empty dictionary
    EXPECT_FALSE(c->GetContractDeliverySchedule(2));
  });
}

// Schedules on 1 and 28 February must lie within the begin and end dates, both inclusive; a
// missing end tests only the begin.
TEST_P(Schedules, DatesWithinTheLinesDeliveryDates) {
  OnFreshThread([&] {
    Header(1);
    Schedule(1, Day(2026, 2, 1), 1);
    Schedule(1, Day(2026, 2, 28), 1);
    auto c = NewContract();
    struct Case {
      const char* name;
      com::Date begin;
      Variant end;
      bool within;
    } cases[] = {
        {"schedules on the begin and the end date", Day(2026, 2, 1), Variant(Day(2026, 2, 28)), true},
        {"one before the begin date", Day(2026, 2, 2), Variant(Day(2026, 2, 28)), false},
        {"one after the end date", Day(2026, 2, 1), Variant(Day(2026, 2, 27)), false},
        {"an end date given as text", Day(2026, 2, 1), Variant("2026-02-28"), true},
        {"without an end date late schedules are ignored", Day(2026, 1, 1), Variant::Missing(), true},
        {"without an end date early ones still count", Day(2026, 2, 2), Variant::Missing(), false},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      EXPECT_EQ(c->IsDelSchedulesWithinLineDelDates(1, 1, k.begin, k.end), k.within);
    }
    // An end value that cannot be read as a date raises TypeMismatch instead of giving an answer.
    com::Error e = Caught([&] { c->IsDelSchedulesWithinLineDelDates(1, 1, Day(2026, 1, 1), Variant("later")); });
    EXPECT_EQ(e.Number(), com::err::TypeMismatch);
  });
}

// The scheduled quantities of a line are summed and compared with its QUANTITY: 10 + 20 = 30
// passes, while 30.5 exceeds 30.
TEST_P(Schedules, ScheduledQuantityWithinTheLine) {
  OnFreshThread([&] {
    Header(1);
    Line(1, 1, {{"QUANTITY", "30"}});
    Line(1, 2, {{"QUANTITY", "30"}});
    Line(1, 3, {{"QUANTITY", "NULL"}});
    Line(1, 4, {{"QUANTITY", "30"}});
    Schedule(1, Day(2026, 2, 1), 10);
    Schedule(1, Day(2026, 2, 2), 20);
    Schedule(2, Day(2026, 2, 1), 30.5);
    Schedule(3, Day(2026, 2, 1), 1e6);
    auto c = NewContract();
    EXPECT_TRUE(c->IsDelScheduleQtywithinLimits(1, 1));  // the sum equals the quantity
    EXPECT_FALSE(c->IsDelScheduleQtywithinLimits(1, 2));  // above it
    EXPECT_TRUE(c->IsDelScheduleQtywithinLimits(1, 3));  // an empty quantity ranks above any number
    EXPECT_TRUE(c->IsDelScheduleQtywithinLimits(1, 4));  // no schedules: a NULL sum
  });
}

// Instantiates the parameterized suites, which TEST_P requires before any of their tests run.
ZEQO_INSTANTIATE_DATABASE_TEST(Range);
ZEQO_INSTANTIATE_DATABASE_TEST(Schedules);

}  // namespace
}  // namespace contract_test
