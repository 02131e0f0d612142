// The bookings of "ZeqoContractMTS.ContractLine": called and invoiced values of contract lines.
#include "ContractLineClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

void ContractLine::UpdateCalledValues(int32_t, int32_t, const std::string&, double, double) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.ContractLine", "UpdateCalledValues");
}

void ContractLine::UpdateCalledValues21(int32_t, int32_t, const std::string&, double, double, const std::string&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.ContractLine", "UpdateCalledValues21");
}

void ContractLine::UpdateInvoicedValues(int32_t, int32_t, const std::string&, double, double) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.ContractLine", "UpdateInvoicedValues");
}

void ContractLine::UpdateInvoicedValues21(int32_t, int32_t, const std::string&, double, double, const std::string&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.ContractLine", "UpdateInvoicedValues21");
}

}  // namespace ZeqoContractMTS
