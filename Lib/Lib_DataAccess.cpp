/*
 * Builds and runs the product database's SQL statements. Table and column names are first checked
 * against the schema through FindTable and FindColumn, and values are written as literals by their
 * run-time type through a SqlFormatter. A connection is opened from settings that each thread
 * reads once from the configuration object. The public procedures run inside Query::Run under the
 * "Lib_DataAccess" name and a member name. The statement text is built inside that call, so a
 * refused name or value fails like any other failure of that member.
 */
#include "Lib/Lib_DataAccess.h"

#include <vector>

#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "Lib/Lib_Schema.h"
#include "Lib/Lib_SqlFormat.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Registry.h"
#include "com/SafeArray.h"

namespace Lib {

using com::Variant;
using com::VT;

namespace {

struct ConnectionSettings {
  std::string m_sConnectionString;
  int32_t m_lCommandTimeout = 0;
  int32_t m_lConnectionTimeout = 0;
  int32_t m_lCursorLocation = 0;
  // Blank counts as empty as well: a string of spaces only makes the next GetQuorConnection read
  // the configuration again.
  bool Empty() const { return m_sConnectionString.find_first_not_of(' ') == std::string::npos; }
};

// Per thread: each thread reads the configuration on its first GetQuorConnection and keeps using
// those settings while the string is not blank.
thread_local ConnectionSettings t_settings;

// The data layer is reached through its C++ interface; 13 for an object of another class.
std::shared_ptr<ado::Connection> AsConnection(const com::ObjectPtr& o) {
  // Raises TypeMismatch when the object behind the pointer is not an ado::Connection, so callers
  // get a usable connection or an error and never null.
  auto cn = std::dynamic_pointer_cast<ado::Connection>(com::Deref(o).Self());
  if (!cn) com::Raise(com::err::TypeMismatch, "", "Not an ADODB.Connection");
  return cn;
}

// The product database's connection settings, from the "Fenwa" application or else "Strevo".
ConnectionSettings ReadConnectionSettings() {
  com::ObjectPtr config = GetComponent("Vylenor.Configuration");
  // "Fenwa" is tried before "Strevo"; when neither is configured, no application is set and the
  // values are read without calling SetApplication.
  if (com::CallMethod(config, "IsApplicationConfigured", {Variant("Fenwa")}).ToBool())
    com::CallMethod(config, "SetApplication", {Variant("Fenwa"), Variant(false)});
  else if (com::CallMethod(config, "IsApplicationConfigured", {Variant("Strevo")}).ToBool())
    com::CallMethod(config, "SetApplication", {Variant("Strevo"), Variant(false)});
  // Each timeout and the cursor location are read as longs from the "CONNECTIONS" section.
  auto value = [&](const char* key) {
    return com::CallMethod(config, "GetConfigValue", {Variant("CONNECTIONS"), Variant(key)}).ToLong();
  };
  ConnectionSettings s;
  s.m_sConnectionString = com::CallMethod(config, "GetConnectionString", {Variant("Maldra")}).ToString();
  s.m_lCommandTimeout = value("MaldraConnection_CommandTimeout");
  s.m_lConnectionTimeout = value("MaldraConnection_ConnectionTimeout");
  s.m_lCursorLocation = value("MaldraConnection_CursorLocation");
  return s;
}

// Never returns, which is why Literal's Empty/Null and default cases need no return after their
// Refuse call.
[[noreturn]] void Refuse(const std::string& what) { com::Raise(com::err::InvalidCall, "", what); }

const TableDef& CheckTable(std::string_view table) {
  const TableDef* t = FindTable(table);
  if (!t) Refuse("'" + std::string(table) + "' is not a table of the product database");
  return *t;
}

// A column name given as a value: a name held as text is read in place.
std::string_view NameOf(const Variant& key, std::string& spare) {
  // A string variant is viewed in place; any other value is converted into spare. The view
  // therefore lasts only until spare is next written, so each caller uses the name before its next
  // NameOf call.
  if (key.IsString()) return key.Str();
  spare = key.ToString();
  return spare;
}

// The checks of one statement's column names: the table is looked up once, with the first name checked.
class ColumnCheck {
 public:
  // Holds only a view of the table name, so the caller's string must outlive the check.
  explicit ColumnCheck(std::string_view table) : table_(table) {}
  // The lookup happens lazily on the first column. An empty dictionary therefore never looks the
  // table up, and UpdateStatement and DeleteStatement then refuse it by their count tests instead.
  const TableDef& Table() {
    if (!def_) def_ = &CheckTable(table_);
    return *def_;
  }
  void operator()(std::string_view column) {
    const TableDef& t = Table();
    if (!t.FindColumn(column)) Refuse("'" + std::string(column) + "' is not a column of table " + t.name);
  }
  void Keys(const com::Dictionary& record) {
    std::string spare;
    for (const auto& e : record.Entries()) (*this)(NameOf(e.key, spare));
  }

 private:
  std::string_view table_;
  const TableDef* def_ = nullptr;
};

// Where a value goes in a statement; this decides the quoting of text and whether Null, Empty and
// Boolean are allowed there.
enum class Place { InsertOrSet, UpdateKey, DeleteKey, Exists };

// The literal of a value by its run-time type, as each place of a statement writes it.
std::string Literal(const SqlFormatter& f, const Variant& v, Place place, std::string_view column) {
  switch (v.Type()) {
    // Text values in INSERT and SET go through f.Text; every comparison goes through f.String.
    case VT::String: return place == Place::InsertOrSet ? f.Text(v.Str()) : f.String(v.Str());
    case VT::Long: return f.Long(v.ToLong());
    case VT::Date: return f.Date(v.ToDate());
    case VT::Double: return f.Double(v.ToDouble());
    case VT::Boolean:
      // A Boolean key is refused only in UPDATE; DELETE and the existence check write it as 1 or
      // 0.
      if (place == Place::UpdateKey)
        Refuse("The key column " + std::string(column) + " cannot be compared with a Boolean value");
      return v.ToBool() ? "1" : "0";
    case VT::Empty:
    case VT::Null:
      // NULL is written only in INSERT and SET. As a key it is refused. ExistsStatement writes IS
      // NULL for a Null itself, so only Empty reaches this case from there.
      if (place == Place::InsertOrSet) return "NULL";
      Refuse("The key column " + std::string(column) + " has no value to compare with");
    case VT::Integer:
    case VT::Byte:
    case VT::Single:
    // These types are written with the variant's own text conversion.
    case VT::Currency: return v.ToString();
    default: Refuse("The value of column " + std::string(column) + " cannot be written into SQL text");
  }
}

// A text written into a number column must be a number by the platform's rules (13, or 6 beyond a Double's
// range): the engines read its literal apart, SQLite storing "1e999" as an infinity and PostgreSQL taking "inf".
void CheckNumberText(ColumnCheck& check, std::string_view column, const Variant& v) {
  // Only text values are checked, and only for columns typed Double, Integer, Id or Flag. The
  // converted number is discarded because the call is made only for its raising on text that is
  // not a number.
  if (!v.IsString()) return;
  const ColumnDef* c = check.Table().FindColumn(column);
  if (c &&
      (c->type == ColType::Double || c->type == ColType::Integer || c->type == ColType::Id || c->type == ColType::Flag))
    static_cast<void>(v.ToDouble());
}

}  // namespace

// Each call makes its own check, so the table is looked up again each time.
void CheckColumnName(std::string_view table, std::string_view column) { ColumnCheck{table}(column); }

void CheckColumnNames(std::string_view table, const com::Dictionary& record) { ColumnCheck{table}.Keys(record); }

// Forward-only and read-only. A maxRecords of zero or less leaves the recordset's own limit in
// place. The caller must close the recordset it gets back, with CloseRecordset.
com::ObjectPtr OpenReadOnly(const std::string& sql, const com::ObjectPtr& connection, int32_t maxRecords) {
  com::ObjectPtr o = com::CreateObject("ADODB.Recordset");
  auto rs = AsRecordset(o);
  if (maxRecords > 0) rs->SetMaxRecords(maxRecords);
  rs->Open(Variant(sql), Variant(connection), Variant(ado::adOpenForwardOnly), Variant(ado::adLockReadOnly));
  return o;
}

// An empty recordset is at both BOF and EOF, so it answers false.
bool AtRow(const com::ObjectPtr& o) {
  auto rs = AsRecordset(com::Deref(o).Self());
  return !rs->BOF() && !rs->EOF_();
}

// Collects the first field of every row as a long. The recordset is closed on the failure path
// too, and the failure is then rethrown unchanged.
std::vector<int32_t> HoldRows(const std::string& sql, const com::ObjectPtr& connection) {
  com::ObjectPtr o = OpenReadOnly(sql, connection);
  std::vector<int32_t> held;
  try {
    for (auto rs = AsRecordset(o); !rs->EOF_(); rs->MoveNext()) held.push_back(rs->FieldValue(0).ToLong());
  } catch (...) {
    CloseRecordset(o);
    throw;
  }
  CloseRecordset(o);
  return held;
}

com::ObjectPtr GetQuorConnection() {
  return Query::Run(
      "Lib_DataAccess", "GetQuorConnection",
      [](Query& q) {
        // The settings are read only on a thread's first call, or again while the cached string is
        // blank.
        if (t_settings.Empty()) t_settings = ReadConnectionSettings();
        auto c = AsConnection(q.Own(com::CreateObject("ADODB.Connection")));
        c->SetConnectionString(t_settings.m_sConnectionString);
        c->SetCommandTimeout(t_settings.m_lCommandTimeout);
        c->SetConnectionTimeout(t_settings.m_lConnectionTimeout);
        c->SetCursorLocation(t_settings.m_lCursorLocation);
        // Made once: a nested call of a class opens one of these on every call.
        static const Variant kBlank("");
        static const std::string kReadCommitted = "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";
        // The three blank arguments leave the connection string set above as what opens the
        // connection. Every new connection is then put at read committed.
        c->Open(kBlank, kBlank, kBlank);
        c->Execute(kReadCommitted);
        return q.TakeConnection();
      },
      Trap::UnlessPending);
}

void CloseConnection(com::ObjectPtr& io_oConnection) {
  Query::Run(
      "Lib_DataAccess", "CloseConnection",
      [&](Query& q) {
        // The caller's reference is dropped on failure as well, so the caller never keeps a
        // half-closed connection. A null pointer is simply reset.
        q.OnFailure([&] { io_oConnection.reset(); });
        if (io_oConnection) {
          auto c = AsConnection(io_oConnection);
          if (c->State() == ado::adStateOpen) c->Close();
        }
        io_oConnection.reset();
      },
      Trap::UnlessPending);
}

void CloseRecordset(com::ObjectPtr& io_oRecordset) {
  Query::Run(
      "Lib_DataAccess", "CloseRecordset",
      [&](Query& q) {
        q.OnFailure([&] { io_oRecordset.reset(); });
        auto rs = io_oRecordset ? AsRecordset(com::Deref(io_oRecordset).Self()) : nullptr;
        if (rs && rs->State() == ado::adStateOpen) {
          // A pending edit on the current row is cancelled before Close. A batch-optimistic
          // recordset cancels its whole batch (adAffectAll); the others cancel only the current
          // update.
          if (!rs->BOF() && !rs->EOF_() && rs->EditMode() != ado::adEditNone) {
            if (rs->LockType() == ado::adLockBatchOptimistic) rs->CancelBatch(Variant(ado::adAffectAll));
            else rs->CancelUpdate();
          }
          rs->Close();
        }
        io_oRecordset.reset();
      },
      Trap::UnlessPending);
}

// The three arrays are parallel and are indexed by the names' bounds. Every name is checked before
// any text is built. For example, names [Code, Active], values ["A1", Null] and flags [true,
// false] give "SELECT TOP 1 Code FROM T WHERE Code=<f.String(A1)> AND Active IS NULL".
std::string ExistsStatement(const std::string& table, const Variant& columnNames, const Variant& values,
                            const Variant& isString) {
  const com::SafeArray& names = columnNames.Arr();
  const com::SafeArray& vals = values.Arr();
  const com::SafeArray& flags = isString.Arr();
  // No names means no statement: the empty string is answered before the table is checked.
  if (names.Count() == 0) return {};
  ColumnCheck check(table);
  std::string spare;
  for (int32_t i = names.LBound(); i <= names.UBound(); ++i) check(NameOf(names.At(i), spare));
  SqlFormatter f = NewFormatter();
  std::string sql = "SELECT TOP 1 " + names.At(names.LBound()).ToString() + " FROM " + table + " WHERE";
  for (int32_t i = names.LBound(); i <= names.UBound(); ++i) {
    std::string column = names.At(i).ToString();
    const Variant& v = vals.At(i);
    sql += i == names.LBound() ? " " : " AND ";
    // Null becomes IS NULL whatever its flag says. A true flag compares the value's text as a
    // string, whatever its type.
    if (v.IsNull()) sql += column + " IS NULL";
    else if (flags.At(i).ToBool()) sql += column + "=" + f.String(v.ToString());
    else sql += column + "=" + Literal(f, v, Place::Exists, column);
  }
  return sql;
}

// All names are checked first, then each value against its column. The column list and the literal
// list follow the dictionary's order. For example, {Id: 5, Name: "x"} gives "INSERT T(Id,Name)
// VALUES (5,<f.Text(x)>)".
std::string InsertStatement(const std::string& table, const com::Dictionary& values) {
  const auto& entries = values.Entries();
  ColumnCheck check(table);
  check.Keys(values);
  SqlFormatter f = NewFormatter();
  std::string cols, lits, spare;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) {
      cols += ",";
      lits += ",";
    }
    const std::string_view column = NameOf(entries[i].key, spare);
    cols += column;
    CheckNumberText(check, column, entries[i].item);
    lits += Literal(f, entries[i].item, Place::InsertOrSet, column);
  }
  return "INSERT " + table + "(" + cols + ") VALUES (" + lits + ")";
}

std::string UpdateStatement(const std::string& table, const com::Dictionary& values, const com::Dictionary& keys) {
  ColumnCheck check(table);
  check.Keys(values);
  check.Keys(keys);
  // The names of both dictionaries are checked before the emptiness tests, so a bad name is
  // reported even when the other dictionary is empty.
  if (values.Count() == 0) Refuse("There is no column to update in " + table);
  if (keys.Count() == 0) Refuse("There is no key for the update of " + table);
  SqlFormatter f = NewFormatter();
  std::string sql = "UPDATE " + table + " SET ", spare;
  bool first = true;
  for (auto& e : values.Entries()) {
    const std::string_view column = NameOf(e.key, spare);
    if (!first) sql += ",";
    first = false;
    CheckNumberText(check, column, e.item);
    sql.append(column).append("=").append(Literal(f, e.item, Place::InsertOrSet, column));
  }
  sql += " WHERE ";
  first = true;
  for (auto& e : keys.Entries()) {
    const std::string_view column = NameOf(e.key, spare);
    if (!first) sql += " AND ";
    first = false;
    // In the key part Empty, Null and Boolean are refused, so the WHERE clause is always a plain
    // equality per key.
    sql.append(column).append("=").append(Literal(f, e.item, Place::UpdateKey, column));
  }
  return sql;
}

std::string DeleteStatement(const std::string& table, const com::Dictionary& keys) {
  CheckColumnNames(table, keys);
  if (keys.Count() == 0) Refuse("There is no key for the delete from " + table);
  SqlFormatter f = NewFormatter();
  std::string sql = "DELETE FROM " + table + " WHERE ";
  bool first = true;
  for (auto& e : keys.Entries()) {
    // The column text comes from the key's ToString, while the name check went through
    // CheckColumnNames.
    std::string column = e.key.ToString();
    if (!first) sql += " AND ";
    first = false;
    sql += column + "=" + Literal(f, e.item, Place::DeleteKey, column);
  }
  return sql;
}

namespace {

// Builds the query (inside the trap, so a refused column is reported like any failure) and tells whether it
// returns a row, on the caller's connection or on one of its own.
template <class Build>
bool Exists(const char* member, const Variant& connection, int32_t maxRecords, Build&& build) {
  return Query::Run(
      "Lib_DataAccess", member,
      [&](Query& q) {
        std::string sql = build();
        q.Use(connection);
        ado::Recordset& rs = q.Read(sql, maxRecords);
        // True when the query gives at least one row.
        return !rs.BOF() && !rs.EOF_();
      },
      Trap::UnlessPending);
}

}  // namespace

bool CheckIfExistsInTable(const std::string& i_sTableName, const Variant& i_aColumnNames,
                          const Variant& i_aColumnValues, const Variant& i_aIsString, const Variant& i_oCnnConnection) {
  // No row cap is passed because the statement already selects TOP 1.
  return Exists("CheckIfExistsInTable", i_oCnnConnection, 0,
                [&] { return ExistsStatement(i_sTableName, i_aColumnNames, i_aColumnValues, i_aIsString); });
}

bool CheckIfExistsWithSql(const std::string& i_sSql, const Variant& i_oCnnConnection) {
  // The caller's SQL may return many rows, so reading stops after one.
  return Exists("CheckIfExistsWithSql", i_oCnnConnection, 1, [&] { return i_sSql; });
}

namespace {

// Runs a statement built by build() on the caller's connection with the row procedures' votes.
template <class Build>
void RunRowStatement(const char* member, com::ObjectPtr& cn, Build&& build) {
  Query::Run(
      "Lib_DataAccess", member, Vote::Commit,
      [&](Query&) {
        std::string sql = build();
        // The statement runs through AsConnection, so an object that is not a connection raises
        // TypeMismatch inside the trap.
        AsConnection(cn)->Execute(sql);
      },
      Trap::UnlessPending);
}

const com::Dictionary& Records(const com::DictionaryPtr& d) { return com::Deref(d); }

}  // namespace

void InsertTable(const std::string& i_sTableName, const com::DictionaryPtr& i_oDicValues,
                 com::ObjectPtr& io_oCnnConnection) {
  RunRowStatement("InsertTable", io_oCnnConnection,
                  [&] { return InsertStatement(i_sTableName, Records(i_oDicValues)); });
}

void UpdateTable(const std::string& i_sTableName, const com::DictionaryPtr& i_oDicValues,
                 const com::DictionaryPtr& i_oDicKeys, com::ObjectPtr& io_oCnnConnection) {
  RunRowStatement("UpdateTable", io_oCnnConnection,
                  [&] { return UpdateStatement(i_sTableName, Records(i_oDicValues), Records(i_oDicKeys)); });
}

void DeleteTable(const std::string& i_sTableName, const com::DictionaryPtr& i_oDicKeys,
                 com::ObjectPtr& io_oCnnConnection) {
  RunRowStatement("DeleteTable", io_oCnnConnection, [&] { return DeleteStatement(i_sTableName, Records(i_oDicKeys)); });
}

}  // namespace Lib
