/*
 * Creates the currency-rate table, keyed by code and date, and stores one rate per code and day
 * after checking both inputs. A repeated call for the same code and day replaces the earlier rate.
 */
#include "Suite/CurrencySetup.h"

#include "../CurrencyCode.h"
#include "SetupStatements.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace suite {

void CreateCurrencySchema(const std::string& connectionString) {
  RunStatements(connectionString,
                {"CREATE TABLE IF NOT EXISTS VYLCURRENCYRATE (CURRENCYCODE VARCHAR(10) NOT NULL, RATEDATE TIMESTAMP "
                 "NOT NULL, RATE DOUBLE PRECISION NOT NULL, PRIMARY KEY (CURRENCYCODE, RATEDATE))"});
}

void SetCurrencyRate(const std::string& connectionString, const std::string& currencyCode, com::Date rateDate,
                     double rate) {
  auto code = NormalizeCurrencyCode(currencyCode);
  // An empty optional means the text was refused; the error quotes the text as given. The
  // normalized code is what gets stored and matched.
  if (!code) com::Raise(com::err::InvalidCall, "", "\"" + currencyCode + "\" is not a currency code");
  // Written as !(rate > 0) so that NaN is refused along with zero and negative rates.
  if (!(rate > 0)) com::Raise(com::err::InvalidCall, "", "A rate must be greater than 0");
  // The DELETE and the INSERT share this one day literal, so the row removed is exactly the one
  // for the same code and day.
  const std::string day = ado::FormatDateLiteral(rateDate.DateOnly());
  RunStatements(connectionString,
                {"DELETE FROM VYLCURRENCYRATE WHERE CURRENCYCODE = '" + *code + "' AND RATEDATE = " + day,
                 "INSERT INTO VYLCURRENCYRATE (CURRENCYCODE, RATEDATE, RATE) VALUES ('" + *code + "', " + day + ", " +
                     com::FormatDouble(rate) + ")"});
}

}  // namespace suite
