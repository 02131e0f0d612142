// Writing a recordset's pending rows back to their table, in one group: an insert, an update or a delete of
// one row, keyed by the table's key (or the engine's row identity) as the row was read, with parameters; an
// insert answers the new row.
#include <cmath>
#include <optional>

#include "RecordsetImpl.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado {
namespace detail {

using namespace recordset;

namespace {

[[noreturn]] void NoBaseTable() {
  Fail(errors::Unspecified, "Insufficient base table information for updating or refreshing.");
}

// The one table that the given columns (all when empty) are written to.
std::string TableOf(const Recordset::Impl& d, const std::vector<size_t>& cols) {
  std::string table;
  auto consider = [&](size_t c) {
    const FieldInfo& f = d.columns[c];
    if (f.baseTable.empty() || f.baseColumn.empty()) return;
    if (table.empty()) table = f.baseTable;
    else if (!SameName(table, f.baseTable)) NoBaseTable();
  };
  if (cols.empty()) {
    for (size_t c = 0; c < d.columns.size(); ++c) consider(c);
  } else {
    for (size_t c : cols) {
      if (d.columns[c].baseColumn.empty())
        Fail(errors::Unspecified,
             "Field " + d.columns[c].name + " is not a column of a table and cannot be written back.");
      consider(c);
    }
  }
  if (table.empty()) NoBaseTable();
  return table;
}

void KeyCondition(const Recordset::Impl& d, Session& s, const std::string& table, const Row& row, std::string& sql,
                  std::vector<com::Variant>& params) {
  const TableInfo& ti = s.Table(table);
  std::vector<std::string> key = ti.key;
  auto find = [&](const std::string& col) -> int {
    for (size_t c = 0; c < d.columns.size(); ++c)
      if (SameName(d.columns[c].baseTable, table) && SameName(d.columns[c].baseColumn, col)) return static_cast<int>(c);
    return -1;
  };
  bool ok = !key.empty();
  for (auto& k : key)
    if (find(k) < 0) ok = false;
  if (!ok) {
    std::string rowid = s.engine() == Engine::SQLite ? "rowid" : "ctid";
    if (find(rowid) < 0) Fail(errors::Unspecified, "Insufficient key column information for updating or refreshing.");
    key = {rowid};
  }
  sql += " WHERE ";
  for (size_t i = 0; i < key.size(); ++i) {
    if (i) sql += " AND ";
    const com::Variant& v = row.Original()[static_cast<size_t>(find(key[i]))];
    if (v.IsNull() || v.IsEmpty()) {
      sql += QuoteName(key[i]) + " IS NULL";
    } else {
      params.push_back(v);
      sql += QuoteName(key[i]) + " = " + s.Placeholder(static_cast<int>(params.size()));
    }
  }
}

// The columns of the table that an insert answers, as a list of names.
std::string Returning(const Recordset::Impl& d, const std::string& table, std::vector<size_t>& cols) {
  std::string r;
  for (size_t c = 0; c < d.columns.size(); ++c) {
    const FieldInfo& f = d.columns[c];
    if (f.baseColumn.empty() || !SameName(f.baseTable, table)) continue;
    if (!r.empty()) r += ", ";
    r += QuoteName(f.baseColumn);
    cols.push_back(c);
  }
  return r;
}

// How the table's column behind field c takes a value (by the table's description, which the session keeps).
ColumnRule RuleFor(const Recordset::Impl& d, Session& s, const std::string& table, size_t c) {
  const TableColumn* col = s.Table(table).Find(d.columns[c].baseColumn);
  return col ? RuleOf(*col) : ColumnRule{};
}

}  // namespace

void RefuseNotFinite(const std::string& field) {
  Fail(com::err::Overflow, "Overflow: the value for field " + field + " is not a finite number.");
}

void CheckStorable(const com::Variant& v, const std::string& field) {
  if (v.Type() == com::VT::Double || v.Type() == com::VT::Single) {
    if (!std::isfinite(v.ToDouble())) RefuseNotFinite(field);
  } else if (v.IsString() && v.Str().find('\0') != std::string::npos) {
    Fail(com::err::InvalidCall,
         "Invalid procedure call or argument: the text for field " + field + " holds a NUL character.");
  }
}

// The statement that writes one pending row; nullopt when nothing changed.
std::optional<Write> BuildWrite(const Recordset::Impl& d, Session& s, const Row& row, const Write* previous) {
  Write w;
  if (row.status == adRecNew) {
    w.type = Write::Type::Insert;
    for (size_t c = 0; c < d.columns.size(); ++c)
      if (!row.values[c].IsEmpty() && !d.columns[c].baseColumn.empty()) w.set.push_back(c);
    // The rows of a batch mostly fill the same columns: the same statement.
    if (previous && previous->type == Write::Type::Insert && previous->set == w.set) {
      w.rules = previous->rules;
      for (size_t i = 0; i < w.set.size(); ++i) {
        const size_t c = w.set[i];
        CheckStorable(row.values[c], d.columns[c].name);
        w.params.push_back(
            StoredValue(row.values[c], w.rules[i], previous->table, d.columns[c].baseColumn, kSourceRecordset));
      }
      w.sql = previous->sql;
      w.table = previous->table;
      w.returningColumns = previous->returningColumns;
      w.returning = previous->returning;
      return w;
    }
    std::string table = TableOf(d, {});
    std::string cols, vals;
    for (size_t c : w.set) {
      if (!SameName(d.columns[c].baseTable, table)) NoBaseTable();
      if (!cols.empty()) {
        cols += ", ";
        vals += ", ";
      }
      cols += QuoteName(d.columns[c].baseColumn);
      CheckStorable(row.values[c], d.columns[c].name);
      w.rules.push_back(RuleFor(d, s, table, c));
      w.params.push_back(StoredValue(row.values[c], w.rules.back(), table, d.columns[c].baseColumn, kSourceRecordset));
      vals += s.Placeholder(static_cast<int>(w.params.size()));
    }
    w.sql = "INSERT INTO " + QuoteName(table) +
            (w.set.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + vals + ")");
    w.table = table;
    w.returningColumns = Returning(d, table, w.returning);
    return w;
  }
  if (row.status == adRecDeleted) {
    w.type = Write::Type::Delete;
    std::string table = TableOf(d, {});
    w.sql = "DELETE FROM " + QuoteName(table);
    KeyCondition(d, s, table, row, w.sql, w.params);
    w.checkOne = true;
    return w;
  }
  std::vector<size_t> changed;
  for (size_t c = 0; c < d.columns.size(); ++c)
    if (!row.values[c].SameAs(row.Original()[c])) changed.push_back(c);
  if (changed.empty()) return std::nullopt;
  w.type = Write::Type::Update;
  std::string table = TableOf(d, changed);
  w.sql = "UPDATE " + QuoteName(table) + " SET ";
  for (size_t i = 0; i < changed.size(); ++i) {
    if (i) w.sql += ", ";
    const size_t c = changed[i];
    CheckStorable(row.values[c], d.columns[c].name);
    w.params.push_back(
        StoredValue(row.values[c], RuleFor(d, s, table, c), table, d.columns[c].baseColumn, kSourceRecordset));
    w.sql += QuoteName(d.columns[changed[i]].baseColumn) + " = " + s.Placeholder(static_cast<int>(w.params.size()));
  }
  KeyCondition(d, s, table, row, w.sql, w.params);
  // A row identity that an update changes comes back with it.
  if (s.engine() == Engine::PostgreSQL) {
    for (size_t c = 0; c < d.columns.size(); ++c) {
      if (d.columns[c].baseColumn == "ctid" && SameName(d.columns[c].baseTable, table)) {
        w.sql += " RETURNING ctid";
        w.returning.push_back(c);
      }
    }
  }
  w.checkOne = true;
  return w;
}

namespace {

struct Written {
  RowPtr row;
  Write::Type type;
  std::vector<size_t> returning;
  std::vector<com::Variant> returned;
};

Written Run(const Recordset::Impl& d, Session& s, const RowPtr& row, const Write& w) {
  RunOptions ro;
  ro.timeoutSeconds = d.connection->CommandTimeout();
  std::vector<Kind> kinds;
  for (size_t c : w.returning) kinds.push_back(d.kinds[c]);
  Result r = w.type == Write::Type::Insert ? s.ExecuteInsert(w.table, w.sql, w.returningColumns, w.params, ro, &kinds)
                                          : s.ExecuteGenerated(w.sql, w.params, ro, &kinds);
  Written out{row, w.type, w.returning, {}};
  int64_t affected = r.isQuery ? static_cast<int64_t>(r.rows.size()) : r.rowsAffected;
  if (w.checkOne) {
    if (affected == 0)
      Fail(errors::RowNotFound,
           "Row cannot be located for updating. Some values may have been changed since it was last read.");
    if (affected > 1)
      Fail(errors::Unspecified,
           "The key of the row matched " + std::to_string(affected) + " rows of the table; nothing was written.");
  }
  if (!r.rows.empty()) out.returned = r.rows.front();
  return out;
}

// Takes the written rows as the new originals (with the keys the database generated).
void Apply(Recordset::Impl& d, const std::vector<Written>& done) {
  for (auto& w : done) {
    Row& row = *w.row;
    for (size_t i = 0; i < w.returning.size() && i < w.returned.size(); ++i) {
      size_t c = w.returning[i];
      com::Variant v = w.returned[i];
      // The database answers in its own types; the field keeps the recordset's.
      if (!v.IsNull()) {
        try {
          v = ConvertForField(v, d.kinds[c], d.columns[c].name);
        } catch (const com::Error&) {}
      }
      row.values[c] = v;
    }
    if (w.type == Write::Type::Delete) {
      row.gone = true;
    } else {
      for (auto& v : row.values)
        if (v.IsEmpty()) v = com::Variant::Null();
      row.original.clear();
      row.status = adRecUnmodified;
    }
  }
}

}  // namespace

// Writes rows in one group: all of them or none.
void WriteRows(Recordset::Impl& d, const std::vector<RowPtr>& rows) {
  auto connection = RequireConnection(d);
  Session& s = connection->Session();
  std::vector<Written> done;
  std::optional<Write> lastInsert;
  s.BeginGroup(connection->CommandTimeout());
  try {
    for (auto& row : rows) {
      auto w = BuildWrite(d, s, *row, lastInsert ? &*lastInsert : nullptr);
      if (!w) {
        done.push_back(Written{row, Write::Type::Update, {}, {}});
        continue;
      }
      done.push_back(Run(d, s, row, *w));
      if (w->type == Write::Type::Insert) lastInsert = std::move(w);
    }
  } catch (...) {
    s.RollbackGroup();
    throw;
  }
  s.CommitGroup();
  Apply(d, done);
}

}  // namespace detail
}  // namespace ado
