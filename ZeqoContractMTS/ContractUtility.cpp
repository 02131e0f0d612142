// The module ContractUtility of the contract transaction library: line activation, the split of requested
// identifiers into those a state query selects and the others, and the line amount.
#include "ContractUtility.h"

#include <algorithm>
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

namespace ZeqoContractMTS {

com::Variant Vec(std::initializer_list<com::Variant> items) { return com::Variant(com::SafeArray::Vector(items)); }

com::Variant Names(std::initializer_list<const char*> names) {
  std::vector<com::Variant> items;
  for (const char* n : names) items.emplace_back(n);
  return com::Variant(com::SafeArray::Vector(std::move(items)));
}

com::Variant CallByName(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>& args) {
  return com::Deref(o).Invoke(member, com::DispKind::Method, args);
}

}  // namespace ZeqoContractMTS

namespace ZeqoContractMTS::ContractUtility {

using com::Variant;

namespace {

constexpr double kMaxLineAmount = 999999999999999.0;

Variant CallByName(const com::ObjectPtr& o, const char* member, std::vector<Variant> args) {
  return com::Deref(o).Invoke(member, com::DispKind::Method, args);
}

}  // namespace

bool LandedCostBasis() {
  // Both components are created for the question and released before it returns, on every path.
  com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
  if (!CallByName(oConfig, "IsApplicationConfigured", {Variant("Fenwa")}).ToBool()) return false;
  oConfig.reset();
  com::ObjectPtr oParam = Lib::GetComponent("HalvexUtility.Parameter");
  return CallByName(oParam, "GetParameter", {Variant("PLANNEDACQUISITIONCOST")}).ToLong() ==
         EPlannedAcquisitionCostBasis::LandedCost;
}

namespace {

double AmountOn(bool i_bLandedCost, double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                double i_fLandedCost) {
  const double dBase = i_bLandedCost ? i_fQuantity * i_fLandedCost : i_fQuantity * i_fPrice;
  const double dAmount = i_fDiscAmount > 0 ? dBase - i_fDiscAmount : dBase - dBase * i_fDiscPerc / 100;
  if (dAmount > kMaxLineAmount) Lib::RaiseProductError(EProductError::LineAmountLimitExceeded);
  return dAmount;
}

constexpr const char* kUtility = "ZeqoContractMTS.ContractUtility";

}  // namespace

double CalculateAmount(double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                       double i_fLandedCost) {
  return Lib::Query::Run(kUtility, "CalculateAmount", [&](Lib::Query&) {
    return AmountOn(LandedCostBasis(), i_fQuantity, i_fPrice, i_fDiscPerc, i_fDiscAmount, i_fLandedCost);
  });
}

double CalculateAmount(double i_fQuantity, double i_fPrice, double i_fDiscPerc, double i_fDiscAmount,
                       double i_fLandedCost, bool i_bLandedCost) {
  return Lib::Query::Run(kUtility, "CalculateAmount", [&](Lib::Query&) {
    return AmountOn(i_bLandedCost, i_fQuantity, i_fPrice, i_fDiscPerc, i_fDiscAmount, i_fLandedCost);
  });
}

bool AmountBasis() {
  return Lib::Query::Run(kUtility, "CalculateAmount", [](Lib::Query&) { return LandedCostBasis(); });
}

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
    o_aErrorIds = Variant(com::SafeArray::Vector(std::move(rest)));
    return Variant(com::SafeArray::Vector(std::move(selected)));
  });
}

std::vector<int32_t> HoldHeaders(const std::string& i_sCondition, const com::ObjectPtr& io_oCnn) {
  com::ObjectPtr oRs = Lib::OpenReadOnly("SELECT H.CONTRACTHEADERID FROM CONTRACTHEADER H WHERE " + i_sCondition +
                                             " ORDER BY H.CONTRACTHEADERID FOR UPDATE",
                                         io_oCnn);
  std::vector<int32_t> held;
  try {
    auto rs = Lib::AsRecordset(oRs);
    for (; !rs->EOF_(); rs->MoveNext()) held.push_back(rs->FieldValue(0).ToLong());
  } catch (...) {
    Lib::CloseRecordset(oRs);
    throw;
  }
  Lib::CloseRecordset(oRs);
  return held;
}

void HoldHeader(int32_t i_lHeaderId, const com::ObjectPtr& io_oCnn) {
  if (HoldHeaders("H.CONTRACTHEADERID = " + Lib::ThreadFormatter().Long(i_lHeaderId), io_oCnn).empty())
    Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
}

namespace {

// Holds the header of the lines to activate and every header of the same partner with an approved or active
// line of one of their products, so that activations that could overlap run one after the other and each
// overlap check sees the lines that the one before activated.
void HoldOverlapCandidates(int32_t i_lHeaderId, ado::Recordset& rs, const com::ObjectPtr& io_oCnn) {
  const Lib::SqlFormatter& f = Lib::ThreadFormatter();
  std::string partner, products;
  bool nullProduct = false;
  for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext()) {
    partner = f.Long(rs.Collect(Variant("BUSINESSPARTNERID")).ToLong());
    const Variant vProd = rs.Collect(Variant("PRODID"));
    if (vProd.IsNull()) nullProduct = true;
    else products += (products.empty() ? "" : ",") + f.Long(vProd.ToLong());
  }
  rs.MoveFirst();
  std::string sameProduct = products.empty() ? "" : "L.PRODID IN (" + products + ")";
  if (nullProduct) sameProduct += (sameProduct.empty() ? "" : " OR ") + std::string("L.PRODID IS NULL");
  HoldHeaders("H.CONTRACTHEADERID = " + f.Long(i_lHeaderId) + " OR (H.BUSINESSPARTNERID = " + partner +
                  " AND EXISTS (SELECT L.CONTRACTLINEID FROM CONTRACTLINE L WHERE L.CONTRACTHEADERID ="
                  " H.CONTRACTHEADERID AND L.LINESTATUS IN (20, 25) AND (" + sameProduct + ")))",
              io_oCnn);
}

}  // namespace

Variant ActivateLinesInRecordSet(int32_t i_lHeaderId, com::ObjectPtr& io_oRs, com::ObjectPtr& io_oCnn,
                                 Variant& io_oDicErrorDocuments) {
  return Lib::Query::Run(kUtility, "ActivateLinesInRecordSet", Lib::Vote::Commit, [&](Lib::Query&) {
    Lib::Builder oSql;
    com::ObjectPtr oAlert;
    com::DictionaryPtr oDicAlerts;
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto rs = Lib::AsRecordset(io_oRs);
    oSql = Lib::NewBuilder();
    oSql->Add("SELECT CONTRACTLINEID FROM CONTRACTLINE AS L");
    oSql->Add(" INNER JOIN CONTRACTHEADER AS H ");
    oSql->Add(" ON H.CONTRACTHEADERID = L.CONTRACTHEADERID");
    oSql->Add(" WHERE L.LINESTATUS = ");
    oSql->Add("25");
    const std::string sBase = oSql->Value();

    std::vector<Variant> activated;
    activated.reserve(std::max(rs->RecordCount(), 0));
    oAlert = Lib::GetComponent("ZeqoGeneral.Alert");
    oDicAlerts = com::Dictionary::New();
    const std::string sBuyer = rs->Collect(Variant("BUYERID")).ToString();
    com::SafeArray entry = com::SafeArray::Vector(0, 10);
    entry.At(0) = Variant(int32_t(ENotificationType::MAILANDWEBALERT));
    entry.At(1) = Variant(int32_t(EAlertType::ContractLineExpires));
    entry.At(2) = Variant(i_lHeaderId);
    entry.At(5) = Variant("");
    entry.At(6) = Variant(sBuyer);
    for (int i = 7; i <= 10; ++i) entry.At(i) = Variant::Null();

    auto cnn = std::dynamic_pointer_cast<ado::Connection>(io_oCnn);
    if (!rs->EOF_()) {
      cnn->Open();
      HoldOverlapCandidates(i_lHeaderId, *rs, io_oCnn);
      cnn->Close();
    }
    while (!rs->EOF_()) {
      oSql->Reset();
      oSql->Add(sBase);
      oSql->Add(" AND H.BUSINESSPARTNERID = ");
      oSql->Add(f.Long(rs->Collect(Variant("BUSINESSPARTNERID")).ToLong()));
      const Variant vShipFm = rs->Collect(Variant("SHIPFMADDR"));
      if (vShipFm.IsNull()) oSql->Add(" AND L.SHIPFMADDR IS NULL");
      else {
        oSql->Add(" AND L.SHIPFMADDR = ");
        oSql->Add(f.Long(vShipFm.ToLong()));
      }
      const Variant vProd = rs->Collect(Variant("PRODID"));
      if (vProd.IsNull()) oSql->Add(" AND PRODID IS NULL");
      else {
        oSql->Add(" AND PRODID = ");
        oSql->Add(f.Long(vProd.ToLong()));
      }
      const Variant vComm = rs->Collect(Variant("COMMCODE"));
      if (vComm.IsNull()) oSql->Add(" AND COMMCODE IS NULL");
      else {
        oSql->Add(" AND COMMCODE = ");
        oSql->Add(f.String(vComm.ToString()));
      }
      const Variant vOffice = rs->Collect(Variant("ADMINOFFICE"));
      if (vOffice.IsNull()) oSql->Add(" AND ADMINOFFICE IS NULL");
      else {
        oSql->Add(" AND ADMINOFFICE = ");
        oSql->Add(f.String(vOffice.ToString()));
      }
      const std::string e = f.Date(rs->Collect(Variant("EFFECTIVEDATE")).ToDate());
      const Variant vExpiry = rs->Collect(Variant("EXPIRYDATE"));
      if (vExpiry.IsNull()) {
        oSql->Add(" AND (((L.EFFECTIVEDATE <= " + e + " ) AND ((L.EXPIRYDATE >= " + e +
                  ") OR ( L.EXPIRYDATE IS NULL) ) ) ");
        oSql->Add(" OR (L.EFFECTIVEDATE > " + e + " )) ");
      } else {
        const std::string x = f.Date(vExpiry.ToDate());
        oSql->Add(" AND (((L.EFFECTIVEDATE <= " + e + ") AND ((L.EXPIRYDATE >= " + e +
                  ") OR (L.EXPIRYDATE IS NULL)) ) OR ");
        oSql->Add("((L.EFFECTIVEDATE > " + e + ") AND (L.EFFECTIVEDATE <= " + x + ")))");
      }
      cnn->Open();
      const Variant vLine = rs->Collect(Variant("CONTRACTLINEID"));
      if (!Lib::CheckIfExistsWithSql(oSql->Value(), Variant(io_oCnn))) {
        auto oLine = std::dynamic_pointer_cast<IContractLine>(Lib::GetComponent("ZeqoContractMTS.ContractLine"));
        if (!oLine) com::Raise(com::err::TypeMismatch, "", "ZeqoContractMTS.ContractLine does not offer its interface");
        Variant vCnn(io_oCnn);
        oLine->ChangeLineStatus(Variant(com::SafeArray::Vector({Variant(i_lHeaderId)})),
                                EContractLineStatus::Active, Variant(com::SafeArray::Vector({vLine})), vCnn);
        activated.push_back(vLine);
        if (!vExpiry.IsNull()) {
          entry.At(3) = vLine;
          entry.At(4) = vExpiry;
          oDicAlerts->SetItem(Variant(sBuyer), Variant(entry));
          auto alert = std::dynamic_pointer_cast<ZeqoGeneral::IAlert>(oAlert);
          if (!alert) com::Raise(com::err::TypeMismatch, "", "ZeqoGeneral.Alert does not offer its interface");
          alert->RaiseAlerts(oDicAlerts);
        }
      } else {
        ErrorDictionary(io_oDicErrorDocuments)
            ->Add(Variant(vLine.ToLong()), Variant(Lib::ProductErrorNumber(EProductError::OverlappingActiveLine)));
      }
      cnn->Close();
      rs->MoveNext();
    }
    oAlert.reset();
    oDicAlerts.reset();
    oSql.reset();
    if (activated.empty()) return Variant();
    return Variant(com::SafeArray::Vector(std::move(activated)));
  });
}

}  // namespace ZeqoContractMTS::ContractUtility
