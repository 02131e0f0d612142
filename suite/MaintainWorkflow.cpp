// "HalvexWorkflow.MaintainWorkflow": routes documents to their approvers and records their actions, in the
// common database (see Suite/WorkflowSetup.h).
#include <memory>
#include <vector>

#include "Routing.h"
#include "SqlText.h"
#include "Suite/Workflow.h"
#include "SuiteClasses.h"
#include "ado/Ado.h"
#include "ado/Recordset.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

// Entry type that records the current approver's action on a document.
constexpr int32_t kContractApproval = 5;
// Entry type that builds a fresh approval route for a document.
constexpr int32_t kDocumentCreation = 6;

// A key that is absent, NULL or Empty counts as false. Anything else goes through ToBool.
bool Flag(const com::Dictionary& rec, const char* key) {
  const Variant* v = rec.Find(Variant(key));
  return v && !v->IsNull() && !v->IsEmpty() && v->ToBool();
}

class MaintainWorkflow final : public IMaintainWorkflow {
 public:
  ZEQO_HALVEXWORKFLOW_MAINTAINWORKFLOW_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kMaintainWorkflowSource; }
  ZEQO_DISPATCH_TABLE(MaintainWorkflow, ZEQO_HALVEXWORKFLOW_MAINTAINWORKFLOW_MEMBERS)

 private:
  static void Submit(ado::Connection& cn, int32_t type, int32_t id, com::Dictionary& rec);
  static void Act(ado::Connection& cn, int32_t type, int32_t id, const std::string& user, bool approve);
};

void MaintainWorkflow::RouteNext(const std::string& i_sUserID, Variant& io_lDocumentId, Variant& io_oRoutingParameters,
                                 int32_t i_nDocumentType, int32_t i_nEntryType, const Variant&) {
  ZEQO_CALL_SCOPE;
  // Anything that does not yield a dictionary raises InvalidCall before the document id is even
  // read.
  auto rec = io_oRoutingParameters.IsObject() ? io_oRoutingParameters.As<com::Dictionary>() : nullptr;
  if (!rec) com::Raise(com::err::InvalidCall, kMaintainWorkflowSource, "The routing parameters must be a dictionary");
  const int32_t id = io_lDocumentId.ToLong();
  // The entry type is checked before connecting, so an unsupported type never opens a connection.
  if (i_nEntryType != kDocumentCreation && i_nEntryType != kContractApproval)
    com::Raise(com::err::InvalidCall, kMaintainWorkflowSource,
               "The workflow routes no entry type " + std::to_string(i_nEntryType));
  // Submit and Act share this one connection, which is closed after either returns.
  auto cn = routing::Connect(kMaintainWorkflowSource);
  // Creation rebuilds the route and updates the caller's dictionary. An approval records the
  // action, and a missing APPROVAL flag counts as a rejection.
  if (i_nEntryType == kDocumentCreation) Submit(*cn, i_nDocumentType, id, *rec);
  else Act(*cn, i_nDocumentType, id, i_sUserID, Flag(*rec, "APPROVAL"));
  cn->Close();
}

void MaintainWorkflow::Submit(ado::Connection& cn, int32_t type, int32_t id, com::Dictionary& rec) {
  std::vector<std::string> chain;
  const Variant* group = rec.Find(Variant("WORKFLOWGROUPCODE"));
  // With no group code, the chain starts empty and can only contain suppliers.
  if (group && !group->IsNull() && !group->IsEmpty()) {
    auto rs = ado::Recordset::New();
    rs->Open(Variant("SELECT USERID FROM HALVEXWFAPPROVER WHERE WORKFLOWGROUPCODE = " + SqlText(group->ToString()) +
                     " ORDER BY SEQUENCENO"),
             Variant(cn.Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
    while (!rs->EOF_()) {
      chain.push_back(rs->FieldValue(0).ToString());
      rs->MoveNext();
    }
    rs->Close();
  }
  // Supplier approvers come from the SUPPLIERID array. If SUPPLIERID is missing or not an array,
  // no suppliers are added even when the flag is set.
  if (Flag(rec, "SUPPLIERAPPROVAL")) {
    const Variant* s = rec.Find(Variant("SUPPLIERID"));
    std::vector<std::string> suppliers;
    if (s && s->IsArray())
      for (const Variant& u : s->Arr().Data()) suppliers.push_back(u.ToString());
    // Group [A, B] and suppliers [S] give [S, A, B] when SUPPAPPRFIRST is set, and [A, B, S]
    // otherwise.
    chain.insert(Flag(rec, "SUPPAPPRFIRST") ? chain.begin() : chain.end(), suppliers.begin(), suppliers.end());
  }
  const std::string where = " WHERE DOCUMENTTYPE = " + std::to_string(type) + " AND DOCUMENTID = " + std::to_string(id);
  // The old route is deleted first, so submitting again replaces the route instead of appending to
  // it.
  cn.Execute("DELETE FROM HALVEXWFROUTING" + where);
  // SEQUENCENO is numbered from 1 in chain order, and every step starts with STATUS 0.
  for (size_t i = 0; i < chain.size(); ++i)
    cn.Execute("INSERT INTO HALVEXWFROUTING (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO, USERID, STATUS) VALUES (" +
               std::to_string(type) + ", " + std::to_string(id) + ", " + std::to_string(i + 1) + ", " +
               SqlText(chain[i]) + ", 0)");
  // Written back into the caller's dictionary. It is false when the chain is empty, for example
  // when there is no group and no supplier approval.
  rec.SetItem(Variant("ROUTEDFORAPPROVAL"), Variant(!chain.empty()));
}

void MaintainWorkflow::Act(ado::Connection& cn, int32_t type, int32_t id, const std::string& user, bool approve) {
  // Only the steps used here are read: the user and the sequence of the document's current step.
  auto steps = routing::CurrentSteps(cn, type, {id});
  auto it = steps.find(id);
  // Without a current step, or if the user differs (compared exactly, including case), the action
  // raises NotCurrentRouter and nothing is written.
  if (it == steps.end() || it->second.user != user)
    com::Raise(err::NotCurrentRouter, kMaintainWorkflowSource,
               "\"" + user + "\" is not the current approver of document " + std::to_string(id));
  const std::string where = " WHERE DOCUMENTTYPE = " + std::to_string(type) + " AND DOCUMENTID = " + std::to_string(id);
  // Only the current step's row is updated, located by its sequence number.
  cn.Execute("UPDATE HALVEXWFROUTING SET STATUS = " + std::to_string(approve ? routing::Approved : routing::Rejected) +
             where + " AND SEQUENCENO = " + std::to_string(it->second.sequence));
  // A rejection ends the routing: nobody after the rejecting approver is asked.
  if (!approve) cn.Execute("UPDATE HALVEXWFROUTING SET STATUS = 3" + where + " AND STATUS = 0");
}

// Removes every routing row of the document. Nothing is raised if there are none.
void MaintainWorkflow::DeleteRoutingInfo(int32_t i_nDocumentType, int32_t i_lDocumentId) {
  ZEQO_CALL_SCOPE;
  auto cn = routing::Connect(kMaintainWorkflowSource);
  cn->Execute("DELETE FROM HALVEXWFROUTING WHERE DOCUMENTTYPE = " + std::to_string(i_nDocumentType) +
              " AND DOCUMENTID = " + std::to_string(i_lDocumentId));
  cn->Close();
}

com::ObjectPtr NewMaintainWorkflow() { return std::make_shared<MaintainWorkflow>(); }

// This class is registered with TxAttribute::Supported, while the other classes here use None.
const ClassRegistration kRegistration{{"HalvexWorkflow.MaintainWorkflow", "MaintainWorkflow",
                                       mts::TxAttribute::Supported, &NewMaintainWorkflow}};

}  // namespace

}  // namespace suite
