#pragma once
// Interface of "ZeqoContract.Contract", the read side of contracts, in slot order. The class carries no
// transaction attribute, casts no vote and writes nothing.
//
// SearchContracts restricts its text to the contracts that the user named by "CURRENTUSER" may see: the
// user's own contracts and the active ones that authorise all buyers. The rule trusts that value as the
// caller states it; passing the signed-in user, and nobody else, is the calling page's duty.
//
// Optional parameters are Variants that are Missing when left out (optional longs then read as 0, optional
// texts as ""). Results that may be "no object" are Nothing (a null pointer).
#include <array>
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

namespace ZeqoContract {

// The shapes of the results, as the keys or fields they hold, in order.

// GetEffectivePrice (EffectivePriceResult): the record's 17 keys; the first three are the priced values.
inline constexpr std::array<const char*, 17> kEffectivePriceResult = {"PRICE",
                                                                      "DISCOUNTPERCENTAGE",
                                                                      "DISCOUNTAMOUNT",
                                                                      "CONTRACTHEADERID",
                                                                      "CONTRACTLINEID",
                                                                      "CURRENCYCODE",
                                                                      "PAYMENTTERMCODE",
                                                                      "PAYMENTMETHODCODE",
                                                                      "DELIVERYTERMCODE",
                                                                      "DELIVERYMETHODCODE",
                                                                      "PACKAGINGTERMCODE",
                                                                      "WARRANTYTERMCODE",
                                                                      "PENALTYTERMCODE",
                                                                      "FREIGHTCHG",
                                                                      "LEADTIME",
                                                                      "TAXPERCENT",
                                                                      "LOTSIZE"};
// GetEffectivePriceforPdts (ProductPriceEntry): the 8 values of a product's entry, by position 0 to 7; positions
// 2 to 4 are the priced values.
inline constexpr std::array<const char*, 8> kProductPriceEntry = {"CONTRACTHEADERID", "CONTRACTLINEID", "PRICE",
                                                                  "DISCPERC",         "DISCAMOUNT",     "CURRENCYCODE",
                                                                  "TAXPERCENT",       "FREIGHTCHG"};
// GetContractUserData (UserDataMap): ATTRIBUTECODE -> these values, by position.
inline constexpr std::array<const char*, 3> kUserDataEntry = {"UNITCODE", "VALUE", "TEXTVALUE"};
// GetPriceDiscountBreakups (BreakupTable): the fields of the (field, row) table, by kind of break-up.
inline constexpr std::array<const char*, 2> kPriceBreakupFields = {"QUANTITY", "PRICE"};
inline constexpr std::array<const char*, 3> kDiscountBreakupFields = {"QUANTITY", "DISCPERC", "DISCAMOUNT"};
// GetAllContractsPerBPAndCatgCode: the fields of the (row, field) array.
inline constexpr std::array<const char*, 4> kPartnerContractFields = {"CONTRACTHEADERID", "TITLE", "EFFECTIVEDATE",
                                                                      "EXPIRYDATE"};
// GetSumOfActivityDetailsbyPlant (ActivitySumsByPlant): plant -> these sums, by position.
inline constexpr std::array<const char*, 2> kActivitySums = {"CALLAMOUNT", "INVOICEAMOUNT"};
// GetContractDeliverySchedule (DeliveryScheduleMap): line -> (field, row) array of these fields.
inline constexpr std::array<const char*, 2> kDeliveryScheduleFields = {"DELIVERYDATE", "QUANTITY"};
// GetActiveContractsWithPlants (ActiveContractsByPlant): plant -> (field, row) array of these fields; the buyer's
// employee number stands in place of BUYERID.
inline constexpr std::array<const char*, 3> kActiveContractFields = {"CONTRACTHEADERID", "EMPLOYEENUMBER",
                                                                     "RESULTDOCNO"};

}  // namespace ZeqoContract

// The members of IContract in slot order: X(kind, result, name, (parameters)).
#define ZEQO_CONTRACT_CONTRACT_MEMBERS(X)                                                                             \
  /* ContractHeaderValues: column -> value, NULL as ""; empty when the header does not exist. */                      \
  X(Method, com::DictionaryPtr, GetContractHeaderDetails,                                                             \
    (int32_t i_lContractHeaderId, const com::Variant& i_aFieldNames = com::Variant::Missing()))                       \
  X(Method, bool, IsLinePresent, (int32_t i_lContractHeaderId))                                                       \
  /* ContractLineValues, as GetContractHeaderDetails. */                                                              \
  X(Method, com::DictionaryPtr, GetContractLineDetails,                                                               \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId,                                                          \
     const com::Variant& i_aFieldNames = com::Variant::Missing()))                                                    \
  /* FieldValuesByKey by line (NULL as ""); Nothing when the names are not an array or join to blank text. */         \
  X(Method, com::DictionaryPtr, GetAllLinesFromHeader, (int32_t i_lHeaderID, const com::Variant& i_aFieldNames))      \
  /* (row, field) array of the product's active lines, or Empty. */                                                   \
  X(Method, com::Variant, GetActiveContractFieldsperSupplier,                                                         \
    (int32_t i_lProductId, const com::Variant& i_aLineFieldNames))                                                    \
  /* BreakupTable (field, row) in ascending QUANTITY, or Empty. */                                                    \
  X(Method, com::Variant, GetPriceDiscountBreakups, (int32_t i_lHeaderID, int32_t i_lLineId, int32_t i_nBreakUpType)) \
  /* (row, field) array of the partner's draft headers, or Empty. */                                                  \
  X(Method, com::Variant, GetAllContractsPerBPAndCatgCode,                                                            \
    (int32_t i_lBPId, int32_t i_lCatgId, const std::string& i_sBuyerId))                                              \
  /* RfqCandidates: header text -> the joined texts of its due lines. */                                              \
  X(Method, com::DictionaryPtr, GetContractsForAutomaticRFQGeneration,                                                \
    (const com::Variant& i_aCategories, int32_t i_lMaximumInterval))                                                  \
  /* UserDataMap: ATTRIBUTECODE -> (UNITCODE, VALUE, TEXTVALUE), NULL as "". */                                       \
  X(Method, com::DictionaryPtr, GetContractUserData,                                                                  \
    (int32_t i_lHeaderID, int32_t i_lLineId, const com::Variant& i_sAttCode = com::Variant::Missing()))               \
  /* The SQL text of a contract search; opens no connection. */                                                       \
  X(Method, std::string, SearchContracts, (const com::DictionaryPtr& i_oDicInputVal))                                 \
  X(Method, com::DictionaryPtr, GetValidContractLinesForExport,                                                       \
    (int32_t i_lContractId, const com::Variant& i_aFields))                                                           \
  /* ResultRowsByLine: line -> (field, row) array of its result rows, NULL as "". */                                  \
  X(Method, com::DictionaryPtr, GetExportContractDetails,                                                             \
    (int32_t i_lContractId, int32_t i_nResultType, const com::Variant& i_aFields,                                     \
     const com::Variant& i_lContractLineId = com::Variant::Missing(),                                                 \
     const com::Variant& i_sPlant = com::Variant::Missing()))                                                         \
  X(Method, com::DictionaryPtr, GetAllContractPlantsDetails,                                                          \
    (int32_t i_lContractId, const com::Variant& i_aFields, int32_t i_lResultType))                                    \
  /* ActivitySumsByPlant: plant -> (sum of CALLEDAMOUNT, sum of INVOICEDAMOUNT) of the ERP rows. */                   \
  X(Method, com::DictionaryPtr, GetSumOfActivityDetailsbyPlant, (int32_t i_lContractId, int32_t i_lResultType))       \
  X(Method, com::DictionaryPtr, getMultipleContractHeaderFields,                                                      \
    (const com::Variant& i_aContractHeaderIds, const com::Variant& i_aFieldNames))                                    \
  /* EffectivePriceResult (17 keys), or Nothing when no line qualifies. The two identifiers are only read. */         \
  X(Method, com::DictionaryPtr, GetEffectivePrice,                                                                    \
    (int32_t i_lBPId, int32_t i_lProductId, const std::string& i_sCommCode, const std::string& i_sAdminOffice,        \
     com::Date i_dDate, const std::string& i_sUnit, double i_fQuantity, com::Variant& i_lContractHeaderId,            \
     com::Variant& i_lContractLineId))                                                                                \
  X(Method, com::DictionaryPtr, GetContractHdrLineAttachments,                                                        \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId))                                                         \
  X(Method, bool, IsQtyAmountWithinRange,                                                                             \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, double i_fQtytoAdd, double i_fAmnttoAdd,                 \
     const std::string& i_sCurrency))                                                                                 \
  /* Product -> ProductPriceEntry (8 values), in the order of the request; never Nothing. */                          \
  X(Method, com::DictionaryPtr, GetEffectivePriceforPdts,                                                             \
    (const std::string& i_sAdminOffice, com::Date i_dDate, double i_fQuantity,                                        \
     const com::DictionaryPtr& i_oDicPdtdetails))                                                                     \
  /* ActiveContractsByPlant, or Nothing. */                                                                           \
  X(Method, com::DictionaryPtr, GetActiveContractsWithPlants, ())                                                     \
  /* DeliveryScheduleMap, or Nothing. */                                                                              \
  X(Method, com::DictionaryPtr, GetContractDeliverySchedule,                                                          \
    (int32_t i_lContractHeaderId, const com::Variant& i_lContractLineId = com::Variant::Missing()))                   \
  X(Method, bool, IsDelSchedulesWithinLineDelDates,                                                                   \
    (int32_t i_lContractHeaderId, int32_t i_lContractLineId, com::Date i_dDeliveryBeginDate,                          \
     const com::Variant& i_dDeliveryEndDate = com::Variant::Missing()))                                               \
  X(Method, bool, IsDelScheduleQtywithinLimits, (int32_t i_lContractHeaderId, int32_t i_lContractLineId))

namespace ZeqoContract {

class IContract : public com::Object {
 public:
  ZEQO_CONTRACT_CONTRACT_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace ZeqoContract
