// "ZeqoContractMTS.Contract": the write side of contract headers. This file holds the factory and the header
// status; the other member families are in Contract*.cpp.
#include "ZeqoContractMTS/Contract.h"

#include <memory>

#include "Classes.h"
#include "ContractClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/String.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

void Contract::ChangeHeaderStatus(const Variant& i_aHeaderId, int32_t i_nHeaderStatus, Variant& i_oCnnQuor) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run("ZeqoContractMTS.Contract.ChangeHeaderStatus", Lib::Vote::Commit, [&](Lib::Query& q) {
    const std::string status = std::to_string(i_nHeaderStatus);
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add(" UPDATE CONTRACTHEADER SET HEADERSTATUS = " + status);
    sql.Add(" WHERE CONTRACTHEADERID IN (" + ContractUtility::LongList(i_aHeaderId) + ")");
    sql.Add(" AND HEADERSTATUS <> " + status);
    q.Use(i_oCnnQuor);
    q.Execute(sql.Value());
  });
}

ZEQO_DEFINE_DISPATCH(Contract, ZEQO_CONTRACTMTS_CONTRACT_MEMBERS)

com::ObjectPtr NewContract() { return std::make_shared<Contract>(); }

}  // namespace ZeqoContractMTS
