// The module ContractUtility of the contract transaction library: line activation, the split of requested
// identifiers into those a state query selects and the others, and the line amount.
#include "ContractUtility.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/SafeArray.h"

namespace ZeqoContractMTS::ContractUtility {

using com::Variant;

namespace {

// AmountOn raises LineAmountLimitExceeded only above this value; an amount equal to it passes, and
// there is no lower limit.
constexpr double kMaxLineAmount = 999999999999999.0;

}  // namespace

// The landed cost basis applies only when the Fenwa application is configured and the
// PLANNEDACQUISITIONCOST parameter equals LandedCost; otherwise amounts are priced.
bool LandedCostBasis() {
  // Both components are created for the question and released before it returns, on every path.
  com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
  if (!com::CallMethod(oConfig, "IsApplicationConfigured", {Variant("Fenwa")}).ToBool()) return false;
  oConfig.reset();
  com::ObjectPtr oParam = Lib::GetComponent("HalvexUtility.Parameter");
  return com::CallMethod(oParam, "GetParameter", {Variant("PLANNEDACQUISITIONCOST")}).ToLong() ==
         EPlannedAcquisitionCostBasis::LandedCost;
}

namespace {

// The base is quantity times landed cost or times price; a positive discount amount replaces the
// percentage. Example: quantity 10, price 5 and 20 percent give 50 - 10 = 40; with a discount
// amount of 7 they give 43 and the percentage is ignored. A discount above the base gives a
// negative amount.
double AmountOn(bool i_bLandedCost, double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                double i_fLandedCost) {
  const double dBase = i_bLandedCost ? i_fQuantity * i_fLandedCost : i_fQuantity * i_fPrice;
  const double dAmount = i_fDiscAmount > 0 ? dBase - i_fDiscAmount : dBase - dBase * i_fDiscPerc / 100;
  if (dAmount > kMaxLineAmount) Lib::RaiseProductError(EProductError::LineAmountLimitExceeded);
  return dAmount;
}

constexpr const char* kUtility = "ZeqoContractMTS.ContractUtility";

}  // namespace

// Asks the configuration for the basis on every call, which costs two component calls.
double CalculateAmount(double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                       double i_fLandedCost) {
  return Lib::Query::Run(kUtility, "CalculateAmount", [&](Lib::Query&) {
    return AmountOn(LandedCostBasis(), i_fQuantity, i_fPrice, i_fDiscPerc, i_fDiscAmount, i_fLandedCost);
  });
}

// The caller supplies the basis, so it can read AmountBasis once and price many lines with it.
double CalculateAmount(double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                       double i_fLandedCost, bool i_bLandedCost) {
  return Lib::Query::Run(kUtility, "CalculateAmount", [&](Lib::Query&) {
    return AmountOn(i_bLandedCost, i_fQuantity, i_fPrice, i_fDiscPerc, i_fDiscAmount, i_fLandedCost);
  });
}

bool AmountBasis() {
  return Lib::Query::Run(kUtility, "CalculateAmount", [](Lib::Query&) { return LandedCostBasis(); });
}

// Every element from the lower to the upper bound goes through ToLong and the thread's formatter,
// joined by commas with no spaces; an array with no elements gives an empty string.
std::string LongList(const Variant& i_aIds) {
  if (!i_aIds.IsArray()) com::Raise(com::err::TypeMismatch, "", "A list of identifiers must be an array");
  const com::SafeArray& a = i_aIds.Arr();
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  std::string s;
  for (int32_t i = a.LBound(); i <= a.UBound(); ++i) {
    if (i > a.LBound()) s += ",";
    s += f.Long(a.At(i).ToLong());
  }
  return s;
}

// A dictionary in the argument is returned for reuse; a non-null object of another kind raises
// TypeMismatch; anything else, Empty or NULL included, is replaced by a new dictionary written
// back to the argument.
com::DictionaryPtr ErrorDictionary(Variant& io_oDic) {
  if (io_oDic.IsObject() && io_oDic.Obj()) {
    auto d = io_oDic.As<com::Dictionary>();
    if (!d) com::Raise(com::err::TypeMismatch, "", "ErrorDocuments must be a dictionary");
    return d;
  }
  auto d = com::Dictionary::New();
  io_oDic = Variant(d);
  return d;
}

// The selected column is CONTRACTHEADERID for headers, CONTRACTLINEID otherwise. Example: request
// 4, 5, 6 and a query returning 6 and 4 give 6, 4 in the query's order and the rest 5; a query
// returning nothing gives Empty and the whole request as the rest; one returning as many rows as
// the request holds gives the request itself and leaves o_aErrorIds untouched.
Variant IdentifyErrorDocuments(const std::string& i_sSql, bool i_bHeader, const Variant& i_aRequested,
                               Variant& io_oCnn, Variant& o_aErrorIds) {
  return Lib::Query::Run(kUtility, "IdentifyErrorDocuments", [&](Lib::Query& q) {
    com::ObjectPtr oRs = Lib::OpenReadOnly(i_sSql, io_oCnn.ToObject());
    q.Hold(oRs);
    auto rs = Lib::AsRecordset(oRs);
    const Variant column(i_bHeader ? "CONTRACTHEADERID" : "CONTRACTLINEID");
    std::vector<Variant> selected;
    while (!rs->EOF_()) {
      selected.push_back(rs->Collect(column));
      rs->MoveNext();
    }
    Lib::CloseRecordset(oRs);
    const com::SafeArray& req = i_aRequested.Arr();
    if (selected.empty()) {
      o_aErrorIds = i_aRequested;
      return Variant();
    }
    if (static_cast<int32_t>(selected.size()) == req.Count()) return i_aRequested;
    std::vector<Variant> rest;
    for (int32_t i = req.LBound(); i <= req.UBound(); ++i) {
      const int32_t id = req.At(i).ToLong();
      if (std::none_of(selected.begin(), selected.end(), [&](const Variant& v) { return v.ToLong() == id; }))
        rest.emplace_back(id);
    }
    o_aErrorIds = com::ArrayOf(std::move(rest));
    return com::ArrayOf(std::move(selected));
  });
}

// Locks the matching headers with FOR UPDATE in ascending id order and returns their ids; an empty
// result means no header matched the condition.
std::vector<int32_t> HoldHeaders(const std::string& i_sCondition, const com::ObjectPtr& io_oCnn) {
  return Lib::HoldRows("SELECT H.CONTRACTHEADERID FROM CONTRACTHEADER H WHERE " + i_sCondition +
                           " ORDER BY H.CONTRACTHEADERID FOR UPDATE",
                       io_oCnn);
}

// Names are compared after upper-casing only the record's side, so i_sColumn must be given in
// upper case. Example with 12 as the row's own key: "contractHeaderId" holding 12 or "12" passes,
// 13 or NULL raises InvalidCall, and a record without the column passes.
void KeepKey(const com::Dictionary& i_oRec, const char* i_sColumn, int32_t i_lOwn) {
  const std::string_view column(i_sColumn);
  for (const auto& e : i_oRec.Entries()) {
    if (!e.key.IsString()) continue;
    const std::string& name = e.key.Str();
    if (name.size() != column.size() ||
        !std::equal(name.begin(), name.end(), column.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
        }))
      continue;
    const Variant& v = e.item;
    if ((v.IsNumeric() || v.LooksNumeric()) && v.ToDouble() == static_cast<double>(i_lOwn)) continue;
    com::Raise(com::err::InvalidCall, "",
               "The record gives " + name + " another value than the row's own (" + std::to_string(i_lOwn) +
                   "): a key is never changed");
  }
}

// Raises ContractHeaderNotFound when no row matched, so the caller can go on knowing the header
// exists and is held.
void HoldHeader(int32_t i_lHeaderId, const com::ObjectPtr& io_oCnn) {
  if (HoldHeaders("H.CONTRACTHEADERID = " + Lib::ThreadFormatter().Long(i_lHeaderId), io_oCnn).empty())
    Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
}

namespace {

// Holds the header of the lines to activate and every header of the same partner with an approved or active
// line of one of their products, so that activations that could overlap run one after the other and each
// overlap check sees the lines that the one before activated. The headers are found from the products' lines
// (uncorrelated IN): SQLite would read every line of each of the partner's headers for a correlated EXISTS, and
// the unary plus keeps it from reading every header of the partner through IX_CONTRACTHEADER_PARTNER.
void HoldOverlapCandidates(int32_t i_lHeaderId, ado::Recordset& rs, const com::ObjectPtr& io_oCnn) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  std::string partner, products;
  bool nullProduct = false;
  // All rows belong to one header, so each row gives the same partner; each row adds its product
  // or marks that a line has none.
  for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext()) {
    partner = f.Long(rs.Collect(Variant("BUSINESSPARTNERID")).ToLong());
    const Variant vProd = rs.Collect(Variant("PRODID"));
    if (vProd.IsNull()) nullProduct = true;
    else products += (products.empty() ? "" : ",") + f.Long(vProd.ToLong());
  }
  // Back to the first row, for the caller's loop.
  rs.MoveFirst();
  std::string sameProduct = products.empty() ? "" : "L.PRODID IN (" + products + ")";
  // The caller passes at least one row, so sameProduct is never empty. Example: products 11 and
  // NULL give "L.PRODID IN (11) OR L.PRODID IS NULL".
  if (nullProduct) sameProduct += (sameProduct.empty() ? "" : " OR ") + std::string("L.PRODID IS NULL");
  HoldHeaders("H.CONTRACTHEADERID = " + f.Long(i_lHeaderId) + " OR (+H.BUSINESSPARTNERID = " + partner +
                  " AND H.CONTRACTHEADERID IN (SELECT L.CONTRACTHEADERID FROM CONTRACTLINE L"
                  " WHERE L.LINESTATUS IN (20, 25) AND (" + sameProduct + ")))",
              io_oCnn);
}

// The positions of an AlertEntry.
enum AlertField : int32_t {
  kAlertNotification = 0,
  kAlertType = 1,
  kAlertHeader = 2,
  kAlertLine = 3,
  kAlertActivation = 4,
  kAlertExpiration = 5,
  kAlertSender = 6,
  kAlertFirstNull = 7,  // subject, body, business partner, revision
  kAlertLast = 10
};

// The expiry alert of the header's lines, sent by the buyer; each activated line sets its line and date.
com::SafeArray ExpiryAlertEntry(int32_t i_lHeaderId, const std::string& sBuyer) {
  // Eleven positions, 0 to kAlertLast; line and activation stay unset until ActivateLine fills
  // them for each line with an expiry date.
  com::SafeArray entry = com::SafeArray::Vector(0, kAlertLast);
  entry.At(kAlertNotification) = Variant(int32_t(ENotificationType::MAILANDWEBALERT));
  entry.At(kAlertType) = Variant(int32_t(EAlertType::ContractLineExpires));
  entry.At(kAlertHeader) = Variant(i_lHeaderId);
  // The expiration position holds an empty text, and the four positions from kAlertFirstNull on
  // hold NULL.
  entry.At(kAlertExpiration) = Variant("");
  entry.At(kAlertSender) = Variant(sBuyer);
  for (int32_t i = kAlertFirstNull; i <= kAlertLast; ++i) entry.At(i) = Variant::Null();
  return entry;
}

// The key column's condition: NULL matches only NULL.
void AddKeyCondition(Lib::IString& sql, const char* isNull, const char* equals, const Variant& v, bool text) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  // Example: a NULL PRODID adds " AND PRODID IS NULL", while 11 adds " AND PRODID = " and 11 as
  // the formatter writes it; text columns go through the formatter's String.
  if (v.IsNull()) {
    sql.Add(isNull);
    return;
  }
  sql.Add(equals);
  sql.Add(text ? f.String(v.ToString()) : f.Long(v.ToLong()));
}

// The conditions of the overlap test of the current row after the base text: an active line of the same
// partner, ship-from address, product, commodity and office whose validity overlaps the row's, all bounds
// inclusive.
void AddOverlapConditions(Lib::IString& sql, ado::Recordset& rs) {
  // Example with the row valid from day 10 to day 20: a line from day 5 to day 9 does not overlap,
  // one from day 5 to day 10 does through the first branch, and one from day 15 to day 30 through
  // the second; without an expiry, every line starting after day 10 overlaps.
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  sql.Add(" AND H.BUSINESSPARTNERID = ");
  sql.Add(f.Long(rs.Collect(Variant("BUSINESSPARTNERID")).ToLong()));
  AddKeyCondition(sql, " AND L.SHIPFMADDR IS NULL", " AND L.SHIPFMADDR = ", rs.Collect(Variant("SHIPFMADDR")), false);
  AddKeyCondition(sql, " AND PRODID IS NULL", " AND PRODID = ", rs.Collect(Variant("PRODID")), false);
  AddKeyCondition(sql, " AND COMMCODE IS NULL", " AND COMMCODE = ", rs.Collect(Variant("COMMCODE")), true);
  AddKeyCondition(sql, " AND ADMINOFFICE IS NULL", " AND ADMINOFFICE = ", rs.Collect(Variant("ADMINOFFICE")), true);
  const std::string e = f.Date(rs.Collect(Variant("EFFECTIVEDATE")).ToDate());
  const Variant vExpiry = rs.Collect(Variant("EXPIRYDATE"));
  if (vExpiry.IsNull()) {
    sql.Add(" AND (((L.EFFECTIVEDATE <= " + e + " ) AND ((L.EXPIRYDATE >= " + e + ") OR ( L.EXPIRYDATE IS NULL) ) ) ");
    sql.Add(" OR (L.EFFECTIVEDATE > " + e + " )) ");
  } else {
    const std::string x = f.Date(vExpiry.ToDate());
    sql.Add(" AND (((L.EFFECTIVEDATE <= " + e + ") AND ((L.EXPIRYDATE >= " + e + ") OR (L.EXPIRYDATE IS NULL)) ) OR ");
    sql.Add("((L.EFFECTIVEDATE > " + e + ") AND (L.EFFECTIVEDATE <= " + x + ")))");
  }
}

// The row's line made Active on the caller's connection, and its expiry alert raised when it has an expiry date.
void ActivateLine(int32_t i_lHeaderId, const Variant& vLine, const Variant& vExpiry, const com::ObjectPtr& io_oCnn,
                  const com::ObjectPtr& oAlert, const com::DictionaryPtr& oDicAlerts, com::SafeArray& entry,
                  const std::string& sBuyer) {
  auto oLine = Lib::GetComponentAs<IContractLine>("ZeqoContractMTS.ContractLine");
  Variant vCnn(io_oCnn);
  // The status change passes the header and a one-element line list, so only this line moves.
  oLine->ChangeLineStatus(com::ArrayOf({Variant(i_lHeaderId)}), EContractLineStatus::Active, com::ArrayOf({vLine}),
                          vCnn);
  if (vExpiry.IsNull()) return;
  entry.At(kAlertLine) = vLine;
  entry.At(kAlertActivation) = vExpiry;
  // The dictionary is keyed by buyer, and the same buyer is used for every line, so each
  // RaiseAlerts call carries just the current line's entry.
  oDicAlerts->SetItem(Variant(sBuyer), Variant(entry));
  com::Offering<ZeqoGeneral::IAlert>(oAlert, "ZeqoGeneral.Alert")->RaiseAlerts(oDicAlerts);
}

}  // namespace

Variant ActivateLinesInRecordSet(int32_t i_lHeaderId, com::ObjectPtr& io_oRs, com::ObjectPtr& io_oCnn,
                                 Variant& io_oDicErrorDocuments) {
  return Lib::Query::Run(kUtility, "ActivateLinesInRecordSet", Lib::Vote::Commit, [&](Lib::Query&) {
    Lib::Builder oSql;
    com::ObjectPtr oAlert;
    com::DictionaryPtr oDicAlerts;
    auto rs = Lib::AsRecordset(io_oRs);
    oSql = Lib::NewBuilder();
    // Base text of the overlap test: lines in status 25 of any header, narrowed for each row by
    // AddOverlapConditions.
    oSql->Add("SELECT CONTRACTLINEID FROM CONTRACTLINE AS L");
    oSql->Add(" INNER JOIN CONTRACTHEADER AS H ");
    oSql->Add(" ON H.CONTRACTHEADERID = L.CONTRACTHEADERID");
    oSql->Add(" WHERE L.LINESTATUS = ");
    oSql->Add("25");
    const std::string sBase = oSql->Value();

    std::vector<Variant> activated;
    // RecordCount can be negative when unknown; the reservation is then 0.
    activated.reserve(std::max(rs->RecordCount(), 0));
    oAlert = Lib::GetComponent("ZeqoGeneral.Alert");
    oDicAlerts = com::Dictionary::New();
    // BUYERID is read from the current row before any EOF check, so the recordset must hold at
    // least one row and be positioned on it; ActivateContract calls this only then.
    const std::string sBuyer = rs->Collect(Variant("BUYERID")).ToString();
    com::SafeArray entry = ExpiryAlertEntry(i_lHeaderId, sBuyer);

    auto cnn = std::dynamic_pointer_cast<ado::Connection>(io_oCnn);
    // The connection is open only around the hold and around each row's check and activation, and
    // is closed after each.
    if (!rs->EOF_()) {
      cnn->Open();
      HoldOverlapCandidates(i_lHeaderId, *rs, io_oCnn);
      cnn->Close();
    }
    while (!rs->EOF_()) {
      oSql->Reset();
      oSql->Add(sBase);
      AddOverlapConditions(*oSql, *rs);
      cnn->Open();
      const Variant vLine = rs->Collect(Variant("CONTRACTLINEID"));
      // Rows are checked one by one, so a later row's query runs after the earlier rows'
      // activations on the same connection.
      if (!Lib::CheckIfExistsWithSql(oSql->Value(), Variant(io_oCnn))) {
        ActivateLine(i_lHeaderId, vLine, rs->Collect(Variant("EXPIRYDATE")), io_oCnn, oAlert, oDicAlerts, entry,
                     sBuyer);
        activated.push_back(vLine);
      } else {
        // A line that overlaps keeps its status; its id, as a long, maps to OverlappingActiveLine
        // in the caller's ErrorDocuments.
        ErrorDictionary(io_oDicErrorDocuments)
            ->Add(Variant(vLine.ToLong()), Variant(Lib::ProductErrorNumber(EProductError::OverlappingActiveLine)));
      }
      cnn->Close();
      rs->MoveNext();
    }
    oAlert.reset();
    oDicAlerts.reset();
    oSql.reset();
    // Empty when no line was activated, otherwise the activated line ids in row order.
    if (activated.empty()) return Variant();
    return com::ArrayOf(std::move(activated));
  });
}

}  // namespace ZeqoContractMTS::ContractUtility
