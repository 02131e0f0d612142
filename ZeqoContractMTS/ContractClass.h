#pragma once
// The class "ZeqoContractMTS.Contract", shared by its member families (Contract*.cpp): the header status in
// Contract.cpp, header maintenance in ContractHeader.cpp, the routing and life cycle in ContractRouting.cpp,
// contracts from quotations and the cost reduction in ContractQuotation.cpp, the ERP in ContractERP.cpp.
#include "ZeqoContractMTS/Contract.h"
#include "com/Dispatch.h"

namespace ZeqoContractMTS {

class Contract final : public IContract {
 public:
  ZEQO_CONTRACTMTS_CONTRACT_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoContractMTS.Contract"; }
  const com::DispatchTable* Dispatch() const override;

  // Hands the lines of approved headers that came from quotations or bids to the cost-reduction processing:
  // header identifier (long) -> (CATEGORYID, CURRENCYCODE). Private: on no dispatch surface.
  void UpdateCostReductionForContracts(const com::DictionaryPtr& i_oDicHeaders);

  // The private steps of the routing (ContractRouting.cpp), on no dispatch surface.
  double GetTotalLineAmount(int32_t i_lHeaderId, com::Variant& io_oCnnQuor);
  com::Variant ValidateCtrForRouting(const com::Variant& i_aHeaderId, const std::string& i_sUserID,
                                     com::DictionaryPtr& io_oDic);
  com::DictionaryPtr GetBuyers(const com::Variant& i_aHeaderId);
};

}  // namespace ZeqoContractMTS
