#pragma once
// Interface of "VylCommon.Currency", the framework's currency converter (a stand-in), in slot order.
#include <cstdint>
#include <string>

#include "com/Object.h"

namespace suite {

// Errors of the stand-ins; outside the product's own range and the framework's.
namespace err {
constexpr int32_t kBase = static_cast<int32_t>(0x80045000);
// No rate of a currency is known on or before the date asked for.
constexpr int32_t NoExchangeRate = kBase + 1;
// The common database that holds the rates is not configured.
constexpr int32_t NotConfigured = kBase + 2;
}  // namespace err

constexpr const char* kCurrencySource = "VylCommon.Currency";

class ICurrency : public com::Object {
 public:
  // The amount in i_sToCurrency at the rates of i_dDate: amount x rate(from) / rate(to), rounded half to even
  // at the fourth decimal. Codes compare without regard to case; equal codes give the amount unchanged.
  virtual com::Currency ConvertAmount(std::string& i_sFromCurrency, std::string& i_sToCurrency,
                                      com::Currency& i_cAmount, com::Date& i_dDate) = 0;
};

}  // namespace suite
