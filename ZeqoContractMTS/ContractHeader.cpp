// Header maintenance of "ZeqoContractMTS.Contract": create, update, delete and copy.
#include "ContractClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

int32_t Contract::CreateContractHeader(const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "CreateContractHeader");
}

void Contract::UpdateContractHeader(int32_t, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "UpdateContractHeader");
}

Variant Contract::DeleteHeader(const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "DeleteHeader");
}

int32_t Contract::CopyContract(int32_t, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "CopyContract");
}

}  // namespace ZeqoContractMTS
