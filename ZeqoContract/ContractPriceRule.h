#pragma once
// The line price rule of "ZeqoContract.Contract", shared by the price of one purchase (ContractPricing.cpp) and
// the price of many products (ContractProductPrices.cpp): a chosen line's price and discounts, from its tiers
// where it includes them.
#include <array>
#include <cstddef>

#include "com/Object.h"
#include "com/Variant.h"

namespace ZeqoContract {

// The columns that the line price rule reads from a chosen line, in the order both statements name them.
enum PricingColumn : size_t {
  kPcHeader,
  kPcLine,
  kPcPrice,
  kPcDiscPerc,
  kPcDiscAmount,
  kPcInclPrice,
  kPcInclDisc,
  kPcBreakupType,
  kPcCalled,
  kPcInvoiced,
  kPcEligibility,
  kPricingColumnCount
};
inline constexpr std::array<const char*, kPricingColumnCount> kPricingColumns = {
    "CONTRACTHEADERID", "CONTRACTLINEID", "PRICE",          "DISCPERC",         "DISCAMOUNT",          "INCLPRICEBKP",
    "INCLDISCBKP",      "BREAKUPTYPE",    "CALLEDQUANTITY", "INVOICEDQUANTITY", "PRICEDISCELIGIBILITY"};

struct PricingRow {
  com::Variant headerId, lineId, price, discPerc, discAmount, inclPrice, inclDisc, breakupType, calledQty, invoicedQty,
      eligibility;
};

// The row from the value of each pricing column, read in column order.
template <class Value>
PricingRow ReadPricingRow(Value v) {
  return PricingRow{v(kPcHeader),   v(kPcLine),        v(kPcPrice),  v(kPcDiscPerc), v(kPcDiscAmount), v(kPcInclPrice),
                    v(kPcInclDisc), v(kPcBreakupType), v(kPcCalled), v(kPcInvoiced), v(kPcEligibility)};
}

struct PricedLine {
  com::Variant price, discPerc, discAmount;
};

// The line price rule: tiers where the line includes them, the line's own values elsewhere. The contract
// line component is created on first need when oLine is empty.
PricedLine PriceLine(const PricingRow& row, double i_fQuantity, com::ObjectPtr& oLine);

}  // namespace ZeqoContract
