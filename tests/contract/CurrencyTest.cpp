// The stand-in currency converter: rates of the common database by day, four decimals, clear failures.
#include "ContractFixture.h"
#include "Suite/Currency.h"
#include "Suite/CurrencySetup.h"
#include "com/Registry.h"

namespace contract_test {
namespace {

using com::Variant;

// Fixture for the converter tests. Rates writes the rate table. Convert creates a fresh converter
// on every call, so it never reuses rates read by another converter.
class CurrencyConverter : public ContractTest {
 protected:
  void Rates() const {
    // Rates are relative to EUR at 1.0. USD has an early rate and a later one, and is written once
    // in lower case. GBP at 3.0 makes EUR to GBP a repeating fraction, which exercises rounding to
    // four decimals.
    suite::SetCurrencyRate(ConnectionString(), "EUR", Day(2026, 1, 1), 1.0);
    suite::SetCurrencyRate(ConnectionString(), "usd", Day(2026, 1, 1), 0.5);
    suite::SetCurrencyRate(ConnectionString(), "USD", Day(2026, 6, 1), 0.8);
    suite::SetCurrencyRate(ConnectionString(), "GBP", Day(2026, 1, 1), 3.0);
  }
  com::Currency Convert(std::string from, std::string to, double amount, com::Date day) {
    auto c = std::dynamic_pointer_cast<suite::ICurrency>(com::CreateObject("VylCommon.Currency"));
    if (!c) throw std::runtime_error("VylCommon.Currency does not offer its interface");
    // The interface takes amounts as Currency, so the double is converted before the call.
    com::Currency a = com::Currency::FromDouble(amount);
    return c->ConvertAmount(from, to, a, day);
  }
};

TEST_P(CurrencyConverter, RatesOfTheLatestDayOnOrBeforeTheDate) {
  OnFreshThread([&] {
    Rates();
    struct Case {
      const char* from;
      const char* to;
      double amount;
      com::Date day;
      const char* result;
    } cases[] = {
        {"USD", "EUR", 100, Day(2026, 3, 1), "50"},
        {"USD", "EUR", 100, Day(2026, 6, 1), "80"},  // the new rate from its own day on
        {"usd", "Eur", 100, Day(2026, 5, 31, 23, 59, 59), "50"},
        {"EUR", "USD", 100, Day(2026, 7, 1), "125"},
        {"EUR", "GBP", 1, Day(2026, 7, 1), "0.3333"},  // four decimals
        {"EUR", "GBP", 2, Day(2026, 7, 1), "0.6667"},
        {"GBP", "GBP", 12.34567, Day(1999, 1, 1), "12.3457"},  // the same currency needs no rate
        {"JPY", "jpy", 5, Day(1999, 1, 1), "5"},
    };
    // The expected results fit amount × rate of the source ÷ rate of the target, using the latest
    // rate not after the day. 100 USD × 0.5 gives 50, and after the later rate 100 × 0.8 gives 80.
    // 100 EUR ÷ 0.8 gives 125, and 1 EUR ÷ 3.0 gives 0.3333. Codes that differ only in case need
    // no rate, even on a day with none known.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.from) + " to " + c.to);
      EXPECT_EQ(Convert(c.from, c.to, c.amount, c.day).ToString(), c.result);
    }
  });
}

TEST_P(CurrencyConverter, AMissingRateIsAClearError) {
  OnFreshThread([&] {
    Rates();
    struct Case {
      const char* from;
      const char* to;
      com::Date day;
      std::string description;
    } cases[] = {
        {"EUR", "JPY", Day(2026, 7, 1), "No exchange rate of the currency \"JPY\" is known on or before 2026-07-01"},
        {"USD", "EUR", Day(2025, 12, 31), "No exchange rate of the currency \"USD\" is known on or before 2025-12-31"},
        {"EUR", "", Day(2026, 7, 1), "No exchange rate of the currency \"\" is known on or before 2026-07-01"},
        {"E'R", "EUR", Day(2026, 7, 1), "No exchange rate of the currency \"E'R\" is known on or before 2026-07-01"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.description);
      // Caught returns the raised error so that its number, source and description can be checked.
      // Every case converts an amount of 1.
      com::Error e = Caught([&] { Convert(c.from, c.to, 1, c.day); });
      EXPECT_EQ(e.Number(), suite::err::NoExchangeRate);
      EXPECT_EQ(e.Source(), "VylCommon.Currency");
      // The description quotes the missing code exactly as given, including an empty code or one
      // containing a quote, and names the day searched.
      EXPECT_EQ(e.Description(), c.description);
    }
  });
}

TEST_P(CurrencyConverter, ByNameWithArgumentsByReference) {
  OnFreshThread([&] {
    Rates();
    com::ObjectPtr o = com::CreateObject("VylCommon.Currency");
    std::vector<Variant> args{Variant("USD"), Variant("EUR"), Variant(com::Currency::FromDouble(10)),
                              Variant(Day(2026, 3, 1))};
    // The call goes by name through Invoke, with the arguments in a vector the call could write
    // back to. 10 USD at 0.5 must come back as a Currency Variant holding 5.
    Variant r = o->Invoke("ConvertAmount", com::DispKind::Method, args);
    EXPECT_EQ(r.Type(), com::VT::Currency);
    EXPECT_EQ(r.ToCurrency().ToString(), "5");
    EXPECT_EQ(args[0].ToString(), "USD");  // left as they were
  });
}

// A converter reads each rate once: the amounts of one call are converted at the same rates, and a new converter
// reads them again.
TEST_P(CurrencyConverter, ARateIsReadOncePerConverter) {
  OnFreshThread([&] {
    Rates();
    auto c = std::dynamic_pointer_cast<suite::ICurrency>(com::CreateObject("VylCommon.Currency"));
    ASSERT_TRUE(c);
    auto convert = [](suite::ICurrency& o, std::string from, std::string to, double amount, com::Date day) {
      com::Currency a = com::Currency::FromDouble(amount);
      return o.ConvertAmount(from, to, a, day).ToString();
    };
    EXPECT_EQ(convert(*c, "USD", "EUR", 100, Day(2026, 3, 1)), "50");
    // The first call read USD at 0.5 and kept it. After the table changes to 0.25, the same
    // converter still gives 50, and 1 EUR gives 1 ÷ 0.5 = 2 USD. A fresh converter through Convert
    // reads 0.25 and gives 25.
    suite::SetCurrencyRate(ConnectionString(), "USD", Day(2026, 1, 1), 0.25);
    EXPECT_EQ(convert(*c, "usd", "EUR", 100, Day(2026, 3, 1)), "50");
    EXPECT_EQ(convert(*c, "EUR", "USD", 1, Day(2026, 3, 1)), "2");
    EXPECT_EQ(convert(*c, "USD", "EUR", 100, Day(2026, 6, 1)), "80");  // another day: its own rate
    EXPECT_EQ(Convert("USD", "EUR", 100, Day(2026, 3, 1)).ToString(), "25");
    // A rate that is missing is looked for again, and found once it is there.
    EXPECT_EQ(Caught([&] { convert(*c, "JPY", "EUR", 1, Day(2026, 3, 1)); }).Number(), suite::err::NoExchangeRate);
    suite::SetCurrencyRate(ConnectionString(), "JPY", Day(2026, 1, 1), 0.01);
    // The earlier failure was not remembered as missing: the same converter now finds JPY, and 100
    // × 0.01 gives 1.
    EXPECT_EQ(convert(*c, "JPY", "EUR", 100, Day(2026, 3, 1)), "1");
  });
}

ZEQO_INSTANTIATE_DATABASE_TEST(CurrencyConverter);

}  // namespace
}  // namespace contract_test
