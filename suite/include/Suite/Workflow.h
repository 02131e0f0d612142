#pragma once
// Interfaces of "HalvexWorkflow.MaintainWorkflow" and "HalvexWorkflow.Workflow", the suite's approval workflow
// (stand-ins). A document submitted for approval gets a routing: the approvers of its workflow group in their
// order (Suite/WorkflowSetup.h), with the supplier users the record names first or last; the first approver
// that has not acted is the current one. Both classes support transactions: created from a transaction, their
// routing writes take part in it.
#include <cstdint>
#include <string>

#include "Suite/Errors.h"
#include "com/Dictionary.h"
#include "com/Members.h"
#include "com/Object.h"

// The members of IMaintainWorkflow in slot order: X(kind, result, name, (parameters)).
#define ZEQO_HALVEXWORKFLOW_MAINTAINWORKFLOW_MEMBERS(X)                                                                        \
  /* Entry type 6 (document creation): routes the document anew to the approvers of the record's              \
     "WORKFLOWGROUPCODE", with the users of "SUPPLIERID" first when "SUPPAPPRFIRST" is true, else last, when    \
     "SUPPLIERAPPROVAL" is true; sets "ROUTEDFORAPPROVAL" to whether anyone is to approve. Entry type 5         \
     (contract approval): records the action of the current approver i_sUserID, an approval when "APPROVAL"    \
     is true, else a rejection, which ends the routing. Another user, or a document without a current          \
     approver, fails with 0x80045010; another entry type with 5. The last argument is accepted and not used. */ \
  X(Method, void, RouteNext,                                                                                    \
    (const std::string& i_sUserID, com::Variant& io_lDocumentId, com::Variant& io_oRoutingParameters,          \
     int32_t i_nDocumentType, int32_t i_nEntryType, const com::Variant& i_vOption = com::Variant::Missing()))   \
  /* Removes the document's routing; a document without one is no error. */                                   \
  X(Method, void, DeleteRoutingInfo, (int32_t i_nDocumentType, int32_t i_lDocumentId))

// The members of IWorkflow in slot order.
#define ZEQO_HALVEXWORKFLOW_WORKFLOW_MEMBERS(X)                                                                                \
  /* Whether an approver of the document's routing has still to act. */                                      \
  X(Method, bool, MoreRoutersLeftForOperation,                                                                  \
    (com::Variant & io_lDocumentId, int32_t i_nDocumentType, int32_t i_nEntryType))                            \
  /* The identifiers (Long, in request order) of the documents whose current approver is the user, or Empty;   \
     each other one goes into the dictionary as a Long key with its current approver ("" for none). */        \
  X(Method, com::Variant, IsUserCurrentRouterMultipleDocuments,                                                 \
    (com::Variant & io_aDocumentIds, int32_t i_nDocumentType, com::Variant& io_sUserID, int32_t i_nEntryType,  \
     const com::Variant& i_oDicNotCurrent))

namespace suite {

constexpr const char* kMaintainWorkflowSource = "HalvexWorkflow.MaintainWorkflow";
constexpr const char* kWorkflowSource = "HalvexWorkflow.Workflow";

class IMaintainWorkflow : public com::Object {
 public:
  ZEQO_HALVEXWORKFLOW_MAINTAINWORKFLOW_MEMBERS(ZEQO_PURE_MEMBER)
};

class IWorkflow : public com::Object {
 public:
  ZEQO_HALVEXWORKFLOW_WORKFLOW_MEMBERS(ZEQO_PURE_MEMBER)
};

}  // namespace suite
