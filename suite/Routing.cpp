/*
 * Connect opens the common database for the routing tables. CurrentSteps reads the waiting routing
 * rows of a list of documents in one query. It keeps, for each document, the waiting step with the
 * lowest sequence number.
 */
#include "Routing.h"

#include "CommonDatabase.h"
#include "ado/Ado.h"
#include "ado/Recordset.h"

namespace suite::routing {

using com::Variant;

std::shared_ptr<ado::Connection> Connect(const char* source) {
  auto cn = ado::Connection::New();
  cn->Open(Variant(CommonDatabase(source, "The workflow's approvers and routings")));
  return cn;
}

std::map<int32_t, Step> CurrentSteps(ado::Connection& cn, int32_t documentType, const std::vector<int32_t>& ids) {
  std::map<int32_t, Step> out;
  // An empty list returns before querying, because "IN ()" is not valid SQL.
  if (ids.empty()) return out;
  std::string list;
  for (int32_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  auto rs = ado::Recordset::New();
  rs->Open(Variant("SELECT DOCUMENTID, SEQUENCENO, USERID FROM HALVEXWFROUTING WHERE DOCUMENTTYPE = " +
                   std::to_string(documentType) + " AND STATUS = 0 AND DOCUMENTID IN (" + list +
                   ") ORDER BY DOCUMENTID, SEQUENCENO"),
           Variant(cn.Self()), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  while (!rs->EOF_()) {
    const int32_t id = rs->FieldValue(0).ToLong();
    // Rows come sorted by DOCUMENTID and then SEQUENCENO, so the first row seen for an id is its
    // lowest waiting step. For example, waiting steps 2 and 3 give step 2.
    if (!out.count(id)) out[id] = Step{rs->FieldValue(1).ToLong(), rs->FieldValue(2).ToString()};
    rs->MoveNext();
  }
  rs->Close();
  return out;
}

}  // namespace suite::routing
