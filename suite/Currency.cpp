// "VylCommon.Currency": converts amounts between currencies at the rates of a date, kept in the common
// database (see Suite/CurrencySetup.h). Amounts are fixed-point currency values with four decimals.
#include "Suite/Currency.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CommonDatabase.h"
#include "CurrencyCode.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

std::string Day(com::Date d) { return d.DateOnly().ToIso().substr(0, 10); }

class Currency final : public ICurrency {
 public:
  com::Currency ConvertAmount(std::string& i_sFromCurrency, std::string& i_sToCurrency, com::Currency& i_cAmount,
                              com::Date& i_dDate) override {
    ZEQO_CALL_SCOPE;
    auto from = NormalizeCurrencyCode(i_sFromCurrency);
    auto to = NormalizeCurrencyCode(i_sToCurrency);
    if (from && to && *from == *to) return i_cAmount;
    std::shared_ptr<ado::Connection> cn;
    const double dFrom = Rate(cn, i_sFromCurrency, i_dDate);
    const double dTo = Rate(cn, i_sToCurrency, i_dDate);
    if (cn) cn->Close();
    return com::Currency::FromDouble(i_cAmount.ToDouble() * dFrom / dTo);
  }

  const char* ClassName() const override { return kCurrencySource; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t =
        com::DispatchBuilder<Currency>().Method("ConvertAmount", &Currency::ConvertAmount).Build();
    return &t;
  }

 private:
  // The rate of the latest day on or before the date; a code that the table cannot hold has no rate either.
  // A rate is read once per object: a caller converting many amounts creates one converter for its call.
  // cn is opened at the first rate that has to be read.
  double Rate(std::shared_ptr<ado::Connection>& cn, const std::string& code, com::Date date) {
    auto up = NormalizeCurrencyCode(code);
    if (up) {
      const auto key = std::make_pair(*up, date.value);
      if (auto it = rates_.find(key); it != rates_.end()) return it->second;
      if (!cn) {
        cn = ado::Connection::New();
        cn->Open(Variant(CommonDatabase(kCurrencySource, "The exchange rates")));
      }
      auto rs = ado::Recordset::New();
      rs->SetMaxRecords(1);
      rs->Open(Variant("SELECT RATE FROM VYLCURRENCYRATE WHERE CURRENCYCODE = '" + *up +
                       "' AND RATEDATE <= " + ado::FormatDateLiteral(date) + " ORDER BY RATEDATE DESC"),
               Variant(cn->Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
      if (!rs->EOF_()) {
        double rate = rs->FieldValue(0).ToDouble();
        rs->Close();
        rates_.emplace(key, rate);
        return rate;
      }
      rs->Close();
    }
    com::Raise(err::NoExchangeRate, kCurrencySource,
               "No exchange rate of the currency \"" + code + "\" is known on or before " + Day(date));
  }

  std::map<std::pair<std::string, double>, double> rates_;  // by code and date
};

com::ObjectPtr NewCurrency() { return std::make_shared<Currency>(); }

const ClassRegistration kRegistration{{"VylCommon.Currency", "Currency", mts::TxAttribute::None, &NewCurrency}};

}  // namespace

}  // namespace suite
