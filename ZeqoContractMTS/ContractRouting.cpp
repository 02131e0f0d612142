// The life cycle of contract headers in "ZeqoContractMTS.Contract": submit, reject and approve through the
// workflow, reset, terminate and activate. The acting user is the one the page names; the class checks no
// access right of its own beyond asking the workflow who the current approver is.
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
#include "ZeqoContractMTS/ContractLine.h"
#include "ZeqoGeneral/Alert.h"
#include "ZeqoUtility/String.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "com/Variant.h"
#include "mts/ObjectContext.h"

namespace ZeqoContractMTS {

using com::Variant;

namespace {

// Prefix of the source name that each member passes to Lib::Query::Run, so a failure is reported
// under the member's full name.
constexpr const char* kSource = "ZeqoContractMTS.Contract.";

// SubmitContract gives "ZeqoContractMTS.Contract.SubmitContract".
std::string SourceOf(const char* member) { return std::string(kSource) + member; }

// A new line component for each call; MoveHeadersAndLines hands it the query's connection, so its
// status change runs on the same connection as the header's.
std::shared_ptr<IContractLine> NewLineClass() {
  return Lib::GetComponentAs<IContractLine>("ZeqoContractMTS.ContractLine");
}

// The number that the error dictionaries store for a product error, as Lib::ProductErrorNumber
// gives it.
int32_t Full(int32_t n) { return Lib::ProductErrorNumber(n); }

// True only for a non-empty one-dimensional array, so an Empty or empty answer from the routing
// check ends the operation before any workflow call.
bool HasIds(const Variant& v) { return v.IsArray() && v.Arr().Dims() == 1 && v.Arr().Count() > 0; }

// The identifiers of a request as longs, after the checks every multi-document operation makes.
std::string RequestList(const Variant& i_aHeaderId) {
  // Both checks raise before any connection is opened, so a malformed request changes nothing and
  // leaves the ErrorDocuments argument as it was.
  if (!i_aHeaderId.IsArray() || i_aHeaderId.Arr().Dims() != 1)
    com::Raise(com::err::TypeMismatch, "", "The header identifiers must be a one-dimensional array");
  if (i_aHeaderId.Arr().Count() == 0) com::Raise(com::err::Subscript, "", "The header identifiers hold no element");
  // Example: an array holding 4 and 9 gives "4,9", each element through ToLong and the thread's
  // formatter.
  return ContractUtility::LongList(i_aHeaderId);
}

// The selection step: the requested headers whose status meets the condition. The others go into a new
// ErrorDocuments with 2539, in place of what the argument held.
Variant SelectHeaders(Lib::Query& q, const Variant& i_aHeaderId, const std::string& condition, Variant& o_oDicErrors) {
  // The condition is appended after AND without parentheses, so a caller whose condition has an OR
  // must bracket it, as TerminateContract does.
  const std::string sIds = RequestList(i_aHeaderId);
  q.OpenConnection();
  Variant vCnn(q.Connection());
  Variant vRest;
  // Three outcomes: none selected gives Empty and puts the whole request into vRest; all selected
  // gives the request itself and leaves vRest Empty; otherwise the selected ids and the rest.
  // Example: request 4, 5, 6 with only 5 in the status gives 5, and 4 and 6 get
  // HeaderActionNotAllowed.
  const Variant vSelected = ContractUtility::IdentifyErrorDocuments(
      "SELECT CONTRACTHEADERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN (" + sIds + ") AND " + condition, true,
      i_aHeaderId, vCnn, vRest);
  // vRest stays Empty when every requested header qualifies, and then the argument is not touched
  // at all.
  if (vRest.IsArray()) {
    auto oDic = com::Dictionary::New();
    for (const Variant& v : vRest.Arr().Data())
      oDic->Add(Variant(v.ToLong()), Variant(Full(EProductError::HeaderActionNotAllowed)));
    o_oDicErrors = Variant(oDic);
  }
  // Empty when no header qualified; every caller stops on a non-array.
  return vSelected;
}

// The approver check: the selected headers whose current approver is the user; each other one is added to the
// ErrorDocuments with 2553 unless it is there already.
Variant RoutedByUser(Contract& self, const Variant& selected, const std::string& user, Variant& o_oDicErrors) {
  // ValidateCtrForRouting replaces this dictionary with the one the workflow hands back, so its
  // keys are read only after the call.
  auto oNotRouted = com::Dictionary::New();
  const Variant vRouted = self.ValidateCtrForRouting(selected, user, oNotRouted);
  if (oNotRouted->Count() > 0) {
    // Reuses the dictionary SelectHeaders put into the argument, or creates one when the argument
    // holds no object.
    com::DictionaryPtr oErrors = ContractUtility::ErrorDictionary(o_oDicErrors);
    for (const auto& e : oNotRouted->Entries())
      if (!oErrors->Exists(e.key)) oErrors->Add(e.key, Variant(Full(EProductError::NotCurrentApprover)));
  }
  // The workflow's own answer is returned; HasIds decides whether anything is left to act on.
  return vRouted;
}

// Moves the headers and all their lines to the status on the connection.
void MoveHeadersAndLines(Contract& self, const Variant& ids, int32_t status, Lib::Query& q) {
  auto oLine = NewLineClass();
  Variant vCnn(q.Connection());
  // The header status changes before the lines'; both calls get the query's connection, and the
  // Missing line list stands for every line of each header.
  self.ChangeHeaderStatus(ids, status, vCnn);
  oLine->ChangeLineStatus(ids, status, Variant::Missing(), vCnn);
}

// Expires the contract alerts of each header, in array order.
void ExpireAlerts(const Variant& ids) {
  // One alert component serves every header; each call passes the header id as text with the
  // document type Contract and leaves every other criterion Missing.
  auto oAlert = Lib::GetComponentAs<ZeqoGeneral::IAlert>("ZeqoGeneral.Alert");
  for (const Variant& v : ids.Arr().Data())
    oAlert->SetExpiryFlagAndStatus(true, Variant::Missing(), Variant::Missing(), Variant::Missing(),
                                   Variant(v.ToString()), Variant::Missing(), Variant::Missing(), Variant::Missing(),
                                   Variant(int32_t(EDocumentType::Contract)));
}

// The users of a partner as the user component lists them: a collection read from item 1 to its count, or
// an array from its lower bound.
std::vector<Variant> CollectionItems(const Variant& coll) {
  // An array is copied element by element; a non-object or a null object gives no user, which
  // SubmitContract turns into NoSuppliersForApproval.
  std::vector<Variant> out;
  if (coll.IsArray()) {
    for (const Variant& v : coll.Arr().Data()) out.push_back(v);
    return out;
  }
  if (!coll.IsObject() || !coll.Obj()) return out;
  // A Dictionary is read through Item with the keys 1 to Count, so its entries must be keyed by
  // those integers.
  if (auto d = coll.As<com::Dictionary>()) {
    for (int32_t i = 1; i <= d->Count(); ++i) out.push_back(d->Item(Variant(i)));
    return out;
  }
  // Any other object is read late-bound through its Count and Item properties.
  const com::ObjectPtr& o = coll.Obj();
  const int32_t n = com::GetProperty(o, "Count").ToLong();
  for (int32_t i = 1; i <= n; ++i) out.push_back(com::GetProperty(o, "Item", {Variant(i)}));
  return out;
}

}  // namespace

void Contract::SubmitContract(int32_t i_lHeaderId) {
  ZEQO_CALL_SCOPE;
  // The header is read, the connection is dropped for the configuration, category and user calls,
  // and it is reopened only for the status changes and the workflow routing.
  Lib::Query::Run(SourceOf("SubmitContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    q.OpenConnection();
    ZeqoUtility::IString& sql = q.Sql();
    sql.Add("SELECT CURRENCYCODE, CATEGORYID, BUSINESSPARTNERID, SUPPLIERID, BPAPPROVALREQ, BPAPPROVALLAST");
    sql.Add(" FROM CONTRACTHEADER WHERE CONTRACTHEADERID = ");
    sql.Add(Lib::ThreadFormatter().Long(i_lHeaderId));
    // A header that is missing or in any other status gives no row, and both cases raise
    // HeaderActionNotAllowed.
    sql.Add(" AND HEADERSTATUS = 5");
    com::ObjectPtr oRs = Lib::OpenReadOnly(sql.Value(), q.Connection());
    q.ReleaseSql();
    auto rs = Lib::AsRecordset(oRs);
    if (rs->EOF_()) {
      // The recordset is closed before the raise, because the raise leaves this scope.
      Lib::CloseRecordset(oRs);
      Lib::RaiseProductError(EProductError::HeaderActionNotAllowed);
    }
    const Variant vCategory = rs->Collect(Variant("CATEGORYID"));
    // A NULL category is looked up as category 0.
    const int32_t lCategory = vCategory.IsNull() ? 0 : vCategory.ToLong();
    const std::string sCurrency = rs->Collect(Variant("CURRENCYCODE")).ToString();
    const int32_t lPartner = rs->Collect(Variant("BUSINESSPARTNERID")).ToLong();
    const Variant vSupplier = rs->Collect(Variant("SUPPLIERID"));
    const std::string sSupplier = vSupplier.IsNull() ? std::string() : vSupplier.ToString();
    const bool bSupplierApproval = rs->Collect(Variant("BPAPPROVALREQ")).ToBool();
    // BPAPPROVALLAST counts only when BPAPPROVALREQ is set; it decides SUPPAPPRFIRST below.
    const bool bApprovalLast = bSupplierApproval && rs->Collect(Variant("BPAPPROVALLAST")).ToBool();
    Lib::CloseRecordset(oRs);
    q.Disconnect();

    const Variant vIds = com::ArrayOf({Variant(i_lHeaderId)});
    com::ObjectPtr oConfig = Lib::GetComponent("Vylenor.Configuration");
    const bool bConfigured = com::CallMethod(oConfig, "IsApplicationConfigured", {Variant("Fenwa")}).ToBool();
    oConfig.reset();
    // Without the Fenwa application the header and its lines go straight to Approved: no workflow
    // routing and no cost reduction.
    if (!bConfigured) {
      q.Reopen();
      MoveHeadersAndLines(*this, vIds, EContractHeaderStatus::Approved, q);
      return;
    }

    std::string sGroup;
    {
      com::ObjectPtr oCategory = Lib::GetComponent("HalvexCategory.Category");
      const Variant vFields =
          com::CallMethod(oCategory, "GetCategoryFields", {Variant(lCategory), com::ArrayOf({"RFQWORKFLOWGRPCODE"})});
      auto oFields = vFields.IsObject() ? vFields.As<com::Dictionary>() : nullptr;
      // The group code stays empty when the category component returns no dictionary or an empty
      // one.
      if (oFields && oFields->Count() > 0) sGroup = oFields->Item(Variant("RFQWORKFLOWGRPCODE")).ToString();
    }

    auto oParams = com::Dictionary::New();
    oParams->Add(Variant("WORKFLOWGROUPCODE"), Variant(sGroup));
    oParams->Add(Variant("CURRENCYCODE"), Variant(sCurrency));
    oParams->Add(Variant("SUPPLIERAPPROVAL"), Variant(bSupplierApproval));
    if (bSupplierApproval) {
      // A supplier of only blanks counts as none: then every user of the business partner
      // approves, and a partner without users raises NoSuppliersForApproval before anything is
      // written.
      if (com::Trim(sSupplier).empty()) {
        com::ObjectPtr oUser = Lib::GetComponent("VylCommon.User");
        std::vector<Variant> users = CollectionItems(com::CallMethod(oUser, "GetPartnerUsers", {Variant(lPartner)}));
        if (users.empty()) Lib::RaiseProductError(EProductError::NoSuppliersForApproval);
        oParams->Add(Variant("SUPPLIERID"), com::ArrayOf(std::move(users)));
      } else {
        oParams->Add(Variant("SUPPLIERID"), com::ArrayOf({Variant(sSupplier)}));
      }
      // Supplier approval comes first unless BPAPPROVALLAST is set.
      oParams->Add(Variant("SUPPAPPRFIRST"), Variant(!bApprovalLast));
    }

    q.Reopen();
    Variant vCnn(q.Connection());
    // The approval amount is the sum of the header's LINEAMOUNT values, 0 when it has no line.
    oParams->Add(Variant("APPROVALAMOUNT"), Variant(GetTotalLineAmount(i_lHeaderId, vCnn)));

    com::ObjectPtr oWorkflow = Lib::GetComponent("HalvexWorkflow.MaintainWorkflow");
    // The third argument is read back after the call: the workflow reports through that dictionary
    // whether the header was routed.
    std::vector<Variant> args{Variant(""),
                              Variant(i_lHeaderId),
                              Variant(oParams),
                              Variant(int32_t(ERoutingDocumentType::Contract)),
                              Variant(int32_t(ERoutingEntryType::DocumentCreation)),
                              Variant(true)};
    com::CallMethod(oWorkflow, "RouteNext", args);
    oWorkflow.reset();
    bool bRouted = false;
    // A missing, NULL or Empty ROUTEDFORAPPROVAL counts as not routed, and then the header is
    // approved at once.
    if (auto oBack = args[2].IsObject() ? args[2].As<com::Dictionary>() : nullptr)
      if (const Variant* v = oBack->Find(Variant("ROUTEDFORAPPROVAL")); v && !v->IsNull() && !v->IsEmpty())
        bRouted = v->ToBool();

    if (bRouted) {
      MoveHeadersAndLines(*this, vIds, EContractHeaderStatus::UnderApproval, q);
    } else {
      // Approval without routing triggers the cost reduction for this one header, keyed by its id
      // with category and currency in the order UpdateCostReductionForContracts reads them.
      MoveHeadersAndLines(*this, vIds, EContractHeaderStatus::Approved, q);
      auto oCost = com::Dictionary::New();
      oCost->Add(Variant(i_lHeaderId), com::ArrayOf({Variant(lCategory), Variant(sCurrency)}));
      UpdateCostReductionForContracts(oCost);
    }
  });
}

Variant Contract::RejectContract(const Variant& i_aHeaderId, const std::string& i_sUserID, bool i_bIsUserSupplier,
                                 Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(SourceOf("RejectContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    // Only headers in status 10 can be rejected; the others get HeaderActionNotAllowed in the
    // ErrorDocuments.
    const Variant vSelected = SelectHeaders(q, i_aHeaderId, "HEADERSTATUS = 10", o_oDicErrorDocuments);
    if (!vSelected.IsArray()) return;
    const Variant vRouted = RoutedByUser(*this, vSelected, i_sUserID, o_oDicErrorDocuments);
    if (!HasIds(vRouted)) return;

    com::ObjectPtr oWorkflow = Lib::GetComponent("HalvexWorkflow.MaintainWorkflow");
    // One parameter dictionary serves all headers: each call's returned dictionary is passed to
    // the next, so BUYERID keeps the last buyer set whenever a header has no entry in oBuyers.
    Variant vParams(com::Dictionary::New());
    vParams.As<com::Dictionary>()->Add(Variant("APPROVAL"), Variant(false));
    vParams.As<com::Dictionary>()->Add(Variant("SUPPLIERACTION"), Variant(i_bIsUserSupplier));
    vParams.As<com::Dictionary>()->Add(Variant("BUYERID"), Variant(""));
    com::DictionaryPtr oBuyers = GetBuyers(vRouted);
    for (const Variant& id : vRouted.Arr().Data()) {
      if (const Variant* b = oBuyers->Find(id))
        com::Deref(vParams.As<com::Dictionary>()).SetItem(Variant("BUYERID"), *b);
      std::vector<Variant> args{Variant(i_sUserID),
                                id,
                                vParams,
                                Variant(int32_t(ERoutingDocumentType::Contract)),
                                Variant(int32_t(ERoutingEntryType::ContractApproval)),
                                Variant(true)};
      com::CallMethod(oWorkflow, "RouteNext", args);
      vParams = args[2];
    }
    oWorkflow.reset();
    // Every routed header is rejected after the loop, whatever the workflow returned for it.
    MoveHeadersAndLines(*this, vRouted, EContractHeaderStatus::Rejected, q);
    // The result lists the headers acted on; it stays Empty when none was selected or routed to
    // the user.
    vResult = vRouted;
  });
  return vResult;
}

Variant Contract::ApproveContract(const Variant& i_aHeaderId, const std::string& i_sUserID, bool i_bIsUserSupplier,
                                  Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(SourceOf("ApproveContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    const Variant vSelected = SelectHeaders(q, i_aHeaderId, "HEADERSTATUS = 10", o_oDicErrorDocuments);
    if (!vSelected.IsArray()) return;
    const Variant vRouted = RoutedByUser(*this, vSelected, i_sUserID, o_oDicErrorDocuments);
    if (!HasIds(vRouted)) return;

    // The Workflow component answers whether approvers remain; MaintainWorkflow records this
    // user's approval.
    com::ObjectPtr oQuestions = Lib::GetComponent("HalvexWorkflow.Workflow");
    com::ObjectPtr oWorkflow = Lib::GetComponent("HalvexWorkflow.MaintainWorkflow");
    Variant vParams(com::Dictionary::New());
    vParams.As<com::Dictionary>()->Add(Variant("APPROVAL"), Variant(true));
    vParams.As<com::Dictionary>()->Add(Variant("SUPPLIERACTION"), Variant(i_bIsUserSupplier));
    vParams.As<com::Dictionary>()->Add(Variant("BUYERID"), Variant(""));
    // The requested columns fix the row layout read below: 0 buyer, 1 origin, 2 category, 3
    // currency.
    com::DictionaryPtr oFields = ContractReader()->getMultipleContractHeaderFields(
        vRouted, com::ArrayOf({Variant("BUYERID"), Variant("ORIGIN"), Variant("CATEGORYID"), Variant("CURRENCYCODE")}));
    std::vector<Variant> approved;
    auto oCost = com::Dictionary::New();
    for (const Variant& id : vRouted.Arr().Data()) {
      const Variant* vRow = oFields ? oFields->Find(id) : nullptr;
      if (vRow) com::Deref(vParams.As<com::Dictionary>()).SetItem(Variant("BUYERID"), vRow->Arr().At(0));
      std::vector<Variant> args{Variant(i_sUserID), id, vParams, Variant(int32_t(ERoutingDocumentType::Contract)),
                                Variant(int32_t(ERoutingEntryType::ContractApproval))};
      com::CallMethod(oWorkflow, "RouteNext", args);
      vParams = args[2];
      // A header with approvers left stays in its status; only headers whose last approver acted
      // are collected as approved.
      if (com::CallMethod(oQuestions, "MoreRoutersLeftForOperation",
                          {id, Variant(int32_t(ERoutingDocumentType::Contract)),
                           Variant(int32_t(ERoutingEntryType::ContractApproval))})
              .ToBool())
        continue;
      approved.push_back(id);
      // Only headers of quotation origin go to the cost reduction, keyed by the id as a long; a
      // header without a row in oFields is approved but left out.
      if (vRow && com::Equal(vRow->Arr().At(1), Variant(int32_t(EContractOrigin::Quotation))))
        oCost->Add(Variant(id.ToLong()), com::ArrayOf({vRow->Arr().At(2), vRow->Arr().At(3)}));
    }
    oQuestions.reset();
    oWorkflow.reset();
    // The status changes for all fully approved headers in one call, after all routing.
    if (!approved.empty())
      MoveHeadersAndLines(*this, com::ArrayOf(std::move(approved)), EContractHeaderStatus::Approved, q);
    if (oCost->Count() > 0) UpdateCostReductionForContracts(oCost);
    // The result includes headers still waiting for later approvers, not only the approved ones.
    vResult = vRouted;
  });
  return vResult;
}

Variant Contract::ResetContract(const Variant& i_aHeaderId, Variant& o_oDicErrDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(SourceOf("ResetContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    // Only headers in status 15 can be reset; their alerts are expired after the move to
    // UnderDraft.
    const Variant vSelected = SelectHeaders(q, i_aHeaderId, "HEADERSTATUS = 15", o_oDicErrDocuments);
    if (!vSelected.IsArray()) return;
    MoveHeadersAndLines(*this, vSelected, EContractHeaderStatus::UnderDraft, q);
    ExpireAlerts(vSelected);
    vResult = vSelected;
  });
  return vResult;
}

Variant Contract::TerminateContract(const Variant& i_aHeaderId, Variant& o_oDicErrDocuments) {
  ZEQO_CALL_SCOPE;
  Variant vResult;
  Lib::Query::Run(SourceOf("TerminateContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    // In parentheses, so that the status alternative stays inside the identifier list's condition.
    const Variant vSelected =
        SelectHeaders(q, i_aHeaderId, "(HEADERSTATUS = 20 OR HEADERSTATUS = 25)", o_oDicErrDocuments);
    if (!vSelected.IsArray()) return;
    // Terminated headers lose their contract alerts too, after the status change.
    MoveHeadersAndLines(*this, vSelected, EContractHeaderStatus::Terminated, q);
    ExpireAlerts(vSelected);
    vResult = vSelected;
  });
  return vResult;
}

void Contract::ActivateContract(int32_t i_lHeaderId, Variant& o_oDicErrorDocuments) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(SourceOf("ActivateContract"), Lib::Vote::Commit, [&](Lib::Query& q) {
    // The header's lines joined to the header, only while the header is in status 20; this text
    // without a line status is reused below as an existence test.
    const std::string sRows =
        "SELECT H.BUSINESSPARTNERID, H.BUYERID, L.SHIPFMADDR, L.PRODID, L.COMMCODE, L.ADMINOFFICE, "
        "L.EFFECTIVEDATE, L.EXPIRYDATE, L.CONTRACTLINEID FROM CONTRACTHEADER H INNER JOIN CONTRACTLINE L"
        " ON H.CONTRACTHEADERID = L.CONTRACTHEADERID WHERE H.CONTRACTHEADERID = " +
        Lib::ThreadFormatter().Long(i_lHeaderId) + " AND H.HEADERSTATUS = 20";
    q.OpenConnection();
    // Only the approved lines are activated; a terminated or draft line never becomes active through the header.
    com::ObjectPtr oRows = Lib::OpenDetached(sRows + " AND L.LINESTATUS = 20", q.Connection(), Lib::Cursor::Static);
    q.Hold(oRows);
    const bool bAnyApproved = !Lib::AsRecordset(oRows)->EOF_();
    // With no approved line, the header must still exist in status 20 with at least one line, or
    // HeaderActionNotAllowed is raised. Example: a header in status 20 whose lines are all in
    // another status passes, activates no line and is still set Active.
    if (!bAnyApproved && !Lib::CheckIfExistsWithSql(sRows, Variant(q.Connection())))
      Lib::RaiseProductError(EProductError::HeaderActionNotAllowed);
    q.Disconnect();
    if (bAnyApproved) {
      com::ObjectPtr oCnn = q.Connection();
      // Lines that overlap an active line are not activated; their ids go into the ErrorDocuments
      // with OverlappingActiveLine, and the header is made Active anyway.
      ContractUtility::ActivateLinesInRecordSet(i_lHeaderId, oRows, oCnn, o_oDicErrorDocuments);
    }
    Lib::CloseRecordset(oRows);
    // The header status is changed on a reopened connection after the line work has closed its
    // own.
    q.Reopen();
    Variant vCnn(q.Connection());
    ChangeHeaderStatus(com::ArrayOf({Variant(i_lHeaderId)}), EContractHeaderStatus::Active, vCnn);
  });
}

double Contract::GetTotalLineAmount(int32_t i_lHeaderId, Variant& io_oCnnQuor) {
  double dTotal = 0;
  // Runs on the caller's connection without a vote of its own; a header with no lines gives a NULL
  // SUM and so 0.
  Lib::Query::Run(SourceOf("GetTotalLineAmount"), Lib::Vote::None, [&](Lib::Query& q) {
    q.Use(io_oCnnQuor);
    const Variant v = q.Read("SELECT SUM(LINEAMOUNT) AS TOTAL FROM CONTRACTLINE WHERE CONTRACTHEADERID = " +
                             Lib::ThreadFormatter().Long(i_lHeaderId))
                          .FieldValue(0);
    dTotal = v.IsNull() || v.IsEmpty() ? 0.0 : v.ToDouble();
  });
  return dTotal;
}

Variant Contract::ValidateCtrForRouting(const Variant& i_aHeaderId, const std::string& i_sUserID,
                                        com::DictionaryPtr& io_oDic) {
  Variant vResult;
  Lib::Query::Run(SourceOf("ValidateCtrForRouting"), Lib::Vote::None, [&](Lib::Query&) {
    com::ObjectPtr oWorkflow = Lib::GetComponent("HalvexWorkflow.Workflow");
    std::vector<Variant> args{i_aHeaderId, Variant(int32_t(ERoutingDocumentType::Contract)), Variant(i_sUserID),
                              Variant(int32_t(ERoutingEntryType::ContractApproval)), Variant(io_oDic)};
    // io_oDic is replaced only when the workflow hands back a dictionary object in the fifth
    // argument; the return value is the workflow's list of headers the user may route.
    vResult = com::CallMethod(oWorkflow, "IsUserCurrentRouterMultipleDocuments", args);
    if (auto d = args[4].IsObject() ? args[4].As<com::Dictionary>() : nullptr) io_oDic = d;
  });
  return vResult;
}

com::DictionaryPtr Contract::GetBuyers(const Variant& i_aHeaderId) {
  auto oBuyers = com::Dictionary::New();
  Lib::Query::Run(SourceOf("GetBuyers"), Lib::Vote::None, [&](Lib::Query& q) {
    q.OpenConnection();
    // The key is the CONTRACTHEADERID value as read and the item its BUYERID; a requested id with
    // no row gets no entry.
    ado::Recordset& rs = q.Read("SELECT CONTRACTHEADERID, BUYERID FROM CONTRACTHEADER WHERE CONTRACTHEADERID IN (" +
                                ContractUtility::LongList(i_aHeaderId) + ")");
    while (!rs.EOF_()) {
      oBuyers->SetItem(rs.FieldValue(0), rs.FieldValue(1));
      rs.MoveNext();
    }
  });
  return oBuyers;
}

}  // namespace ZeqoContractMTS
