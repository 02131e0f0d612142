#pragma once
// The module ContractUtility: free procedures that the two classes of this library share (line activation, the
// split of requested identifiers, the line amount). Not on any dispatch surface.
//
//   DocumentIdList  a one-dimensional, 0-based array of distinct identifiers (long); Empty when none.
//   ErrorDocuments  a dictionary identifier (long) -> full error number (long).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "com/Dictionary.h"
#include "com/Object.h"

namespace ZeqoContractMTS::ContractUtility {

// quantity x price (x landed cost under "Fenwa" with PLANNEDACQUISITIONCOST 1), less the discount amount when it
// is above 0, else less the percentage. Above 999999999999999: 2543.
double CalculateAmount(double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                       double i_fLandedCost);

// The same with the basis already known (from AmountBasis), for a call that prices many lines.
double CalculateAmount(double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                       double i_fLandedCost, bool i_bLandedCost);
// LandedCostBasis, failing as CalculateAmount fails when it cannot be told.
bool AmountBasis();

// True when the amount's base is quantity x landed cost: "Fenwa" is configured and PLANNEDACQUISITIONCOST is 1.
bool LandedCostBasis();

// Runs the state query (header flag: it returns CONTRACTHEADERID, else CONTRACTLINEID) on the open connection.
// No row: o_aErrorIds becomes a copy of the request, the result Empty. As many rows as requested: the request
// itself, o_aErrorIds untouched. Otherwise the selected identifiers in row order, and o_aErrorIds the requested
// ones (as longs) that were not selected, in request order.
com::Variant IdentifyErrorDocuments(const std::string& i_sSql, bool i_bHeader, const com::Variant& i_aRequested,
                                    com::Variant& io_oCnn, com::Variant& o_aErrorIds);

// Activates each row's line (the rows: BUSINESSPARTNERID, BUYERID, SHIPFMADDR, PRODID, COMMCODE, ADMINOFFICE,
// EFFECTIVEDATE, EXPIRYDATE, CONTRACTLINEID of one header) that overlaps no active line of the partner, raises
// its expiry alert when it has an expiry date, and reports each overlapping one with 2558. The connection is
// opened before and closed after each row. Result: the activated identifiers in row order, or Empty.
com::Variant ActivateLinesInRecordSet(int32_t i_lHeaderId, com::ObjectPtr& io_oRs, com::ObjectPtr& io_oCnn,
                                      com::Variant& io_oDicErrorDocuments);

// Holds the CONTRACTHEADER rows (alias H) that the condition selects until the transaction ends, taken in
// ascending identifier order, and answers their identifiers in that order. Every writer of a contract's rows
// holds its header first (headers before lines, each in identifier order), so that writers of one contract
// wait for each other and never for each other in a circle.
std::vector<int32_t> HoldHeaders(const std::string& i_sCondition, const com::ObjectPtr& io_oCnn);
// Holds one header; a header that does not exist (or was deleted while this call waited) raises 2528.
void HoldHeader(int32_t i_lHeaderId, const com::ObjectPtr& io_oCnn);

// A write never moves a row's key: a record that names the key column (in any letter case) with another value
// than the row's own (NULL, a blank and a text that is no number among them) is refused with 5, naming the column.
void KeepKey(const com::Dictionary& i_oRec, const char* i_sColumn, int32_t i_lOwn);

// The identifiers of a DocumentIdList as longs (a text that is no whole number fails with 13), formatted as long
// literals and joined by ",".
std::string LongList(const com::Variant& i_aIds);
// The ErrorDocuments of an in/out argument, a new one put into it when it holds none.
com::DictionaryPtr ErrorDictionary(com::Variant& io_oDic);

}  // namespace ZeqoContractMTS::ContractUtility
