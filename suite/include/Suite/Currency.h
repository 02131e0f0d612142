#pragma once
// Interface of "VylCommon.Currency", the framework's currency converter (a stand-in), in slot order.
#include <cstdint>
#include <string>

#include "Suite/Errors.h"
#include "com/Object.h"

namespace suite {

constexpr const char* kCurrencySource = "VylCommon.Currency";

class ICurrency : public com::Object {
 public:
  // The amount in i_sToCurrency at the rates of i_dDate: amount x rate(from) / rate(to), rounded half to even
  // at the fourth decimal. Codes compare without regard to case; equal codes give the amount unchanged.
  virtual com::Currency ConvertAmount(std::string& i_sFromCurrency, std::string& i_sToCurrency,
                                      com::Currency& i_cAmount, com::Date& i_dDate) = 0;
};

}  // namespace suite
