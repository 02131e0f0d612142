// Opening a recordset: its statement run (with the table's key added where the rows may be written back) and
// the result taken in as fields and rows; closing it and running its statement again.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "MruCache.h"
#include "RecordsetImpl.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado {

using detail::Kind;
using namespace detail::recordset;

namespace {

using com::Upper;

const char* const kHiddenPrefix = "__ZQK";

// Adds to st, a read of one table, the table's key columns it does not select, as hidden columns; keyTable and
// keyColumns: the table and its key (or the engine's row identity), left empty for a table that is not there.
void AddKeyColumnsOf(const detail::TableInfo& ti, detail::Statement& st, std::string& keyTable,
                     std::vector<std::string>& keyColumns, detail::HiddenColumnsPlace* place) {
  const detail::TableRef& tr = st.tables.front();
  keyTable = ti.name;
  bool all = false;
  std::set<std::string> selected;
  for (auto& it : st.items) {
    if (it.star && (it.qualifier.empty() || SameName(it.qualifier, tr.alias.empty() ? tr.name : tr.alias) ||
                    SameName(it.qualifier, tr.name)))
      all = true;
    if (!it.column.empty() && it.aggregate == detail::Aggregate::None && !it.dateArithmetic)
      selected.insert(Upper(it.column));
  }
  std::vector<std::pair<std::string, std::string>> hidden;
  if (ti.key.empty()) {
    keyColumns.push_back(st.engine == detail::Engine::SQLite ? "rowid" : "ctid");
    hidden.emplace_back(keyColumns.back(), std::string(kHiddenPrefix) + "0");
  } else {
    keyColumns = ti.key;
    for (size_t i = 0; i < ti.key.size(); ++i)
      if (!all && !selected.count(Upper(ti.key[i])))
        hidden.emplace_back(ti.key[i], std::string(kHiddenPrefix) + std::to_string(i));
  }
  detail::AddHiddenColumns(st, hidden, place);
}

// What the key added to a read of a shape, for the next text of the shape (a write-back recordset opens this way
// on every call): it depends on nothing but the statement's tokens, select list and tables, which the entry holds
// so that no other statement's take their place, and the table's name and key.
struct KeyedRead {
  detail::Shared<detail::Token> tokens;
  detail::Shared<detail::SelectItem> items;
  detail::Shared<detail::TableRef> tables;
  std::string table;
  std::vector<std::string> key;
  std::string keyTable;
  std::vector<std::string> keyColumns;
  detail::HiddenColumnsPlace place;
};
constexpr size_t kKeyedReads = 16;

void AddKeyColumns(detail::Session& s, detail::Statement& st, std::string& keyTable,
                   std::vector<std::string>& keyColumns) {
  const detail::TableInfo& ti = s.Table(st.tables.front().name);
  if (!ti.exists) return;
  thread_local detail::MruCache<KeyedRead> kept(kKeyedReads);
  const void* parts[] = {&st.tokens.get(), &st.items.get(), &st.tables.get()};
  std::string id(reinterpret_cast<const char*>(parts), sizeof parts);
  if (KeyedRead* k = kept.Find(id))
    if (k->table == ti.name && k->key == ti.key && detail::AddHiddenColumnsAgain(st, k->place)) {
      keyTable = k->keyTable;
      keyColumns = k->keyColumns;
      return;
    }
  KeyedRead made;
  made.tokens = st.tokens;
  made.items = st.items;
  made.tables = st.tables;
  AddKeyColumnsOf(ti, st, keyTable, keyColumns, &made.place);
  if (!made.place.inPlace) return;
  made.table = ti.name;
  made.key = ti.key;
  made.keyTable = keyTable;
  made.keyColumns = keyColumns;
  kept.Put(std::move(id), std::move(made));
}

}  // namespace

namespace detail {

Kind KindOfAdoType(int32_t type) {
  switch (type) {
    case adSmallInt:
    case adInteger:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adBigInt: return Kind::Long;
    case adSingle:
    case adDouble:
    case adCurrency:
    case adDecimal:
    case adNumeric: return Kind::Double;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: return Kind::Date;
    case adBoolean: return Kind::Boolean;
    case adVariant: return Kind::Unknown;
    default: return Kind::String;
  }
}

int32_t AdoTypeOf(Kind kind, int32_t definedSize) {
  switch (kind) {
    case Kind::Long: return adInteger;
    case Kind::Double: return adDouble;
    case Kind::Date: return adDBTimeStamp;
    case Kind::Boolean: return adBoolean;
    default: return definedSize > 0 ? adVarWChar : adLongVarWChar;
  }
}

namespace {
Kind KindOfValue(const com::Variant& v) {
  switch (v.Type()) {
    case com::VT::Integer:
    case com::VT::Long:
    case com::VT::Byte: return Kind::Long;
    case com::VT::Single:
    case com::VT::Double:
    case com::VT::Currency: return Kind::Double;
    case com::VT::Date: return Kind::Date;
    case com::VT::Boolean: return Kind::Boolean;
    case com::VT::String: return Kind::String;
    default: return Kind::Unknown;
  }
}
int32_t SizeOf(int32_t type, int32_t definedSize) {
  switch (type) {
    case adInteger: return 4;
    case adDouble: return 8;
    case adDBTimeStamp: return 16;
    case adBoolean: return 2;
    case adLongVarWChar: return 1073741823;
    default: return definedSize;
  }
}
}  // namespace

namespace {

// The fields of a result and their kinds, visible ones first.
struct FieldList {
  Shared<FieldInfo> columns;
  std::vector<Kind> kinds;
  int32_t visible = 0;
};

void MakeFields(Result& r, bool updatable, const std::string& keyTable, const std::vector<std::string>& keyColumns,
                FieldList& out) {
  // The result's own names are taken, upper-cased in place; those of a kept statement's shared list are copied.
  const bool own = !r.kept;
  const std::vector<ColumnMeta>& cols = r.Columns();
  std::vector<FieldInfo> hidden;
  std::vector<Kind> hiddenKinds;
  std::vector<FieldInfo>& columns = out.columns.Edit();
  columns.reserve(cols.size());
  out.kinds.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColumnMeta& m = cols[i];
    FieldInfo f;
    // Apart, not as one conditional: that would make a const copy, copied again instead of moved.
    if (own) {
      f.name = std::move(r.columns[i].name);
      f.baseTable = std::move(r.columns[i].baseTable);
      f.baseColumn = std::move(r.columns[i].baseColumn);
    } else {
      f.name = m.name;
      f.baseTable = m.baseTable;
      f.baseColumn = m.baseColumn;
    }
    for (char& c : f.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    Kind kind = m.kind;
    if (kind == Kind::Unknown) {
      for (auto& row : r.rows) {
        if (!row[i].IsNull()) {
          kind = KindOfValue(row[i]);
          break;
        }
      }
    }
    f.type = AdoTypeOf(kind, m.definedSize);
    f.definedSize = SizeOf(f.type, m.definedSize);
    if (f.name.rfind(kHiddenPrefix, 0) == 0) {
      // The alias numbers the key column it carries.
      size_t n = static_cast<size_t>(std::atoi(f.name.c_str() + 5));
      f.hidden = true;
      f.baseTable = keyTable;
      f.baseColumn = n < keyColumns.size() ? keyColumns[n] : std::string();
    }
    f.attributes = adFldIsNullable | adFldMayBeNull;
    if (updatable && !f.baseColumn.empty()) f.attributes |= adFldUpdatable;
    if (!keyTable.empty() && SameName(f.baseTable, keyTable)) {
      for (auto& k : keyColumns)
        if (SameName(k, f.baseColumn)) f.attributes |= adFldKeyColumn;
    }
    if (f.hidden) {
      hidden.push_back(std::move(f));
      hiddenKinds.push_back(kind);
    } else {
      columns.push_back(std::move(f));
      out.kinds.push_back(kind);
    }
  }
  out.visible = static_cast<int32_t>(columns.size());
  for (size_t i = 0; i < hidden.size(); ++i) {
    columns.push_back(std::move(hidden[i]));
    out.kinds.push_back(hiddenKinds[i]);
  }
}

// The fields of a kept statement's columns, made once per thread for each list and key: they depend on
// nothing else when every column's kind is known. A list the engine let go is never taken for another
// (its owner stays told apart while the entry holds it weakly).
struct KeptFields {
  std::weak_ptr<const std::vector<ColumnMeta>> columns;
  FieldList fields;
};
constexpr size_t kKeptFieldLists = 16;

const FieldList& FieldsOf(Result& r, bool updatable, const std::string& keyTable,
                          const std::vector<std::string>& keyColumns, FieldList& own) {
  const bool cacheable = r.kept && std::none_of(r.kept->begin(), r.kept->end(),
                                                [](const ColumnMeta& m) { return m.kind == Kind::Unknown; });
  if (!cacheable) {
    MakeFields(r, updatable, keyTable, keyColumns, own);
    return own;
  }
  // Keyed by the list's address; an entry whose list was let go (its address taken by another) is made again.
  thread_local MruCache<KeptFields> kept(kKeptFieldLists);
  const auto* at = r.kept.get();
  std::string key(reinterpret_cast<const char*>(&at), sizeof at);
  key += updatable ? '1' : '0';
  key += keyTable;
  for (auto& k : keyColumns) (key += '\0') += k;
  if (const KeptFields* k = kept.Find(key))
    if (!k->columns.owner_before(r.kept) && !r.kept.owner_before(k->columns) && !k->columns.expired())
      return k->fields;
  KeptFields made;
  made.columns = r.kept;
  MakeFields(r, updatable, keyTable, keyColumns, made.fields);
  return kept.Put(std::move(key), std::move(made)).fields;
}

}  // namespace

void Populate(Recordset& rs, std::shared_ptr<Connection> connection, Result&& r, const std::string& source,
              int32_t cursorType, int32_t lockType, int32_t cursorLocation, const std::string& keyTable,
              const std::vector<std::string>& keyColumns) {
  Recordset::Impl& d = rs.impl();
  d.Reset();
  d.connection = std::move(connection);
  d.source = source;
  d.cursorLocation = cursorLocation;
  // A client cursor is always static; a server cursor is at best a keyset.
  d.cursorType =
      cursorLocation == adUseClient ? adOpenStatic : (cursorType == adOpenDynamic ? adOpenKeyset : cursorType);
  d.lockType = cursorLocation == adUseClient && lockType == adLockPessimistic ? adLockOptimistic : lockType;
  const bool updatable = d.lockType != adLockReadOnly;
  FieldList own;
  const FieldList& fields = FieldsOf(r, updatable, keyTable, keyColumns, own);
  if (&fields == &own) {
    d.columns = std::move(own.columns);
    d.kinds = std::move(own.kinds);
  } else {
    d.columns = fields.columns;
    d.kinds = fields.kinds;
  }
  d.visible = fields.visible;
  d.rows.reserve(r.rows.size());
  for (auto& values : r.rows) {
    auto row = std::make_shared<Row>();
    row->values = std::move(values);
    row->id = d.nextRowId++;
    d.rows.push_back(std::move(row));
  }
  d.open = true;
  d.RebuildView();
  d.pos = 0;
}

}  // namespace detail

// ---- open and close --------------------------------------------------------------------------------------

void Recordset::Open(const com::Variant& source, const com::Variant& activeConnection, const com::Variant& cursorType,
                     const com::Variant& lockType, const com::Variant& options) {
  Impl& d = *impl_;
  CheckClosed(d);
  if (Given(cursorType)) SetCursorType(cursorType.ToLong());
  if (Given(lockType)) SetLockType(lockType.ToLong());
  int32_t opts = LongArg(options, adCmdUnspecified);
  if (Given(activeConnection) && !activeConnection.IsNull()) SetActiveConnection(activeConnection);
  if (!Given(source) || source.IsNull()) {
    // A recordset whose fields were defined in memory opens empty.
    if (d.columns.empty()) Fail(errors::InvalidArgument, kBadArgText);
    d.open = true;
    d.source.clear();
    d.cursorLocation = adUseClient;
    d.cursorType = adOpenStatic;
    d.rows.clear();
    d.RebuildView();
    d.pos = 0;
    return;
  }
  std::string src = source.ToString();
  bool file = opts != adCmdUnspecified && (opts & adCmdFile) != 0;
  if (!file && !d.connection) {
    std::error_code ec;
    file = std::filesystem::is_regular_file(src, ec);
  }
  if (file) {
    detail::LoadXml(d, src);
    return;
  }
  if (!d.connection || !d.connection->IsOpen()) Fail(errors::ConnectionInvalid, kNoConnectionText);
  std::string sql = src;
  if (opts != adCmdUnspecified && (opts & (adCmdTable | adCmdTableDirect)) != 0 && (opts & adCmdText) == 0) {
    bool name = !src.empty() && std::all_of(src.begin(), src.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
    if (!name) Fail(errors::InvalidArgument, kBadArgText);
    sql = "SELECT * FROM " + src;
  }
  int32_t location = d.cursorLocationSet ? d.cursorLocation : d.connection->CursorLocation();
  detail::Session& s = d.connection->Session();
  std::shared_ptr<const detail::Statement> translated = detail::TranslateCached(sql, s.engine());
  // Rows that may be written back carry their table's key, also when the statement did not select it.
  std::string keyTable;
  std::vector<std::string> keyColumns;
  const bool writable = d.lockType != adLockReadOnly && translated->type == detail::Statement::Type::Select &&
                        translated->singleTable;
  detail::Statement withKeys;  // a copy only where hidden key columns are added
  if (writable) withKeys = *translated;
  if (writable) AddKeyColumns(s, withKeys, keyTable, keyColumns);
  detail::RunOptions ro;
  ro.timeoutSeconds = d.connection->CommandTimeout();
  ro.maxRows = d.maxRecords;
  ro.baseNames = d.lockType != adLockReadOnly;
  detail::Result r = s.Execute(writable ? withKeys : *translated, ro);
  if (!r.isQuery) return;  // a command: it ran, and the recordset stays closed
  detail::Populate(*this, d.connection, std::move(r), src, d.cursorType, d.lockType, location, keyTable, keyColumns);
}

void Recordset::Close() {
  Impl& d = *impl_;
  CheckOpen(d);
  d.Reset();
}

void Recordset::Requery(const com::Variant&) {
  Impl& d = *impl_;
  CheckOpen(d);
  if (d.source.empty() || !d.connection) Fail(errors::IllegalOperation, kContextText);
  std::string src = d.source;
  int32_t cursor = d.cursorType, lock = d.lockType;
  d.Reset();
  Open(com::Variant(src), com::Variant::Missing(), com::Variant(cursor), com::Variant(lock));
}

}  // namespace ado
