/*
 * Creates the approver and routing tables, and replaces the whole approver list of a workflow
 * group in one call. Nothing here writes routing rows.
 */
#include "Suite/WorkflowSetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"
#include "ado/Connection.h"

namespace suite {

void CreateWorkflowSchema(const std::string& connectionString) {
  RunStatements(connectionString,
                {"CREATE TABLE IF NOT EXISTS HALVEXWFAPPROVER (WORKFLOWGROUPCODE VARCHAR(50) NOT NULL, SEQUENCENO "
                 "INTEGER NOT NULL, USERID VARCHAR(255) NOT NULL, PRIMARY KEY (WORKFLOWGROUPCODE, SEQUENCENO))",
                 "CREATE TABLE IF NOT EXISTS HALVEXWFROUTING (DOCUMENTTYPE INTEGER NOT NULL, DOCUMENTID INTEGER NOT "
                 "NULL, SEQUENCENO INTEGER NOT NULL, USERID VARCHAR(255) NOT NULL, STATUS INTEGER NOT NULL, PRIMARY "
                 "KEY (DOCUMENTTYPE, DOCUMENTID, SEQUENCENO))"});
}

void SetApprovers(const std::string& connectionString, const std::string& group, const std::vector<std::string>& users) {
  // Uses one connection for a varying number of statements, which RunStatements, taking a fixed
  // initializer list, cannot take.
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  // Every approver of the group is removed first, so an empty users list leaves the group with
  // none.
  cn->Execute("DELETE FROM HALVEXWFAPPROVER WHERE WORKFLOWGROUPCODE = " + SqlText(group));
  // Sequence numbers start at 1 and follow the order of users: {"a","b"} gives (group,1,a) and
  // (group,2,b). A user may appear twice, since the key is group and sequence.
  for (size_t i = 0; i < users.size(); ++i)
    cn->Execute("INSERT INTO HALVEXWFAPPROVER (WORKFLOWGROUPCODE, SEQUENCENO, USERID) VALUES (" + SqlText(group) +
                ", " + std::to_string(i + 1) + ", " + SqlText(users[i]) + ")");
  cn->Close();
}

}  // namespace suite
