// "HalvexWorkflow.Workflow": questions on the routings of "HalvexWorkflow.MaintainWorkflow", from the common
// database (see Suite/WorkflowSetup.h).
#include <memory>
#include <vector>

#include "Routing.h"
#include "Suite/Workflow.h"
#include "SuiteClasses.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "mts/ObjectContext.h"

namespace suite {

namespace {

using com::Variant;

class Workflow final : public IWorkflow {
 public:
  ZEQO_HALVEXWORKFLOW_WORKFLOW_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return kWorkflowSource; }
  ZEQO_DISPATCH_TABLE(Workflow, ZEQO_HALVEXWORKFLOW_WORKFLOW_MEMBERS)
};

// The last argument is not read. The answer is true when the document still has a waiting routing
// step.
bool Workflow::MoreRoutersLeftForOperation(Variant& io_lDocumentId, int32_t i_nDocumentType, int32_t) {
  ZEQO_CALL_SCOPE;
  const int32_t id = io_lDocumentId.ToLong();
  auto cn = routing::Connect(kWorkflowSource);
  // CurrentSteps holds an entry only for documents that have a waiting step.
  const bool more = routing::CurrentSteps(*cn, i_nDocumentType, {id}).count(id) > 0;
  cn->Close();
  return more;
}

// The ids are taken in array order. An id whose current approver equals the user exactly goes into
// the returned array. Every other id is set in the caller's dictionary, pointing to its approver,
// or to "" when nothing is waiting.
Variant Workflow::IsUserCurrentRouterMultipleDocuments(Variant& io_aDocumentIds, int32_t i_nDocumentType,
                                                       Variant& io_sUserID, int32_t, const Variant& i_oDicNotCurrent) {
  ZEQO_CALL_SCOPE;
  auto notCurrent = i_oDicNotCurrent.IsObject() ? i_oDicNotCurrent.As<com::Dictionary>() : nullptr;
  if (!notCurrent) com::Raise(com::err::InvalidCall, kWorkflowSource, "The last argument must be a dictionary");
  if (!io_aDocumentIds.IsArray() || io_aDocumentIds.Arr().Dims() != 1)
    com::Raise(com::err::InvalidCall, kWorkflowSource, "The documents must be a one-dimensional array");
  const std::string user = io_sUserID.ToString();
  std::vector<int32_t> ids;
  for (const Variant& v : io_aDocumentIds.Arr().Data()) ids.push_back(v.ToLong());
  auto cn = routing::Connect(kWorkflowSource);
  // All documents are answered by one query on one connection.
  auto steps = routing::CurrentSteps(*cn, i_nDocumentType, ids);
  cn->Close();
  std::vector<Variant> mine;
  for (int32_t id : ids) {
    auto it = steps.find(id);
    // For example, ids {7, 8} and user "u", where 7 waits on "u" and 8 waits on nobody, return [7]
    // and set 8 to "".
    if (it != steps.end() && it->second.user == user) mine.emplace_back(id);
    else notCurrent->SetItem(Variant(id), Variant(it == steps.end() ? std::string() : it->second.user));
  }
  // When no document is the user's, the result is Empty rather than an empty array.
  if (mine.empty()) return Variant();
  return com::ArrayOf(std::move(mine));
}

com::ObjectPtr NewWorkflow() { return std::make_shared<Workflow>(); }

const ClassRegistration kRegistration{
    {"HalvexWorkflow.Workflow", "Workflow", mts::TxAttribute::Supported, &NewWorkflow}};

}  // namespace

}  // namespace suite
