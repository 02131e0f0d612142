// Contracts from quotations in "ZeqoContractMTS.Contract", and the cost reduction of approved headers.
#include "ContractClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

com::DictionaryPtr Contract::CreateContractFromQuotation(int32_t, const com::DictionaryPtr&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "CreateContractFromQuotation");
}

// Nothing to hand on until contracts come from quotations.
void Contract::UpdateCostReductionForContracts(const com::DictionaryPtr&) {}

}  // namespace ZeqoContractMTS
