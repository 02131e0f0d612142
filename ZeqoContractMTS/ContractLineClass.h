#pragma once
// The class "ZeqoContractMTS.ContractLine", shared by its member families (ContractLine*.cpp), and the helpers
// they share. Every member runs in a query scope (Lib/Lib_Query.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Lib_Query.h"
#include "ZeqoContract/Contract.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Registry.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/SafeArray.h"

namespace ZeqoGeneral {
class IAlert;
}

namespace ZeqoContractMTS {

class ContractLine final : public IContractLine {
 public:
  ZEQO_CONTRACTMTS_CONTRACTLINE_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoContractMTS.ContractLine"; }
  const com::DispatchTable* Dispatch() const override;

  // The private procedures of the class (on no dispatch surface).
  void UpdateCtrLineForBkp(bool i_bPrice, int32_t i_lHeaderId, int32_t i_lLineId, com::ObjectPtr& io_oCnn,
                           int32_t i_nBreakuptype);
  void CopyChildRows(const char* table, int32_t i_lSource, int32_t i_lTarget,
                     const std::vector<std::pair<int32_t, int32_t>>& pairs, const com::ObjectPtr& cnn);
};

// One tier of a line as the tier rule reads it: its QUANTITY, then its price, or its DISCPERC and DISCAMOUNT.
struct Tier {
  com::Variant quantity, first, second;
};

// The tier rule's walk over a line's tiers in the order its statement reads them: each tier's values are taken
// until one matches the quantity (UPTO: at or above it; any other type: at or below it), so that a quantity no
// tier matches keeps the last tier walked. Empty when the line has no tier.
template <class It>
com::Variant WalkTiers(It begin, It end, double i_fQuantity, bool i_bUpTo, bool i_bPrice) {
  if (begin == end) return com::Variant();
  com::SafeArray a = com::SafeArray::Vector(0, 1);
  for (It t = begin; t != end; ++t) {
    a.At(0) = t->first;
    if (!i_bPrice) a.At(1) = t->second;
    const double dTier = t->quantity.ToDouble();
    if (i_bUpTo ? i_fQuantity <= dTier : dTier <= i_fQuantity) break;
  }
  return com::Variant(std::move(a));
}

// The class name the line's members give their errors: "ZeqoContractMTS.ContractLine.<member>".
inline constexpr const char* kLineClass = "ZeqoContractMTS.ContractLine";

// The highest line identifier the header has used, on the scope's connection: new lines are numbered above it.
int32_t HighestUsedLineId(int32_t i_lHeaderId, Lib::Query& q);

// Whether the header has the line (both compared as numbers), on a connection of its own.
bool LineExists(int32_t i_lHeaderId, int32_t i_lLineId);

// The conditions of the result rows of one type of a contract, of one line and of one plant (or calling
// application) when given: " FROM CONTRACTRESULT WHERE CONTRACTHEADERID = h[ AND CONTRACTLINEID = l]
// [ AND PLANTCODE = 'p'] AND RESULTTYPE = t".
std::string ResultRowsFrom(int32_t i_lHeaderId, std::optional<int32_t> i_lLineId, const std::string* i_sPlant,
                           int32_t i_nResultType);
// Raises one threshold alert (alert type, the contract, its line or Null, the expiry date) to the buyer.
void RaiseThresholdAlert(ZeqoGeneral::IAlert& alert, const std::string& buyer, int32_t alertType,
                         int32_t i_lHeaderId, const com::Variant& line, const com::Variant& expiry);
// The contract queries ("ZeqoContract.Contract"), created through GetComponent.
std::shared_ptr<ZeqoContract::IContract> ContractReader();

}  // namespace ZeqoContractMTS
