// The activity figures of the ERP imported into contract lines by "ZeqoContractMTS.ContractLine".
#include "ContractLineClass.h"
#include "Lib/Lib_Query.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

Variant ContractLine::ImportActivityDetailsFromERP(int32_t, const std::string&, Variant&) {
  ZEQO_CALL_SCOPE;
  Lib::NotImplemented("ZeqoContractMTS.ContractLine", "ImportActivityDetailsFromERP");
}

}  // namespace ZeqoContractMTS
