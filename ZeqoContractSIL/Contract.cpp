// "ZeqoContractSIL.Contract": the supplier contract facade. Each member creates its target, calls the member
// of the same name through the target's interface, releases it and returns its result; it reads no database
// and checks no argument. The acting supplier is the user the page names.
#include "ZeqoContractSIL/Contract.h"

#include <memory>

#include "Classes.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "ZeqoContract/Contract.h"
#include "ZeqoContractMTS/Contract.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractSIL {

namespace {

using com::Variant;

// Passed to Lib::Query::Run together with each member's own name.
constexpr const char* kClass = "ZeqoContractSIL.Contract";

// Resolved anew on each call, so every read member works on its own instance of the contract
// reader.
std::shared_ptr<ZeqoContract::IContract> Reader() {
  return Lib::GetComponentAs<ZeqoContract::IContract>("ZeqoContract.Contract");
}

// Only ApproveContract and RejectContract go through this write side; every other member only
// reads.
std::shared_ptr<ZeqoContractMTS::IContract> Transactions() {
  return Lib::GetComponentAs<ZeqoContractMTS::IContract>("ZeqoContractMTS.Contract");
}

// The member macro both declares the overrides and builds the dispatch table, so the names and
// order of the members are those of ZEQO_CONTRACTSIL_CONTRACT_MEMBERS.
class Contract final : public IContract {
 public:
  ZEQO_CONTRACTSIL_CONTRACT_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kClass; }
  ZEQO_DISPATCH_TABLE(Contract, ZEQO_CONTRACTSIL_CONTRACT_MEMBERS)
};

// Each member runs its forward inside Lib::Query::Run under the class and member name; the lambda
// captures by reference, so the arguments reach the target unchanged.
com::DictionaryPtr Contract::GetAllLinesFromHeader(int32_t i_lHeaderID, const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetAllLinesFromHeader",
                         [&](Lib::Query&) { return Reader()->GetAllLinesFromHeader(i_lHeaderID, i_aFieldNames); });
}

com::DictionaryPtr Contract::GetContractHeaderDetails(int32_t i_lContractHeaderId, const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractHeaderDetails", [&](Lib::Query&) {
    return Reader()->GetContractHeaderDetails(i_lContractHeaderId, i_aFieldNames);
  });
}

com::DictionaryPtr Contract::GetContractLineDetails(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                                    const Variant& i_aFieldNames) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractLineDetails", [&](Lib::Query&) {
    return Reader()->GetContractLineDetails(i_lContractHeaderId, i_lContractLineId, i_aFieldNames);
  });
}

Variant Contract::GetPriceDiscountBreakups(int32_t i_lHeaderID, int32_t i_lLineID, int32_t i_nBreakUpType) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetPriceDiscountBreakups", [&](Lib::Query&) {
    return Reader()->GetPriceDiscountBreakups(i_lHeaderID, i_lLineID, i_nBreakUpType);
  });
}

com::DictionaryPtr Contract::GetContractUserData(int32_t i_lHeaderID, int32_t i_lLineID, const Variant& i_sAttCode) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractUserData", [&](Lib::Query&) {
    return Reader()->GetContractUserData(i_lHeaderID, i_lLineID, i_sAttCode);
  });
}

// Passes true as i_bIsUserSupplier, so the write side takes i_sUserID as a supplier; the error
// dictionary is passed through by reference and filled by the target.
Variant Contract::ApproveContract(const Variant& i_aHeaderID, const std::string& i_sUserID,
                                  Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "ApproveContract", [&](Lib::Query&) {
    return Transactions()->ApproveContract(i_aHeaderID, i_sUserID, true, o_oDicErrorDocuments);
  });
}

// The same as ApproveContract: true marks i_sUserID as a supplier, and the caller's error
// dictionary is filled by the target.
Variant Contract::RejectContract(const Variant& i_aHeaderID, const std::string& i_sUserID,
                                 Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "RejectContract", [&](Lib::Query&) {
    return Transactions()->RejectContract(i_aHeaderID, i_sUserID, true, o_oDicErrorDocuments);
  });
}

com::DictionaryPtr Contract::GetContractDeliverySchedule(int32_t i_lContractHeaderId, const Variant& i_lContractLineId) {
  ZEQO_CALL_SCOPE;
  return Lib::Query::Run(kClass, "GetContractDeliverySchedule", [&](Lib::Query&) {
    // A missing line identifier becomes 0, and any other value is converted to a long; for
    // example, a Variant holding 12 is passed on as 12.
    const Variant vLine = i_lContractLineId.IsMissing() ? Variant(int32_t(0)) : Variant(i_lContractLineId.ToLong());
    return Reader()->GetContractDeliverySchedule(i_lContractHeaderId, vLine);
  });
}

}  // namespace

// Factory for this class, declared in Classes.h; each call returns a new instance.
com::ObjectPtr NewContract() { return std::make_shared<Contract>(); }

}  // namespace ZeqoContractSIL
