/*
 * Declares the product database's tables, columns, keys and indexes, turns them into CREATE TABLE
 * and CREATE INDEX text, and runs that text on a connection. MakeTables fills the list in a fixed
 * order, and ProductTables keeps it as a static. A separate static defines the installed-language
 * table. SchemaIndex is built on first use and maps lowered names to tables and columns for
 * FindTable and TableDef::FindColumn. The common schema holds only the installed-language table.
 */
#include "Lib/Lib_Schema.h"

#include <cctype>
#include <string>

#include "com/Error.h"
#include "com/Text.h"

namespace Lib {

namespace {

using T = ColType;

// Compares without regard to ASCII case. Strings of different length are unequal at once. Each
// char goes through unsigned char, because toupper is undefined for negative values other than
// EOF.
bool IEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The contract: its header and its lines.
void ContractTables(std::vector<TableDef>& t) {
  // CONTRACTHEADERID is the generated key, so it is written as an identity primary key and no
  // separate PRIMARY KEY clause follows.
  t.push_back({"CONTRACTHEADER",
               {{"CONTRACTHEADERID", T::Id},
                {"TITLE", T::Text},
                {"ORIGIN", T::Integer},
                {"ORIGINDOCNUM", T::Text},
                {"HEADERSTATUS", T::Integer},
                {"BUSINESSPARTNERID", T::Id},
                {"BUYERID", T::Text},
                {"CATEGORYID", T::Id},
                {"SUPPLIERID", T::Text},
                {"CREATIONDATE", T::Date},
                {"EFFECTIVEDATE", T::Date},
                {"EXPIRYDATE", T::Date},
                {"DELBEGINDT", T::Date},
                {"DELENDDT", T::Date},
                {"SHIPTOADDR", T::Integer},
                {"SHIPFMADDR", T::Integer},
                {"CURRENCYCODE", T::Text},
                {"PAYMENTTERMCODE", T::Text},
                {"PAYMENTMETHODCODE", T::Text},
                {"DELIVERYTERMCODE", T::Text},
                {"DELIVERYMETHODCODE", T::Text},
                {"PACKAGINGTERMCODE", T::Text},
                {"WARRANTYTERMCODE", T::Text},
                {"PENALTYTERMCODE", T::Text},
                {"REMARKS", T::LongText},
                {"DELIVERYSCHEDULE", T::Flag},
                {"CONTRACTOFFICE", T::Text},
                {"MINAMOUNT", T::Double},
                {"MAXAMOUNT", T::Double},
                {"CALLEDAMOUNT", T::Double},
                {"INVOICEDAMOUNT", T::Double},
                {"VALUECONTROL", T::Flag},
                {"EXPORTED", T::Flag},
                {"BPAPPROVALREQ", T::Flag},
                {"BPAPPROVALLAST", T::Flag},
                {"AUTHORISEALLBUYERS", T::Flag}},
               {"CONTRACTHEADERID"},
               "CONTRACTHEADERID"});
  // No generated key here: header and line id form the composite primary key, both NOT NULL, so
  // the caller must supply the line id.
  t.push_back({"CONTRACTLINE",
               {{"CONTRACTHEADERID", T::Id},
                {"CONTRACTLINEID", T::Id},
                {"ORIGIN", T::Integer},
                {"LINESTATUS", T::Integer},
                {"ORIGINDOCNO", T::Text},
                {"ORIGINDOCLINENO", T::Text},
                {"PRODID", T::Integer},
                {"PRODPARTNO", T::Text},
                {"PRODDESC", T::LongText},
                {"QUANTITY", T::Double},
                {"UNIT", T::Text},
                {"DELBEGINDT", T::Date},
                {"DELENDDT", T::Date},
                {"BREAKUPTYPE", T::Integer},
                {"INCLPRICEBKP", T::Flag},
                {"INCLDISCBKP", T::Flag},
                {"PRICEDISCELIGIBILITY", T::Integer},
                {"PRICE", T::Double},
                {"DISCPERC", T::Double},
                {"DISCAMOUNT", T::Double},
                {"LANDEDCOST", T::Double},
                {"HANDLNGCHG", T::Double},
                {"FREIGHTCHG", T::Double},
                {"TAXPERCENT", T::Double},
                {"LINEAMOUNT", T::Double},
                {"SHIPTOADDR", T::Integer},
                {"SHIPFMADDR", T::Integer},
                {"REMARK", T::LongText},
                {"LEADTIME", T::Double},
                {"LOTSIZE", T::Double},
                {"PROJCODE", T::Text},
                {"MANUFACRER", T::Text},
                {"MANPARTNO", T::Text},
                {"SULRPARTNO", T::Text},
                {"EFFECTIVEDATE", T::Date},
                {"EXPIRYDATE", T::Date},
                {"COMMCODE", T::Text},
                {"ADMINOFFICE", T::Text},
                {"CALLEDQUANTITY", T::Double},
                {"INVOICEDQUANTITY", T::Double},
                {"CALLEDAMOUNT", T::Double},
                {"INVOICEDAMOUNT", T::Double},
                {"RFQGENERATED", T::Flag},
                {"MINQUANTITY", T::Double},
                {"MAXQUANTITY", T::Double},
                {"MINAMOUNT", T::Double},
                {"MAXAMOUNT", T::Double},
                {"VALUECONTROL", T::Flag}},
               {"CONTRACTHEADERID", "CONTRACTLINEID"},
               nullptr});
}

// What a contract line holds: price and discount tiers, deliveries, user data, results of calls.
void LineDetailTables(std::vector<TableDef>& t) {
  // The key allows one price for each quantity of a line.
  t.push_back({"CONTRACTPRICE",
               {{"CONTRACTHEADERID", T::Id}, {"CONTRACTLINEID", T::Id}, {"QUANTITY", T::Double}, {"PRICE", T::Double}},
               {"CONTRACTHEADERID", "CONTRACTLINEID", "QUANTITY"},
               nullptr});
  // The key allows one discount for each quantity of a line.
  t.push_back({"CONTRACTDISCOUNT",
               {{"CONTRACTHEADERID", T::Id},
                {"CONTRACTLINEID", T::Id},
                {"QUANTITY", T::Double},
                {"DISCPERC", T::Double},
                {"DISCAMOUNT", T::Double}},
               {"CONTRACTHEADERID", "CONTRACTLINEID", "QUANTITY"},
               nullptr});
  // The key allows one delivery schedule for each date of a line.
  t.push_back(
      {"CONTRACTDELSCHEDULE",
       {{"CONTRACTHEADERID", T::Id}, {"CONTRACTLINEID", T::Id}, {"DELIVERYDATE", T::Date}, {"QUANTITY", T::Double}},
       {"CONTRACTHEADERID", "CONTRACTLINEID", "DELIVERYDATE"},
       nullptr});
  // One value for each attribute code of a line. VALUE is declared with the VARIANT type text.
  t.push_back({"CONTRACTUSERDATA",
               {{"CONTRACTHEADERID", T::Id},
                {"CONTRACTLINEID", T::Id},
                {"ATTRIBUTECODE", T::Text},
                {"VALUE", T::Variant},
                {"UNITCODE", T::Text},
                {"TEXTVALUE", T::LongText}},
               {"CONTRACTHEADERID", "CONTRACTLINEID", "ATTRIBUTECODE"},
               nullptr});
  // The key includes plant and result type, so a line has one result of each type per plant.
  t.push_back({"CONTRACTRESULT",
               {{"CONTRACTHEADERID", T::Id},
                {"CONTRACTLINEID", T::Id},
                {"PLANTCODE", T::Text},
                {"RESULTTYPE", T::Integer},
                {"ORDERTYPE", T::Text},
                {"ORDERSERIES", T::Text},
                {"CONTRACTOFFICE", T::Text},
                {"TIMESTAMP", T::DateTime},
                {"RESULTDOCNO", T::Text},
                {"RESULTLINENO", T::Text},
                {"PRICEBOOKCODE", T::Text},
                {"DISCOUNTBOOKCODE", T::Text},
                {"CALLEDQUANTITY", T::Double},
                {"CALLEDAMOUNT", T::Double},
                {"INVOICEDQUANTITY", T::Double},
                {"INVOICEDAMOUNT", T::Double}},
               {"CONTRACTHEADERID", "CONTRACTLINEID", "PLANTCODE", "RESULTTYPE"},
               nullptr});
}

// The alerts and who subscribes to which.
void AlertTables(std::vector<TableDef>& t) {
  // ALERTERID is generated, so a new alert is inserted without it.
  t.push_back({"ALERT",
               {{"ALERTERID", T::Id},
                {"NOTIFICATIONTYPE", T::Integer},
                {"ALERTTYPE", T::Integer},
                {"DOCUMENTHEADERID", T::Text},
                {"DOCUMENTLINEID", T::Text},
                {"GENERATIONDATE", T::DateTime},
                {"ACTIVATIONDATE", T::Date},
                {"EXPIRATIONDATE", T::Date},
                {"STATUS", T::Integer},
                {"EXPIRED", T::Flag},
                {"RECEIVERID", T::Text},
                {"SENDERID", T::Text},
                {"MAILSENT", T::Flag},
                {"SUBJECT", T::LongText},
                {"BODY", T::LongText},
                {"BUSINESSPARTNERID", T::Id},
                {"REVISION", T::Integer}},
               {"ALERTERID"},
               "ALERTERID"});
  // One row for each user and alert type.
  t.push_back({"ALERTSSUBSCRIPTION",
               {{"USERID", T::Text}, {"ALERTTYPE", T::Integer}, {"WEBALERT", T::Flag}, {"MAILALERT", T::Flag}},
               {"USERID", "ALERTTYPE"},
               nullptr});
}

// The attachments of any document and the translated texts.
void GeneralTables(std::vector<TableDef>& t) {
  // OBJECTTYPE tells which kind of document HEADERID and LINEID refer to.
  t.push_back({"ATTACHMENT",
               {{"ATTACHMENTID", T::Id},
                {"OBJECTTYPE", T::Integer},
                {"HEADERID", T::Id},
                {"LINEID", T::Id},
                {"FILENAME", T::LongText},
                {"ATTACHMENTTYPECODE", T::Text},
                {"INTERNAL", T::Flag},
                {"CREATEDON", T::DateTime}},
               {"ATTACHMENTID"},
               "ATTACHMENTID"});
  // Locale and label form the key, so a lookup by both finds at most one text.
  t.push_back({"I18NTEXT",
               {{"LOCALEID", T::Integer}, {"LABEL", T::Text}, {"TEXT", T::LongText}},
               {"LOCALEID", "LABEL"},
               nullptr});
}

// The order here is the order of the CREATE TABLE statements and of the lookups in the index.
std::vector<TableDef> MakeTables() {
  std::vector<TableDef> t;
  ContractTables(t);
  LineDetailTables(t);
  AlertTables(t);
  GeneralTables(t);
  return t;
}

// A null where gives an index over every row.
struct IndexDef {
  const char* name;
  const char* table;
  const char* columns;
  const char* where = nullptr;  // a partial index: the rows it holds
};

// Each entry becomes one CREATE INDEX statement, written after all the tables.
const IndexDef kIndexes[] = {
    // Only the lines that name a product: a line for a commodity alone (PRODID NULL) is found through the
    // commodity index. With the NULLs in it, SQLite's statistics (which count no NULLs) rate PRODID IS NULL as
    // rare as one product and search the commodity branch of the effective price through every such line.
    {"IX_CONTRACTLINE_PRODUCT", "CONTRACTLINE", "PRODID, LINESTATUS", "PRODID IS NOT NULL"},
    {"IX_CONTRACTLINE_COMMODITY", "CONTRACTLINE", "COMMCODE, LINESTATUS"},
    // Expiry first: led by the status, SQLite without statistics prefers this index to the product and
    // commodity indexes and reads every active line for one effective price.
    {"IX_CONTRACTLINE_STATUS", "CONTRACTLINE", "EXPIRYDATE, LINESTATUS"},
    {"IX_CONTRACTHEADER_PARTNER", "CONTRACTHEADER", "BUSINESSPARTNERID, HEADERSTATUS"},
    {"IX_CONTRACTHEADER_STATUS", "CONTRACTHEADER", "HEADERSTATUS"},
    {"IX_CONTRACTRESULT_LINE", "CONTRACTRESULT", "CONTRACTHEADERID, CONTRACTLINEID, RESULTTYPE"},
    {"IX_ATTACHMENT_DOCUMENT", "ATTACHMENT", "OBJECTTYPE, HEADERID, LINEID"},
    // The web list joins a receiver's alerts to the receiver's subscription of each type.
    {"IX_ALERT_RECEIVER", "ALERT", "RECEIVERID, ALERTTYPE, STATUS"},
    {"IX_ALERT_DOCUMENT", "ALERT", "DOCUMENTHEADERID, DOCUMENTLINEID"},
    // The mail run selects the few alerts not yet mailed among many that are.
    {"IX_ALERT_MAILDUE", "ALERT", "MAILSENT, EXPIRED, NOTIFICATIONTYPE, ACTIVATIONDATE"},
};

// The data layer maps these declared types to each engine's own.
const char* TypeText(ColType t) {
  // Id, Integer and Flag share INTEGER; they differ only as declared.
  switch (t) {
    case T::Id:
    case T::Integer:
    case T::Flag: return "INTEGER";
    case T::Double: return "FLOAT";
    case T::Text: return "VARCHAR(255)";
    case T::LongText: return "TEXT";
    case T::Variant: return "VARIANT";
    case T::Date: return "DATE";
    case T::DateTime: return "DATETIME";
  }
  // Reached only for a value outside the listed enumerators.
  return "VARCHAR(255)";
}

// Example: ALERTSSUBSCRIPTION gives "CREATE TABLE ALERTSSUBSCRIPTION (USERID VARCHAR(255) NOT
// NULL, ALERTTYPE INTEGER NOT NULL, WEBALERT INTEGER, MAILALERT INTEGER, PRIMARY KEY (USERID,
// ALERTTYPE))".
std::string CreateTable(const TableDef& t) {
  std::string s = "CREATE TABLE ";
  s += t.name;
  s += " (";
  bool first = true;
  for (auto& c : t.columns) {
    if (!first) s += ", ";
    first = false;
    s += c.name;
    s += ' ';
    // The generated key gets its whole declaration here and skips type, default and NOT NULL.
    if (t.generatedKey && std::string_view(c.name) == t.generatedKey) {
      s += "INTEGER IDENTITY PRIMARY KEY";
      continue;
    }
    s += TypeText(c.type);
    // A new line's break-up flags are clear, so the tier rule never meets a NULL flag.
    if (std::string_view(c.name) == "RFQGENERATED" ||
        (std::string_view(t.name) == "CONTRACTLINE" &&
         (std::string_view(c.name) == "INCLPRICEBKP" || std::string_view(c.name) == "INCLDISCBKP")))
      s += " DEFAULT 0";
    // Each key column is marked NOT NULL explicitly, after any default.
    for (auto k : t.key)
      if (std::string_view(k) == c.name) s += " NOT NULL";
  }
  // A table with a generated key already declared its primary key inline, so the clause is written
  // only for composite or plain keys.
  if (!t.generatedKey) {
    s += ", PRIMARY KEY (";
    for (size_t i = 0; i < t.key.size(); ++i) {
      if (i) s += ", ";
      s += t.key[i];
    }
    s += ")";
  }
  s += ")";
  return s;
}

// Runs the statements one by one in list order on the given connection.
void Run(const com::ObjectPtr& connection, const std::vector<std::string>& statements) {
  for (auto& sql : statements) com::CallMethod(connection, "Execute", {com::Variant(sql)});
}

}  // namespace

namespace {

// The schema's tables and their columns by lowered name: every statement the row procedures build checks each of
// its columns, and a search through every table and column cost more than the rest of building the text.
struct SchemaIndex {
  // Tables by lowered name.
  com::ByText<const TableDef*> tables;
  // Columns of each table, keyed by the table's address in the static definitions.
  std::unordered_map<const TableDef*, com::ByText<const ColumnDef*>> columns;
  void Add(const TableDef& t) {
    // The first of equal names wins, as a search in order finds it.
    tables.emplace(com::Lower(t.name), &t);
    com::ByText<const ColumnDef*>& c = columns[&t];
    for (const ColumnDef& d : t.columns) c.emplace(com::Lower(d.name), &d);
  }
};

// Built once on first call and kept for the process; static initialization makes the first call
// safe across threads. It covers the product tables and the installed-language table.
const SchemaIndex& Index() {
  static const SchemaIndex index = [] {
    SchemaIndex i;
    for (const TableDef& t : ProductTables()) i.Add(t);
    i.Add(InstalledLanguageTable());
    return i;
  }();
  return index;
}

// Lowers the name with LowerView into the stack buffer or the spill string and looks it up; an
// absent name gives nullptr.
template <class T>
const T* Found(const com::ByText<const T*>& names, std::string_view name) {
  char buf[64];
  std::string spill;
  const auto it = names.find(com::LowerView(name, buf, spill));
  return it == names.end() ? nullptr : it->second;
}

}  // namespace

// A TableDef from the static definitions is found in the index by its address. Any other TableDef,
// such as a copy, falls back to a linear case-insensitive scan with the same result.
const ColumnDef* TableDef::FindColumn(std::string_view column) const {
  const SchemaIndex& index = Index();
  if (auto it = index.columns.find(this); it != index.columns.end()) return Found(it->second, column);
  for (auto& c : columns)
    if (IEq(c.name, column)) return &c;
  return nullptr;
}

// Built once on first call; every later call returns the same vector, so addresses of its entries
// stay fixed for the index.
const std::vector<TableDef>& ProductTables() {
  static const std::vector<TableDef> tables = MakeTables();
  return tables;
}

// Kept apart from the product tables, so only CreateCommonSchema creates it.
const TableDef& InstalledLanguageTable() {
  static const TableDef t{
      "INSTALLEDLANGUAGE", {{"LOCALEID", T::Integer}, {"LANGUAGEDESCRIPTION", T::Text}}, {"LOCALEID"}, nullptr};
  return t;
}

// Case-insensitive; an unknown name gives nullptr.
const TableDef* FindTable(std::string_view table) { return Found(Index().tables, table); }

// Tables come first, then indexes. For example, IX_CONTRACTLINE_PRODUCT becomes "CREATE INDEX
// IX_CONTRACTLINE_PRODUCT ON CONTRACTLINE (PRODID, LINESTATUS) WHERE PRODID IS NOT NULL".
std::vector<std::string> ProductSchemaStatements() {
  std::vector<std::string> out;
  for (auto& t : ProductTables()) out.push_back(CreateTable(t));
  for (auto& ix : kIndexes)
    out.push_back(std::string("CREATE INDEX ") + ix.name + " ON " + ix.table + " (" + ix.columns + ")" +
                  (ix.where ? std::string(" WHERE ") + ix.where : std::string()));
  return out;
}

// A single statement, with no indexes.
std::vector<std::string> CommonSchemaStatements() { return {CreateTable(InstalledLanguageTable())}; }

void CreateProductSchema(const com::ObjectPtr& connection) { Run(connection, ProductSchemaStatements()); }

void CreateCommonSchema(const com::ObjectPtr& connection) { Run(connection, CommonSchemaStatements()); }

}  // namespace Lib
