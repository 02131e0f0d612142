#pragma once
// The routings of the workflow stand-ins (HALVEXWFROUTING, Suite/WorkflowSetup.h), shared by
// "HalvexWorkflow.MaintainWorkflow" and "HalvexWorkflow.Workflow".
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ado/Connection.h"

namespace suite::routing {

enum Status : int32_t { Waiting = 0, Approved = 1, Rejected = 2, Closed = 3 };

// An open connection to the common database; source names the asking class in the error when it is missing.
std::shared_ptr<ado::Connection> Connect(const char* source);

struct Step {
  int32_t sequence = 0;
  std::string user;
};
// The current approver (the first waiting step) of each of the documents that has one.
std::map<int32_t, Step> CurrentSteps(ado::Connection& cn, int32_t documentType, const std::vector<int32_t>& ids);

}  // namespace suite::routing
