// The ERP side of "ZeqoContractMTS.Contract": the export of a contract and the results it records.
#include "ContractClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

com::DictionaryPtr Contract::ExportContractToERP(const com::DictionaryPtr&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "ExportContractToERP");
}

void Contract::InsertContractResult(const com::DictionaryPtr&, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.Contract", "InsertContractResult");
}

}  // namespace ZeqoContractMTS
