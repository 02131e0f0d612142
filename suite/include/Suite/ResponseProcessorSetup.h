#pragma once
// What "HalvexResponse.ResponseProcessor" received lives in the common database (connection string "Tircom" of
// the application "VylServer"), one row per entry of each call:
//   HALVEXCOSTREDUCTION (PERIODID INTEGER, ORIGINDOCNO INTEGER, SEQNO INTEGER, CATEGORYID INTEGER,
//                        CURRENCYCODE VARCHAR(10), LINERECORDS TEXT, RECEIVEDON TIMESTAMP,
//                        PRIMARY KEY (PERIODID, ORIGINDOCNO, SEQNO))
// SEQNO counts the entries of one period and origin document from 1 in the order they arrived.
#include <string>
#include <vector>

namespace suite {

// Creates the table when it does not exist.
void CreateCostReductionSchema(const std::string& connectionString);
// The recorded entries in the order period, origin document, SEQNO, each as
// "PERIODID|ORIGINDOCNO|SEQNO|CATEGORYID|CURRENCYCODE|LINERECORDS" (NULL as "NULL").
std::vector<std::string> CostReductionEntries(const std::string& connectionString);

}  // namespace suite
