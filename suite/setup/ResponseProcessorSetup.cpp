/*
 * Creates the cost-reduction table and reads it back as text lines that checks can compare. Each
 * row becomes its selected fields joined by "|", in key order.
 */
#include "Suite/ResponseProcessorSetup.h"

#include "SetupStatements.h"
#include "ado/Recordset.h"
#include "com/Variant.h"

namespace suite {

void CreateCostReductionSchema(const std::string& connectionString) {
  RunStatements(connectionString,
                {"CREATE TABLE IF NOT EXISTS HALVEXCOSTREDUCTION (PERIODID INTEGER NOT NULL, ORIGINDOCNO INTEGER NOT "
                 "NULL, SEQNO INTEGER NOT NULL, CATEGORYID INTEGER, CURRENCYCODE VARCHAR(10), LINERECORDS TEXT, "
                 "RECEIVEDON TIMESTAMP, PRIMARY KEY (PERIODID, ORIGINDOCNO, SEQNO))"});
}

// Opens its own connection rather than using RunStatements because it needs the result set back.
std::vector<std::string> CostReductionEntries(const std::string& connectionString) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  // Ordering by the full key makes the list the same from run to run, so callers can compare it
  // line by line.
  auto rs = cn->Execute(
      "SELECT PERIODID, ORIGINDOCNO, SEQNO, CATEGORYID, CURRENCYCODE, LINERECORDS FROM HALVEXCOSTREDUCTION "
      "ORDER BY PERIODID, ORIGINDOCNO, SEQNO");
  std::vector<std::string> out;
  while (!rs->EOF_()) {
    std::string line;
    for (int32_t i = 0; i < rs->FieldCount(); ++i) {
      const com::Variant v = rs->FieldValue(i);
      // RECEIVEDON is not selected, so it never enters a line. A NULL field prints as the word
      // NULL; for example, a row with no category gives "1|10|1|NULL|EUR|x".
      line += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.ToString());
    }
    out.push_back(std::move(line));
    rs->MoveNext();
  }
  rs->Close();
  cn->Close();
  return out;
}

}  // namespace suite
