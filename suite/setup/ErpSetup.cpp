/*
 * Creates the ERP-side tables and offers one writer per table. Each writer replaces the row under
 * its primary key with a DELETE followed by an INSERT, both run in order on one fresh connection.
 * Required text goes through SqlText, optional text through TextOrNull and doubles through Number,
 * so every value reaches SQL as literal text. The schema declares no foreign keys between partner,
 * address and contact rows, so callers may write those rows in any order.
 */
#include "Suite/ErpSetup.h"

#include "../SqlText.h"
#include "SetupStatements.h"
#include "com/Variant.h"

namespace suite {

namespace {

// Uses the com::Variant text of the number instead of std::to_string, which always prints six
// decimals (2.5 becomes 2.500000).
std::string Number(double v) { return com::Variant(v).ToString(); }
// An empty string is stored as SQL NULL, not as empty text. For example, SetPlant(cs, "P1", 3, "",
// "") writes NULL into both PLANTNAME and COMPANYCODE, so these writers can never store an empty
// string in such a column.
std::string TextOrNull(const std::string& s) { return s.empty() ? std::string("NULL") : SqlText(s); }

}  // namespace

// Creates seven tables. IF NOT EXISTS lets this run again on a database that already has them and
// keeps their rows. The document table takes its key from IDENTITY, and nothing in this file
// writes to it.
void CreateErpSchema(const std::string& cs) {
  RunStatements(
      cs, {"CREATE TABLE IF NOT EXISTS HALVEXPLANT (PLANTCODE VARCHAR(255) NOT NULL, PLANTNAME VARCHAR(255), "
           "COMPANYCODE VARCHAR(255), KNXID INTEGER NOT NULL, PRIMARY KEY (PLANTCODE))",
           "CREATE TABLE IF NOT EXISTS VYLBUSINESSPARTNER (BUSINESSPARTNERID INTEGER NOT NULL, PARTNERCODE "
           "VARCHAR(255) NOT NULL, ADDRESSID INTEGER, PRIMARY KEY (BUSINESSPARTNERID))",
           "CREATE TABLE IF NOT EXISTS VYLADDRESSCODE (ADDRESSID INTEGER NOT NULL, ADDRESSCODE VARCHAR(255) NOT NULL, "
           "PRIMARY KEY (ADDRESSID))",
           "CREATE TABLE IF NOT EXISTS HALVEXCONTACT (BUSINESSPARTNERID INTEGER NOT NULL, USERID VARCHAR(255) NOT "
           "NULL, CONTACTNAME VARCHAR(255), PHONE VARCHAR(255), EMAIL VARCHAR(255), PRIMARY KEY (BUSINESSPARTNERID, "
           "USERID))",
           "CREATE TABLE IF NOT EXISTS HALVEXERPDOCUMENT (DOCUMENTID INTEGER IDENTITY PRIMARY KEY, KNXID INTEGER NOT "
           "NULL, DOCTYPE INTEGER NOT NULL, RECEIVEDON TIMESTAMP NOT NULL, REQUEST TEXT NOT NULL)",
           "CREATE TABLE IF NOT EXISTS HALVEXERPREFUSAL (KNXID INTEGER NOT NULL, PARTNO VARCHAR(255) NOT NULL, "
           "PRIMARY KEY (KNXID, PARTNO))",
           "CREATE TABLE IF NOT EXISTS HALVEXERPACTIVITY (KNXID INTEGER NOT NULL, DOCUMENTNO VARCHAR(255) NOT NULL, "
           "LINENUMBER VARCHAR(255) NOT NULL, CALLEDAMOUNT DOUBLE, CALLEDQUANTITY DOUBLE, INVOICEDAMOUNT DOUBLE, "
           "INVOICEDQUANTITY DOUBLE, PRIMARY KEY (KNXID, DOCUMENTNO, LINENUMBER))"});
}

void SetPlant(const std::string& cs, const std::string& plantCode, int32_t knxId, const std::string& plantName,
              const std::string& companyCode) {
  // The code is quoted once and used in both statements, so the DELETE matches exactly the key the
  // INSERT then writes.
  const std::string code = SqlText(plantCode);
  RunStatements(cs, {"DELETE FROM HALVEXPLANT WHERE PLANTCODE = " + code,
                     "INSERT INTO HALVEXPLANT (PLANTCODE, PLANTNAME, COMPANYCODE, KNXID) VALUES (" + code + ", " +
                         TextOrNull(plantName) + ", " + TextOrNull(companyCode) + ", " + std::to_string(knxId) + ")"});
}

// An empty addressId stores NULL. partnerCode always goes through SqlText, even when empty,
// because the column is NOT NULL.
void SetBusinessPartner(const std::string& cs, int32_t partnerId, const std::string& partnerCode,
                        std::optional<int32_t> addressId) {
  const std::string id = std::to_string(partnerId);
  RunStatements(cs, {"DELETE FROM VYLBUSINESSPARTNER WHERE BUSINESSPARTNERID = " + id,
                     "INSERT INTO VYLBUSINESSPARTNER (BUSINESSPARTNERID, PARTNERCODE, ADDRESSID) VALUES (" + id +
                         ", " + SqlText(partnerCode) + ", " +
                         (addressId ? std::to_string(*addressId) : std::string("NULL")) + ")"});
}

void SetAddressCode(const std::string& cs, int32_t addressId, const std::string& addressCode) {
  const std::string id = std::to_string(addressId);
  RunStatements(cs, {"DELETE FROM VYLADDRESSCODE WHERE ADDRESSID = " + id,
                     "INSERT INTO VYLADDRESSCODE (ADDRESSID, ADDRESSCODE) VALUES (" + id + ", " +
                         SqlText(addressCode) + ")"});
}

void SetContact(const std::string& cs, int32_t partnerId, const std::string& userId, const std::string& contactName,
                const std::string& phone, const std::string& email) {
  // The key is the pair of partner and user, so one partner can hold several contacts, one per
  // user id. Name, phone and email become NULL when empty.
  const std::string key = "BUSINESSPARTNERID = " + std::to_string(partnerId) + " AND USERID = " + SqlText(userId);
  RunStatements(cs, {"DELETE FROM HALVEXCONTACT WHERE " + key,
                     "INSERT INTO HALVEXCONTACT (BUSINESSPARTNERID, USERID, CONTACTNAME, PHONE, EMAIL) VALUES (" +
                         std::to_string(partnerId) + ", " + SqlText(userId) + ", " + TextOrNull(contactName) + ", " +
                         TextOrNull(phone) + ", " + TextOrNull(email) + ")"});
}

// Adds the pair (knxId, partNo) to the refusal table. Repeating the call leaves one row, because
// the pair is the key and the old row is deleted first.
void RefusePartNumber(const std::string& cs, int32_t knxId, const std::string& partNo) {
  const std::string key = "KNXID = " + std::to_string(knxId) + " AND PARTNO = " + SqlText(partNo);
  RunStatements(cs, {"DELETE FROM HALVEXERPREFUSAL WHERE " + key,
                     "INSERT INTO HALVEXERPREFUSAL (KNXID, PARTNO) VALUES (" + std::to_string(knxId) + ", " +
                         SqlText(partNo) + ")"});
}

void SetActivity(const std::string& cs, int32_t knxId, const std::string& documentNo, const std::string& lineNumber,
                 double calledAmount, double calledQuantity, double invoicedAmount, double invoicedQuantity) {
  // The key has three parts, so the same line number may appear under different documents. All
  // four amounts are written as given, with no NULL form, although the columns allow NULL.
  const std::string key = "KNXID = " + std::to_string(knxId) + " AND DOCUMENTNO = " + SqlText(documentNo) +
                          " AND LINENUMBER = " + SqlText(lineNumber);
  RunStatements(cs, {"DELETE FROM HALVEXERPACTIVITY WHERE " + key,
                     "INSERT INTO HALVEXERPACTIVITY (KNXID, DOCUMENTNO, LINENUMBER, CALLEDAMOUNT, CALLEDQUANTITY, "
                     "INVOICEDAMOUNT, INVOICEDQUANTITY) VALUES (" +
                         std::to_string(knxId) + ", " + SqlText(documentNo) + ", " + SqlText(lineNumber) + ", " +
                         Number(calledAmount) + ", " + Number(calledQuantity) + ", " + Number(invoicedAmount) + ", " +
                         Number(invoicedQuantity) + ")"});
}

}  // namespace suite
