#pragma once
// Interface of "ZeqoContractMTS.ContractLine", the write side of contract lines, in slot order. The class
// requires a transaction: every call joins the caller's, or runs in one of its own.
//
// The schedule members cast no vote; the others vote SetComplete on success and SetAbort on failure, except
// GetMaxLineIdInHeader, the tier rule and the tier updates (whose re-pricing votes).
//
// GetContractPriceDiscFromBreakup is also called by member name, with its five arguments in this order, by
// the contract queries; its name and parameter order are part of the interface.
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IContractLine in slot order: X(kind, result, name, (parameters)).
#define ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS(X)                                                                     \
  X(Method, int32_t, CreateContractLine, (int32_t i_lContractHeaderId, const com::DictionaryPtr& i_oDicLineVal))     \
  X(Method, void, UpdateContractLine,                                                                                \
    (int32_t i_lContractHeaderId, const com::DictionaryPtr& i_oDicLineVal,                                           \
     const com::Variant& i_lLineId = com::Variant::Missing()))                                                       \
  /* DocumentIdList of the activated lines, or Empty; ErrorDocuments gets the others (2540, 2558). */                \
  X(Method, com::Variant, ActivateContractLines,                                                                     \
    (int32_t i_lHeaderId, const com::Variant& i_aLineID, com::Variant& o_oDicErrorDocuments))                        \
  X(Method, com::Variant, CreateCtrLineFromQtn,                                                                      \
    (int32_t i_nOrigin, int32_t i_lHeaderId, const com::DictionaryPtr& i_oDicInputVal, com::Variant& o_oDicErrorVal, \
     com::Variant& i_oCnnQuor))                                                                                      \
  X(Method, int32_t, GetMaxLineIdInHeader, (int32_t i_lContractHeaderId, com::Variant & o_oCnnQuor))                 \
  /* An array with the bounds 0 to UBound(i_aLineIDs): element j is the copy of line j. */                           \
  X(Method, com::Variant, CopyContractLine,                                                                          \
    (int32_t i_lCopyFromHeaderId, const com::Variant& i_aLineIDs, bool i_bCreateNewLineIds,                          \
     const com::Variant& i_oDicHdrDefaults = com::Variant::Missing()))                                               \
  X(Method, void, AddPriceBreakup,                                                                                   \
    (int32_t i_lHeaderId, int32_t i_lLineId, const com::Variant& i_aBkpDetails,                                      \
     const com::Variant& i_nBreakuptype = com::Variant::Missing()))                                                  \
  X(Method, void, AddDiscountBreakup,                                                                                \
    (int32_t i_lHeaderId, int32_t i_lLineId, const com::Variant& i_aBkpDetails,                                      \
     const com::Variant& i_nBreakuptype = com::Variant::Missing()))                                                  \
  X(Method, void, DeletePriceBreakups, (int32_t i_lHeaderId, int32_t i_lLineId, const com::Variant& i_aQty))         \
  X(Method, void, DeleteDiscountBreakups, (int32_t i_lHeaderId, int32_t i_lLineId, const com::Variant& i_aQty))      \
  X(Method, void, UpdatePriceBreakUps, (int32_t i_lHeaderId, int32_t i_lLineId, const com::Variant& i_aValues))      \
  X(Method, void, UpdateDiscountBreakUps, (int32_t i_lHeaderId, int32_t i_lLineId, const com::Variant& i_aValues))   \
  X(Method, void, ChangeLineStatus,                                                                                  \
    (const com::Variant& i_aHeaderId, int32_t i_nLineStatus, const com::Variant& i_aLineIDs,                         \
     com::Variant& i_oCnnQuor))                                                                                      \
  /* DocumentIdList of the deleted (or terminated) lines, or Empty; ErrorDocuments gets the others (2540). */        \
  X(Method, com::Variant, DeleteLines,                                                                               \
    (int32_t i_lHeaderId, const com::Variant& i_aLineIDs, com::Variant& o_oDicErrorDocuments))                       \
  X(Method, com::Variant, TerminateContractLines,                                                                    \
    (int32_t i_lHeaderId, const com::Variant& i_aLineIDs, com::Variant& o_oDicErrDocuments))                         \
  X(Method, com::Variant, ImportActivityDetailsFromERP,                                                              \
    (int32_t i_lContractId, const std::string& i_sPlant, com::Variant& o_oDicError))                                 \
  /* BreakupLookupResult: (PRICE, Empty) or (DISCPERC, DISCAMOUNT) of the tier the quantity reaches; Empty when the  \
   * line has no tier of the kind. */                                                                                \
  X(Method, com::Variant, GetContractPriceDiscFromBreakup,                                                           \
    (int32_t i_lHeaderId, int32_t i_lLineId, double i_fQuantity, int32_t i_nBreakuptype, int32_t i_nBreakUpKind))    \
  X(Method, void, UpdateCalledValues,                                                                                \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, const std::string& i_sUniqApplicationID,                \
     double i_fCalledQuantity, double i_fCalledAmount))                                                              \
  X(Method, void, UpdateCalledValues21,                                                                              \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, const std::string& i_sUniqApplicationID,                \
     double i_fCalledQuantity, double i_fCalledAmount, const std::string& i_sCurrencyCode))                          \
  X(Method, void, UpdateInvoicedValues,                                                                              \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, const std::string& i_sUniqApplicationID,                \
     double i_fInvoicedQuantity, double i_fInvoicedAmount))                                                          \
  X(Method, void, UpdateInvoicedValues21,                                                                            \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, const std::string& i_sUniqApplicationID,                \
     double i_fInvoicedQuantity, double i_fInvoicedAmount, const std::string& i_sCurrencyCode))                      \
  X(Method, void, InsertDeliverySchedule,                                                                            \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, com::Date i_dDeliveryDate, double i_fQuantity))         \
  X(Method, void, UpdateDeliverySchedule,                                                                            \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, const com::DictionaryPtr& i_oDicSchedules))             \
  X(Method, void, DeleteDeliverySchedule,                                                                            \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, const com::Variant& i_aDeliveryDates))

namespace ZeqoContractMTS {

class IContractLine : public com::Object {
 public:
  ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoContractMTS
