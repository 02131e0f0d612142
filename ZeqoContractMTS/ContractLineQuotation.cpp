// Contract lines from quotations in "ZeqoContractMTS.ContractLine".
#include "ContractLineClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

Variant ContractLine::CreateCtrLineFromQtn(int32_t, int32_t, const com::DictionaryPtr&, Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.ContractLine", "CreateCtrLineFromQtn");
}

}  // namespace ZeqoContractMTS
