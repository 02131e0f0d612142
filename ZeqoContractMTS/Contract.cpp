// "ZeqoContractMTS.Contract": the write side of contract headers. The header status is written here; the other
// members come with the header transactions.
#include "ZeqoContractMTS/Contract.h"

#include <memory>

#include "Classes.h"
#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/String.h"
#include "com/Dispatch.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

namespace {

using com::Variant;

[[noreturn]] void NotImplemented(const char* member) { Lib::NotImplemented("ZeqoContractMTS.Contract", member); }

class Contract final : public IContract {
 public:
  ZEQO_CONTRACTMTS_CONTRACT_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoContractMTS.Contract"; }
  ZEQO_DISPATCH_TABLE(Contract, ZEQO_CONTRACTMTS_CONTRACT_MEMBERS)
};

com::DictionaryPtr Contract::ExportContractToERP(const com::DictionaryPtr&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ExportContractToERP");
}

int32_t Contract::CreateContractHeader(const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("CreateContractHeader");
}

void Contract::UpdateContractHeader(int32_t, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("UpdateContractHeader");
}

Variant Contract::DeleteHeader(const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("DeleteHeader");
}

int32_t Contract::CopyContract(int32_t, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("CopyContract");
}

void Contract::SubmitContract(int32_t) {
  ZEQO_CALL_SCOPE;
  NotImplemented("SubmitContract");
}

Variant Contract::RejectContract(const Variant&, const std::string&, bool, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("RejectContract");
}

Variant Contract::ApproveContract(const Variant&, const std::string&, bool, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ApproveContract");
}

Variant Contract::ResetContract(const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ResetContract");
}

Variant Contract::TerminateContract(const Variant&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("TerminateContract");
}

void Contract::ActivateContract(int32_t, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("ActivateContract");
}

com::DictionaryPtr Contract::CreateContractFromQuotation(int32_t, const com::DictionaryPtr&, Variant&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("CreateContractFromQuotation");
}

void Contract::ChangeHeaderStatus(const Variant& i_aHeaderId, int32_t i_nHeaderStatus, Variant& i_oCnnQuor) {
  ZEQO_CALL_SCOPE;
  FrameAs("ZeqoContractMTS.Contract.ChangeHeaderStatus", Vote::Yes, [&](Held& h) {
    const std::string status = std::to_string(i_nHeaderStatus);
    ZeqoUtility::IString& sql = h.Sql();
    sql.Add(" UPDATE CONTRACTHEADER SET HEADERSTATUS = " + status);
    sql.Add(" WHERE CONTRACTHEADERID IN (" + ContractUtility::LongList(i_aHeaderId) + ")");
    sql.Add(" AND HEADERSTATUS <> " + status);
    h.Use(i_oCnnQuor);
    h.Execute(sql.Value());
  });
}

void Contract::InsertContractResult(const com::DictionaryPtr&, const com::DictionaryPtr&) {
  ZEQO_CALL_SCOPE;
  NotImplemented("InsertContractResult");
}

}  // namespace

com::ObjectPtr NewContract() { return std::make_shared<Contract>(); }

}  // namespace ZeqoContractMTS
