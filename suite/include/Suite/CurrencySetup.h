#pragma once
// The exchange rates of "VylCommon.Currency" live in the common database (connection string "Tircom" of the
// application "VylServer"), one row per currency and day:
//   VYLCURRENCYRATE (CURRENCYCODE VARCHAR(10), RATEDATE TIMESTAMP, RATE DOUBLE PRECISION)
// RATE is the value of one unit of the currency in the common base; a conversion uses, for each currency, the
// row with the latest RATEDATE on or before the date asked for.
#include <string>

#include "com/Variant.h"

namespace suite {

// Creates the table when it does not exist.
void CreateCurrencySchema(const std::string& connectionString);
// Adds a rate, or replaces the one of the same currency and day. Codes are kept in upper case.
void SetCurrencyRate(const std::string& connectionString, const std::string& currencyCode, com::Date rateDate,
                     double rate);

}  // namespace suite
