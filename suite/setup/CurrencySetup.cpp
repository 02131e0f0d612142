#include "Suite/CurrencySetup.h"

#include "../CurrencyCode.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"

namespace suite {

namespace {

std::shared_ptr<ado::Connection> Open(const std::string& connectionString) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  return cn;
}

}  // namespace

void CreateCurrencySchema(const std::string& connectionString) {
  auto cn = Open(connectionString);
  cn->Execute(
      "CREATE TABLE IF NOT EXISTS VYLCURRENCYRATE (CURRENCYCODE VARCHAR(10) NOT NULL, RATEDATE TIMESTAMP NOT NULL, "
      "RATE DOUBLE PRECISION NOT NULL, PRIMARY KEY (CURRENCYCODE, RATEDATE))");
  cn->Close();
}

void SetCurrencyRate(const std::string& connectionString, const std::string& currencyCode, com::Date rateDate,
                     double rate) {
  auto code = NormalizeCurrencyCode(currencyCode);
  if (!code) com::Raise(com::err::InvalidCall, "", "\"" + currencyCode + "\" is not a currency code");
  if (!(rate > 0)) com::Raise(com::err::InvalidCall, "", "A rate must be greater than 0");
  const std::string day = ado::FormatDateLiteral(rateDate.DateOnly());
  auto cn = Open(connectionString);
  cn->Execute("DELETE FROM VYLCURRENCYRATE WHERE CURRENCYCODE = '" + *code + "' AND RATEDATE = " + day);
  cn->Execute("INSERT INTO VYLCURRENCYRATE (CURRENCYCODE, RATEDATE, RATE) VALUES ('" + *code + "', " + day + ", " +
              com::FormatDouble(rate) + ")");
  cn->Close();
}

}  // namespace suite
