#pragma once
// The workflow stand-ins keep their data in the common database (connection string "Tircom" of the application
// "VylServer"):
//   HALVEXWFAPPROVER (WORKFLOWGROUPCODE VARCHAR(50) NOT NULL, SEQUENCENO INTEGER NOT NULL,
//                     USERID VARCHAR(255) NOT NULL, PRIMARY KEY (WORKFLOWGROUPCODE, SEQUENCENO))
//     the approvers of a workflow group, in SEQUENCENO order;
//   HALVEXWFROUTING (DOCUMENTTYPE INTEGER NOT NULL, DOCUMENTID INTEGER NOT NULL, SEQUENCENO INTEGER NOT NULL,
//                    USERID VARCHAR(255) NOT NULL, STATUS INTEGER NOT NULL,
//                    PRIMARY KEY (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO))
//     the routing of each submitted document: STATUS 0 waiting, 1 approved, 2 rejected, 3 closed by a rejection.
#include <string>
#include <vector>

namespace suite {

// Creates the tables when they do not exist.
void CreateWorkflowSchema(const std::string& connectionString);
// Makes the users, in order, the approvers of the group (replacing its former ones; none: the group routes
// nothing).
void SetApprovers(const std::string& connectionString, const std::string& group, const std::vector<std::string>& users);

}  // namespace suite
