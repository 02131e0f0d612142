#pragma once
// Interface of "ZeqoContractSIL.Contract" (dispatch interface _Contract), the supplier side's entry to a
// contract, in slot order. The class does not support transactions and casts no vote: each member creates its
// target ("ZeqoContract.Contract" for the readers, "ZeqoContractMTS.Contract" for approval and rejection, which
// then runs in a transaction of its own), calls the member of the same name through the target's interface and
// hands its result back unchanged. A failure is handed on wrapped once more with "ZeqoContractSIL.Contract.<member>".
// The acting supplier is the user the page names; the facade checks no right of its own.
#include <cstdint>
#include <string>

#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of _Contract in slot order: X(kind, result, name, (parameters)).
#define ZEQO_CONTRACTSIL_CONTRACT_MEMBERS(X)                                                                     \
  /* FieldValuesByKey of the header's lines, or Nothing. */                                                     \
  X(Method, com::DictionaryPtr, GetAllLinesFromHeader, (int32_t i_lHeaderID, const com::Variant& i_aFieldNames)) \
  /* ContractHeaderValues; empty for a header that does not exist; all columns when no names are given. */       \
  X(Method, com::DictionaryPtr, GetContractHeaderDetails,                                                        \
    (int32_t i_lContractHeaderId, const com::Variant& i_aFieldNames = com::Variant::Missing()))                  \
  /* ContractLineValues, as GetContractHeaderDetails. */                                                         \
  X(Method, com::DictionaryPtr, GetContractLineDetails,                                                          \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId,                                                     \
     const com::Variant& i_aFieldNames = com::Variant::Missing()))                                               \
  /* BreakupTable of price break-ups for 1, of discount break-ups for any other kind, or Empty. */               \
  X(Method, com::Variant, GetPriceDiscountBreakups, (int32_t i_lHeaderID, int32_t i_lLineID, int32_t i_nBreakUpType)) \
  /* UserDataMap of the line; every attribute code when none is given. */                                       \
  X(Method, com::DictionaryPtr, GetContractUserData,                                                             \
    (int32_t i_lHeaderID, int32_t i_lLineID, const com::Variant& i_sAttCode = com::Variant::Missing()))          \
  /* The header transactions' approval with the supplier flag set: DocumentIdList or Empty; the ErrorDocuments \
     the target leaves in o_oDicErrorDocuments reach the caller. */                                              \
  X(Method, com::Variant, ApproveContract,                                                                       \
    (const com::Variant& i_aHeaderID, const std::string& i_sUserID, com::Variant& o_oDicErrorDocuments))         \
  X(Method, com::Variant, RejectContract,                                                                        \
    (const com::Variant& i_aHeaderID, const std::string& i_sUserID, com::Variant& o_oDicErrorDocuments))         \
  /* DeliveryScheduleMap of the line, of every line when the line is left out (passed on as 0), or Nothing. */   \
  X(Method, com::DictionaryPtr, GetContractDeliverySchedule,                                                     \
    (int32_t i_lContractHeaderId, const com::Variant& i_lContractLineId = com::Variant::Missing()))

namespace ZeqoContractSIL {

class IContract : public com::Object {
 public:
  ZEQO_CONTRACTSIL_CONTRACT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoContractSIL
