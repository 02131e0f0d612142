// Writing a recordset's pending rows back to their table, in one group: an insert, an update or a delete of
// one row, keyed by the table's key (or the engine's row identity) as the row was read, with parameters; an
// insert answers the new row.
#include <cmath>
#include <map>
#include <optional>

#include "MruCache.h"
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

namespace {

enum class WriteType { Insert, Update, Delete };

// What every row of one kind writes with (an insert, update or delete of the same fields): its table, the
// statement's text and how the row's values are bound. Built once per batch and kind, so that the rows of a
// batch share one text, which the engine keeps prepared.
struct WritePlan {
  WriteType type = WriteType::Update;
  std::string table;
  std::vector<size_t> set;  // the fields whose values are bound, in order
  std::vector<ColumnRule> rules;  // how the column of each field of set takes its value
  size_t foreignAt = 0;  // an insert's first field of set that is on no table of its own (refused there)
  std::vector<size_t> key;  // the fields that find the row (its original values), in the key's order
  std::vector<std::string> keyNames;
  bool keyless = false;  // no key to find the row by: refused once the row's values have passed
  std::vector<size_t> returning;  // fields filled from the returned row
  std::vector<Kind> returningKinds;
  std::string returningColumns;  // of an insert: the names of the returning columns
  std::string head;  // an insert's text; of an update or delete, the text before its key condition
  std::map<std::vector<bool>, std::string> texts;  // the whole text by which key values are NULL
};

// One row's statement: its text and values.
struct Write {
  const WritePlan* plan = nullptr;
  const std::string* sql = nullptr;
  std::vector<com::Variant> params;
};

// A plan outlives its batch for the recordsets that read the same field list (shared between the recordsets of
// one read shape) through the same session, until a schema change: the rest of what it is made of (the table's
// description, the engine's placeholders) is the session's. The entry holds the field list, so that it is
// neither changed in place nor its address taken by another.
struct KeptPlan {
  std::shared_ptr<const std::vector<FieldInfo>> columns;
  std::vector<Kind> kinds;
  uint64_t schemaGeneration = 0;
  std::shared_ptr<WritePlan> plan;
};
constexpr size_t kKeptPlans = 16;

// The statements of one batch.
class Writer {
 public:
  Writer(const Recordset::Impl& d, Session& s) : d_(d), s_(s) {}
  // The statement that writes one pending row; nullopt when nothing changed.
  std::optional<Write> Build(const Row& row);

 private:
  using PlanKey = std::pair<WriteType, std::vector<size_t>>;
  WritePlan& PlanFor(PlanKey&& k);
  std::shared_ptr<WritePlan> MakePlan(const PlanKey& k) const;
  void FindKey(WritePlan& p) const;
  void BuildHead(WritePlan& p) const;
  const std::string& TextFor(WritePlan& p, const Row& row) const;

  const Recordset::Impl& d_;
  Session& s_;
  std::map<PlanKey, std::shared_ptr<WritePlan>> plans_;  // held for the batch, whatever the kept ones
};

std::optional<Write> Writer::Build(const Row& row) {
  PlanKey k;
  if (row.status == adRecNew) {
    k.first = WriteType::Insert;
    for (size_t c = 0; c < d_.columns.size(); ++c)
      if (!row.values[c].IsEmpty() && !d_.columns[c].baseColumn.empty()) k.second.push_back(c);
  } else if (row.status == adRecDeleted) {
    k.first = WriteType::Delete;
  } else {
    k.first = WriteType::Update;
    const std::vector<com::Variant>& original = row.Original();
    for (size_t c = 0; c < d_.columns.size(); ++c)
      if (!row.values[c].SameAs(original[c])) k.second.push_back(c);
    if (k.second.empty()) return std::nullopt;
  }
  WritePlan& p = PlanFor(std::move(k));
  Write w;
  w.plan = &p;
  w.params.reserve(p.set.size() + p.key.size());
  for (size_t i = 0; i < p.set.size(); ++i) {
    if (i == p.foreignAt) NoBaseTable();
    const size_t c = p.set[i];
    CheckStorable(row.values[c], d_.columns[c].name);
    w.params.push_back(StoredValue(row.values[c], p.rules[i], p.table, d_.columns[c].baseColumn, kSourceRecordset));
  }
  if (p.type == WriteType::Insert) {
    w.sql = &p.head;
    return w;
  }
  if (p.keyless) Fail(errors::Unspecified, "Insufficient key column information for updating or refreshing.");
  w.sql = &TextFor(p, row);
  for (size_t c : p.key) {
    const com::Variant& v = row.Original()[c];
    if (!v.IsNull() && !v.IsEmpty()) w.params.push_back(v);
  }
  return w;
}

WritePlan& Writer::PlanFor(PlanKey&& k) {
  auto found = plans_.find(k);
  if (found != plans_.end()) return *found->second;
  thread_local MruCache<KeptPlan> kept(kKeptPlans);
  auto columns = d_.columns.Hold();
  std::string id;
  if (columns) {
    const uint64_t serial = s_.Serial();
    const void* at = columns.get();
    id.append(reinterpret_cast<const char*>(&serial), sizeof serial);
    id.append(reinterpret_cast<const char*>(&at), sizeof at);
    id += static_cast<char>(k.first);
    id.append(reinterpret_cast<const char*>(k.second.data()), k.second.size() * sizeof(size_t));
  }
  std::shared_ptr<WritePlan> plan;
  const uint64_t generation = SchemaGeneration();
  if (const KeptPlan* e = columns ? kept.Find(id) : nullptr)
    if (e->columns == columns && e->kinds == d_.kinds && e->schemaGeneration == generation) plan = e->plan;
  if (!plan) {
    plan = MakePlan(k);
    // A table this session does not know yet is asked for again next time.
    if (columns && s_.Table(plan->table).exists)
      kept.Put(std::move(id), KeptPlan{columns, d_.kinds, generation, plan});
  }
  return *plans_.emplace(std::move(k), std::move(plan)).first->second;
}

std::shared_ptr<WritePlan> Writer::MakePlan(const PlanKey& k) const {
  auto made = std::make_shared<WritePlan>();
  WritePlan& p = *made;
  p.type = k.first;
  p.set = k.second;
  // An update writes to the table of the fields it changes, an insert and a delete to the recordset's one.
  p.table = TableOf(d_, p.type == WriteType::Update ? p.set : std::vector<size_t>{});
  p.foreignAt = p.set.size();
  for (size_t i = 0; i < p.set.size(); ++i) {
    const size_t c = p.set[i];
    if (p.type == WriteType::Insert && p.foreignAt == p.set.size() && !SameName(d_.columns[c].baseTable, p.table))
      p.foreignAt = i;
    p.rules.push_back(RuleFor(d_, s_, p.table, c));
  }
  if (p.type == WriteType::Insert) p.returningColumns = Returning(d_, p.table, p.returning);
  else FindKey(p);
  // A row identity that an update changes comes back with it.
  if (p.type == WriteType::Update && s_.engine() == Engine::PostgreSQL) {
    for (size_t c = 0; c < d_.columns.size(); ++c)
      if (d_.columns[c].baseColumn == "ctid" && SameName(d_.columns[c].baseTable, p.table)) p.returning.push_back(c);
  }
  for (size_t c : p.returning) p.returningKinds.push_back(d_.kinds[c]);
  BuildHead(p);
  return made;
}

// The table's key, else the engine's row identity, as fields of the recordset.
void Writer::FindKey(WritePlan& p) const {
  auto find = [&](const std::string& col) -> int {
    for (size_t c = 0; c < d_.columns.size(); ++c)
      if (SameName(d_.columns[c].baseTable, p.table) && SameName(d_.columns[c].baseColumn, col))
        return static_cast<int>(c);
    return -1;
  };
  p.keyNames = s_.Table(p.table).key;
  bool ok = !p.keyNames.empty();
  for (auto& k : p.keyNames)
    if (find(k) < 0) ok = false;
  if (!ok) {
    std::string rowid = s_.engine() == Engine::SQLite ? "rowid" : "ctid";
    if (find(rowid) < 0) {
      p.keyless = true;
      return;
    }
    p.keyNames = {rowid};
  }
  for (auto& k : p.keyNames) p.key.push_back(static_cast<size_t>(find(k)));
}

void Writer::BuildHead(WritePlan& p) const {
  if (p.type == WriteType::Delete) {
    p.head = "DELETE FROM " + QuoteName(p.table);
    return;
  }
  if (p.type == WriteType::Update) {
    p.head = "UPDATE " + QuoteName(p.table) + " SET ";
    for (size_t i = 0; i < p.set.size(); ++i) {
      if (i) p.head += ", ";
      p.head += QuoteName(d_.columns[p.set[i]].baseColumn);
      p.head += " = ";
      p.head += s_.Placeholder(static_cast<int>(i + 1));
    }
    return;
  }
  std::string cols, vals;
  for (size_t i = 0; i < p.set.size(); ++i) {
    if (i) {
      cols += ", ";
      vals += ", ";
    }
    cols += QuoteName(d_.columns[p.set[i]].baseColumn);
    vals += s_.Placeholder(static_cast<int>(i + 1));
  }
  p.head = "INSERT INTO " + QuoteName(p.table) +
           (p.set.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + vals + ")");
}

// The text of an update or delete for a row: its key condition tests the key values that are NULL with IS NULL.
const std::string& Writer::TextFor(WritePlan& p, const Row& row) const {
  std::vector<bool> nulls(p.key.size());
  for (size_t i = 0; i < p.key.size(); ++i) {
    const com::Variant& v = row.Original()[p.key[i]];
    nulls[i] = v.IsNull() || v.IsEmpty();
  }
  auto found = p.texts.find(nulls);
  if (found != p.texts.end()) return found->second;
  std::string sql = p.head + " WHERE ";
  int bound = static_cast<int>(p.set.size());
  for (size_t i = 0; i < p.key.size(); ++i) {
    if (i) sql += " AND ";
    sql += QuoteName(p.keyNames[i]) + (nulls[i] ? std::string(" IS NULL") : " = " + s_.Placeholder(++bound));
  }
  if (p.type == WriteType::Update)
    for (size_t i = 0; i < p.returning.size(); ++i) sql += " RETURNING ctid";
  return p.texts.emplace(std::move(nulls), std::move(sql)).first->second;
}

struct Written {
  RowPtr row;
  const WritePlan* plan = nullptr;  // null: nothing to write
  std::vector<com::Variant> returned;
};

Written Run(const Recordset::Impl& d, Session& s, const RowPtr& row, const Write& w) {
  const WritePlan& p = *w.plan;
  RunOptions ro;
  ro.timeoutSeconds = d.connection->CommandTimeout();
  Result r = p.type == WriteType::Insert
                 ? s.ExecuteInsert(p.table, *w.sql, p.returningColumns, w.params, ro, &p.returningKinds)
                 : s.ExecuteGenerated(*w.sql, w.params, ro, &p.returningKinds);
  Written out{row, &p, {}};
  int64_t affected = r.isQuery ? static_cast<int64_t>(r.rows.size()) : r.rowsAffected;
  if (p.type != WriteType::Insert) {
    if (affected == 0)
      Fail(errors::RowNotFound,
           "Row cannot be located for updating. Some values may have been changed since it was last read.");
    if (affected > 1)
      Fail(errors::Unspecified,
           "The key of the row matched " + std::to_string(affected) + " rows of the table; nothing was written.");
  }
  if (!r.rows.empty()) out.returned = std::move(r.rows.front());
  return out;
}

// Takes the written rows as the new originals (with the keys the database generated).
void Apply(Recordset::Impl& d, const std::vector<Written>& done) {
  static const std::vector<size_t> none;
  for (auto& w : done) {
    Row& row = *w.row;
    const std::vector<size_t>& returning = w.plan ? w.plan->returning : none;
    for (size_t i = 0; i < returning.size() && i < w.returned.size(); ++i) {
      size_t c = returning[i];
      com::Variant v = w.returned[i];
      // The database answers in its own types; the field keeps the recordset's.
      if (!v.IsNull()) {
        try {
          v = ConvertForField(v, d.kinds[c], d.columns[c].name);
        } catch (const com::Error&) {}
      }
      row.values[c] = v;
    }
    if (w.plan && w.plan->type == WriteType::Delete) {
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
  Writer writer(d, s);
  std::vector<Written> done;
  done.reserve(rows.size());
  s.BeginGroup(connection->CommandTimeout());
  try {
    for (auto& row : rows) {
      auto w = writer.Build(*row);
      done.push_back(w ? Run(d, s, row, *w) : Written{row, nullptr, {}});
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
