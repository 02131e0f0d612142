// Header maintenance of "ZeqoContractMTS.Contract": create, update, delete and copy.
// The class takes the user and the header identifiers that the page names; it checks no access right of its
// own (the pages do).
#include <string>
#include <vector>

#include "ContractClass.h"
#include "ContractLineClass.h"
#include "ContractUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_SqlFormat.h"
#include "Lib/Lib_Values.h"
#include "ZeqoContractMTS/ContractLine.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

constexpr const char* kSource = "ZeqoContractMTS.Contract.";

std::string SourceOf(const char* member) { return std::string(kSource) + member; }

bool FenwaConfigured() {
  com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
  return com::CallMethod(oConfig, "IsApplicationConfigured", {Variant("Fenwa")}).ToBool();
}

// Adds one header row from the record on the open connection and answers its generated identifier. Every key
// must be a column of CONTRACTHEADER; blank values are written as NULL.
int32_t InsertHeader(Lib::Query& q, const com::Dictionary& rec) {
  Lib::CheckColumnNames("CONTRACTHEADER", rec);
  auto rs = q.OpenImmediate("SELECT * FROM CONTRACTHEADER WHERE 0=1");
  rs->AddNew();
  for (const auto& e : rec.Entries()) rs->SetCollect(e.key, Lib::IsNullOrBlank(e.item) ? Variant::Null() : e.item);
  rs->Update();
  return rs->Collect(Variant("CONTRACTHEADERID")).ToLong();
}

}  // namespace

int32_t Contract::CreateContractHeader(const com::DictionaryPtr& i_oDicHeaderVal) {
  ZEQO_CALL_SCOPE;
  int32_t lId = 0;
  Lib::Query::Run(SourceOf("CreateContractHeader"), Lib::Vote::Commit, [&](Lib::Query& q) {
    com::Dictionary& rec = com::Deref(i_oDicHeaderVal);
    const com::Date today = com::Date::Today();
    if (!rec.Exists(Variant("ORIGIN"))) rec.Add(Variant("ORIGIN"), Variant(int32_t(EContractOrigin::Manual)));
    rec.SetItem(Variant("CREATIONDATE"), Variant(today));
    if (!rec.Exists(Variant("EFFECTIVEDATE"))) rec.Add(Variant("EFFECTIVEDATE"), Variant(today));
    q.OpenConnection();
    lId = InsertHeader(q, rec);
  });
  return lId;
}

void Contract::UpdateContractHeader(int32_t i_lHeaderId, const com::DictionaryPtr& i_oDicHeaderVal) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(SourceOf("UpdateContractHeader"), Lib::Vote::Commit, [&](Lib::Query& q) {
    com::Dictionary& rec = com::Deref(i_oDicHeaderVal);
    ContractUtility::KeepKey(rec, "CONTRACTHEADERID", i_lHeaderId);
    q.OpenConnection();
    ZeqoUtility::IString& sql = q.Sql();
    // One piece for the builder: a booking updates the header while it holds it.
    sql.Add("SELECT CURRENCYCODE, MINAMOUNT, MAXAMOUNT FROM CONTRACTHEADER WHERE CONTRACTHEADERID = " +
            Lib::ThreadFormatter().Long(i_lHeaderId));
    com::ObjectPtr oRs = Lib::OpenReadOnly(sql.Value(), q.Connection());
    q.ReleaseSql();
    auto rs = Lib::AsRecordset(oRs);
    if (rs->EOF_()) {
      Lib::CloseRecordset(oRs);
      Lib::RaiseProductError(EProductError::ContractHeaderNotFound);
    }
    // A header whose currency a blank code cleared reads as "" so that later updates keep working.
    // The columns by their places in the selection.
    const Variant vCurrency = rs->FieldValue(0);
    const std::string sStored = vCurrency.IsNull() ? std::string() : vCurrency.ToString();
    auto limit = [&](int32_t column) {
      const Variant v = rs->FieldValue(column);
      if (v.IsNull() || com::Trim(v.ToString()).empty()) return 0.0;
      return v.ToDouble();
    };
    const double dMin = limit(1);
    const double dMax = limit(2);
    Lib::CloseRecordset(oRs);

    std::vector<Variant> keys;
    for (const auto& e : rec.Entries()) keys.push_back(e.key);
    for (const Variant& k : keys)
      if (Lib::IsNullOrBlank(rec.Item(k))) rec.SetItem(k, Variant::Null());

    const Variant* vNew = rec.Find(Variant("CURRENCYCODE"));
    // A header without a currency has nothing to convert from: its limits stay as they are.
    if (vNew && !vNew->IsNull() && !com::Trim(sStored).empty() && (dMin != 0 || dMax != 0) &&
        sStored != vNew->ToString()) {
      com::ObjectPtr oCurrency = Lib::GetComponent("VylCommon.Currency");
      auto convert = [&](double amount) {
        return com::CallMethod(oCurrency, "ConvertAmount",
                               {Variant(sStored), Variant(vNew->ToString()), Variant(com::Currency::FromDouble(amount)),
                                Variant(com::Date::Today())})
            .ToCurrency();
      };
      const com::Currency cMin = convert(dMin);
      const com::Currency cMax = convert(dMax);
      oCurrency.reset();
      if (!rec.Exists(Variant("MINAMOUNT"))) rec.Add(Variant("MINAMOUNT"), Variant(cMin));
      if (!rec.Exists(Variant("MAXAMOUNT"))) rec.Add(Variant("MAXAMOUNT"), Variant(cMax));
    }

    auto oKeys = com::Dictionary::New();
    oKeys->Add(Variant("CONTRACTHEADERID"), Variant(i_lHeaderId));
    com::ObjectPtr cnn = q.Connection();
    Lib::UpdateTable("CONTRACTHEADER", i_oDicHeaderVal, oKeys, cnn);
  });
}

Variant Contract::DeleteHeader(const Variant& i_aHeaderId, Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(SourceOf("DeleteHeader"), Lib::Vote::Commit, [&](Lib::Query& q) {
    const std::string sIds = ContractUtility::LongList(i_aHeaderId);
    q.OpenConnection();
    Variant vCnn(q.Connection());
    Variant vRest;
    // The headers to delete are held first, as every writer of a contract's rows holds its header: a line, a
    // booking or a result row being written under one of them is waited for and then deleted with it, and one
    // that comes later finds its header gone.
    const Variant vSelected = ContractUtility::IdentifyErrorDocuments(
        "SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN (" + sIds +
            ") AND HEADERSTATUS IN (5, 15, 30) ORDER BY CONTRACTHEADERID FOR UPDATE",
        true, i_aHeaderId, vCnn, vRest);
    if (vRest.IsArray()) {
      auto oDic = com::Dictionary::New();
      for (const Variant& v : vRest.Arr().Data())
        oDic->Add(Variant(v.ToLong()), Variant(Lib::ProductErrorNumber(EProductError::HeaderActionNotAllowed)));
      o_oDicErrorDocuments = Variant(oDic);
    }
    if (!vSelected.IsArray()) return;

    const std::string sSet = ContractUtility::LongList(vSelected);
    static const char* const kChildren[] = {"CONTRACTUSERDATA", "CONTRACTPRICE",       "CONTRACTDISCOUNT",
                                            "CONTRACTRESULT",   "CONTRACTDELSCHEDULE", "CONTRACTLINE"};
    for (const char* t : kChildren)
      q.Execute(std::string("DELETE FROM ") + t + " WHERE CONTRACTHEADERID IN (" + sSet + ")");

    auto oAttachment = Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
    auto oAlert = Lib::GetComponentAs<ZeqoGeneral::IAlert>("ZeqoGeneral.Alert");
    com::ObjectPtr oWorkflow;
    if (FenwaConfigured()) oWorkflow = Lib::GetComponent("HalvexWorkflow.MaintainWorkflow");

    std::vector<int32_t> ids;
    for (const Variant& v : vSelected.Arr().Data()) ids.push_back(v.ToLong());
    for (int32_t id : ids)
      oAlert->SetExpiryFlagAndStatus(true, Variant::Missing(), Variant::Missing(), Variant::Missing(),
                                     Variant(std::to_string(id)), Variant::Missing(), Variant::Missing(),
                                     Variant::Missing(), Variant(int32_t(EDocumentType::Contract)));
    oAlert.reset();
    q.Execute("DELETE FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN (" + sSet + ")");

    // Routing and files go last: they are not the product database's, so nothing that can still fail on it
    // may come after them.
    if (oWorkflow)
      for (int32_t id : ids) {
        com::CallMethod(oWorkflow, "DeleteRoutingInfo",
                        {Variant(int32_t(ERoutingDocumentType::Contract)), Variant(id)});
      }
    oWorkflow.reset();
    for (int32_t id : ids) oAttachment->DeleteDocument(EDocumentType::Contract, id, Variant(0));
    oAttachment.reset();
    vResult = vSelected;
  });
  return vResult;
}

int32_t Contract::CopyContract(int32_t i_lHeaderId, const com::DictionaryPtr& i_oDicHdrValues) {
  ZEQO_CALL_SCOPE;
  int32_t lNewId = 0;
  Lib::Query::Run(SourceOf("CopyContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    // The source is held to the end, as every writer holds the contract it works on: its deletion waits for the
    // whole copy, or comes first and the copy fails with 2528 before it writes anything.
    q.OpenConnection();
    ContractUtility::HoldHeader(i_lHeaderId, q.Connection());
    auto reader = ContractReader();
    com::DictionaryPtr oHeader = reader->GetContractHeaderDetails(i_lHeaderId);
    if (!oHeader || oHeader->Count() == 0) return;

    const com::Dictionary& given = com::Deref(i_oDicHdrValues);
    auto copyValue = [&](const char* key) {
      const Variant* v = given.Find(Variant(key));
      return v ? *v : Variant::Null();
    };
    for (const char* k : {"CONTRACTHEADERID", "EXPORTED", "ORIGINDOCNUM", "CALLEDAMOUNT", "INVOICEDAMOUNT"})
      if (oHeader->Exists(Variant(k))) oHeader->Remove(Variant(k));
    for (const char* k : {"TITLE", "EFFECTIVEDATE", "EXPIRYDATE"}) oHeader->SetItem(Variant(k), copyValue(k));
    oHeader->SetItem(Variant("ORIGIN"), Variant(int32_t(EContractOrigin::Manual)));
    oHeader->SetItem(Variant("CREATIONDATE"), Variant(com::Date::Today()));
    oHeader->SetItem(Variant("HEADERSTATUS"), Variant(int32_t(EContractHeaderStatus::UnderDraft)));
    lNewId = InsertHeader(q, *oHeader);
    q.Close();

    com::DictionaryPtr oLines = reader->GetAllLinesFromHeader(i_lHeaderId, com::ArrayOf({Variant("CONTRACTLINEID")}));
    if (oLines && oLines->Count() > 0) {
      auto oDefaults = com::Dictionary::New();
      oDefaults->Add(Variant("CONTRACTHEADERID"), Variant(lNewId));
      oDefaults->Add(Variant("EFFECTIVEDATE"), copyValue("EFFECTIVEDATE"));
      oDefaults->Add(Variant("EXPIRYDATE"), copyValue("EXPIRYDATE"));
      oDefaults->Add(Variant("COPYLINEDOCS"), Variant(false));
      auto oLine = Lib::GetComponentAs<IContractLine>("ZeqoContractMTS.ContractLine");
      oLine->CopyContractLine(i_lHeaderId, oLines->Keys(), false, Variant(oDefaults));
    }
    auto oAttachment = Lib::GetComponentAs<ZeqoGeneralMTS::IAttachment>("ZeqoGeneralMTS.Attachment");
    oAttachment->CopyDocument(EDocumentType::Contract, i_lHeaderId, lNewId, Variant(0), Variant(0));
  });
  return lNewId;
}

}  // namespace ZeqoContractMTS
