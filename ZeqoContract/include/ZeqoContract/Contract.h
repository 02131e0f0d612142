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
#include <cstdint>
#include <string>

#include "Lib/Lib_Enum.h"
#include "com/Dictionary.h"
#include "com/Object.h"

namespace ZeqoContract {

class IContract : public com::Object {
 public:
  // ContractHeaderValues: column -> value, NULL as ""; empty when the header does not exist.
  virtual com::DictionaryPtr GetContractHeaderDetails(int32_t i_lContractHeaderId,
                                                      const com::Variant& i_aFieldNames = com::Variant::Missing()) = 0;
  virtual bool IsLinePresent(int32_t i_lContractHeaderId) = 0;
  // ContractLineValues, as GetContractHeaderDetails.
  virtual com::DictionaryPtr GetContractLineDetails(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                                    const com::Variant& i_aFieldNames = com::Variant::Missing()) = 0;
  // FieldValuesByKey by line (NULL as ""); Nothing when the names are not an array or join to blank text.
  virtual com::DictionaryPtr GetAllLinesFromHeader(int32_t i_lHeaderID, const com::Variant& i_aFieldNames) = 0;
  // (row, field) array of the product's active lines, or Empty.
  virtual com::Variant GetActiveContractFieldsperSupplier(int32_t i_lProductId,
                                                          const com::Variant& i_aLineFieldNames) = 0;
  // BreakupTable (field, row) in ascending QUANTITY, or Empty.
  virtual com::Variant GetPriceDiscountBreakups(int32_t i_lHeaderID, int32_t i_lLineId, int32_t i_nBreakUpType) = 0;
  // (row, field) array of the partner's draft headers, or Empty.
  virtual com::Variant GetAllContractsPerBPAndCatgCode(int32_t i_lBPId, int32_t i_lCatgId,
                                                       const std::string& i_sBuyerId) = 0;
  // RfqCandidates: header text -> the joined texts of its due lines.
  virtual com::DictionaryPtr GetContractsForAutomaticRFQGeneration(const com::Variant& i_aCategories,
                                                                   int32_t i_lMaximumInterval) = 0;
  // UserDataMap: ATTRIBUTECODE -> (UNITCODE, VALUE, TEXTVALUE), NULL as "".
  virtual com::DictionaryPtr GetContractUserData(int32_t i_lHeaderID, int32_t i_lLineId,
                                                 const com::Variant& i_sAttCode = com::Variant::Missing()) = 0;
  // The SQL text of a contract search; opens no connection.
  virtual std::string SearchContracts(const com::DictionaryPtr& i_oDicInputVal) = 0;
  virtual com::DictionaryPtr GetValidContractLinesForExport(int32_t i_lContractId, const com::Variant& i_aFields) = 0;
  // ResultRowsByLine: line -> (field, row) array of its result rows, NULL as "".
  virtual com::DictionaryPtr GetExportContractDetails(int32_t i_lContractId, int32_t i_nResultType,
                                                      const com::Variant& i_aFields,
                                                      const com::Variant& i_lContractLineId = com::Variant::Missing(),
                                                      const com::Variant& i_sPlant = com::Variant::Missing()) = 0;
  virtual com::DictionaryPtr GetAllContractPlantsDetails(int32_t i_lContractId, const com::Variant& i_aFields,
                                                         int32_t i_lResultType) = 0;
  // ActivitySumsByPlant: plant -> (sum of CALLEDAMOUNT, sum of INVOICEDAMOUNT) of the ERP rows.
  virtual com::DictionaryPtr GetSumOfActivityDetailsbyPlant(int32_t i_lContractId, int32_t i_lResultType) = 0;
  virtual com::DictionaryPtr getMultipleContractHeaderFields(const com::Variant& i_aContractHeaderIds,
                                                             const com::Variant& i_aFieldNames) = 0;
  // EffectivePriceResult (17 keys), or Nothing when no line qualifies. The two identifiers are only read.
  virtual com::DictionaryPtr GetEffectivePrice(int32_t i_lBPId, int32_t i_lProductId, const std::string& i_sCommCode,
                                               const std::string& i_sAdminOffice, com::Date i_dDate,
                                               const std::string& i_sUnit, double i_fQuantity,
                                               com::Variant& i_lContractHeaderId, com::Variant& i_lContractLineId) = 0;
  virtual com::DictionaryPtr GetContractHdrLineAttachments(int32_t i_lContractHeaderId, int32_t i_lContractLineId) = 0;
  virtual bool IsQtyAmountWithinRange(int32_t i_lContractHeaderId, int32_t i_lContractLineId, double i_fQtytoAdd,
                                      double i_fAmnttoAdd, const std::string& i_sCurrency) = 0;
  // Product -> ProductPriceEntry (8 values), in the order of the request; never Nothing.
  virtual com::DictionaryPtr GetEffectivePriceforPdts(const std::string& i_sAdminOffice, com::Date i_dDate,
                                                      double i_fQuantity,
                                                      const com::DictionaryPtr& i_oDicPdtdetails) = 0;
  // ActiveContractsByPlant, or Nothing.
  virtual com::DictionaryPtr GetActiveContractsWithPlants() = 0;
  // DeliveryScheduleMap, or Nothing.
  virtual com::DictionaryPtr GetContractDeliverySchedule(
      int32_t i_lContractHeaderId, const com::Variant& i_lContractLineId = com::Variant::Missing()) = 0;
  virtual bool IsDelSchedulesWithinLineDelDates(int32_t i_lContractHeaderId, int32_t i_lContractLineId,
                                                com::Date i_dDeliveryBeginDate,
                                                const com::Variant& i_dDeliveryEndDate = com::Variant::Missing()) = 0;
  virtual bool IsDelScheduleQtywithinLimits(int32_t i_lContractHeaderId, int32_t i_lContractLineId) = 0;
};

}  // namespace ZeqoContract
