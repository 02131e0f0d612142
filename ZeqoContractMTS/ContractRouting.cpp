// The life cycle of contract headers in "ZeqoContractMTS.Contract": submit, reject and approve through the
// workflow, reset, terminate and activate.
#include "ContractClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

void Contract::SubmitContract(int32_t) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "SubmitContract");
}

Variant Contract::RejectContract(const Variant&, const std::string&, bool, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "RejectContract");
}

Variant Contract::ApproveContract(const Variant&, const std::string&, bool, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "ApproveContract");
}

Variant Contract::ResetContract(const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "ResetContract");
}

Variant Contract::TerminateContract(const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "TerminateContract");
}

void Contract::ActivateContract(int32_t, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "ActivateContract");
}

}  // namespace ZeqoContractMTS
