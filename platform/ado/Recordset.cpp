#include "ado/Recordset.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include "CallerContext.h"
#include "ColumnValue.h"
#include "RecordsetImpl.h"
#include "SqlDate.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "com/Text.h"

namespace ado {

using detail::Kind;

namespace {

const char* const kClosedText = "Operation is not allowed when the object is closed.";
const char* const kOpenText = "Operation is not allowed when the object is open.";
const char* const kNoCurrentText =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.";
const char* const kReadOnlyText =
    "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
    "locktype.";
const char* const kBackwardText = "Rowset does not support fetching backward.";
const char* const kContextText = "Operation is not allowed in this context.";
const char* const kBadArgText =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
const char* const kNotFoundText =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
const char* const kNoConnectionText =
    "The connection cannot be used to perform this operation. It is either closed or invalid in this context.";
const char* const kHiddenPrefix = "__ZQK";

[[noreturn]] void Fail(int32_t number, const std::string& text) { com::Raise(number, kSourceRecordset, text); }

using com::Upper;
bool SameName(const std::string& a, const std::string& b) { return com::SameTextIgnoringCase(a, b); }

bool Given(const com::Variant& v) { return !v.IsMissing() && !v.IsEmpty(); }
int32_t LongArg(const com::Variant& v, int32_t fallback) { return Given(v) ? v.ToLong() : fallback; }

const bool g_registered = [] {
  com::RegisterFactory("ADODB.Recordset", [] { return com::ObjectPtr(Recordset::New()); });
  return true;
}();

// A value assigned to a field takes the field's type. What no column stores as given (a number that is not
// finite, a text with NUL) is refused with its own number, whatever the field.
com::Variant ConvertForField(const com::Variant& v, Kind kind, const std::string& field) {
  if (v.IsNull() || v.IsEmpty() || v.IsMissing()) return com::Variant::Null();
  detail::CheckStorable(v, field);
  try {
    return detail::ConvertToKind(v, kind);
  } catch (const com::Error& e) {
    // Text beyond a Double's range ("1e999").
    if (kind == Kind::Double && e.Number() == com::err::Overflow) detail::RefuseNotFinite(field);
    Fail(errors::MultipleStep,
         "Multiple-step operation generated errors. Check each status value. (The value does not fit field " + field +
             ": " + e.Description() + ")");
  }
  return v;
}

}  // namespace

// ---- state ---------------------------------------------------------------------------------------------

void Recordset::Impl::Reset() {
  open = false;
  rows.clear();
  view.clear();
  pos = -1;
  editMode = adEditNone;
  editBackup.clear();
  filter = com::Variant(int32_t{0});
  criteria.reset();
  pendingFilter = false;
  columns.clear();
  kinds.clear();
  visible = 0;
  ++generation;
}

bool Recordset::Impl::Live(size_t i) const {
  const Row& r = *rows[view[i]];
  if (r.gone) return false;
  return pendingFilter || r.status != adRecDeleted;
}

RowPtr Recordset::Impl::Current() const {
  if (pos < 0 || pos >= static_cast<int64_t>(view.size())) return nullptr;
  if (!Live(static_cast<size_t>(pos))) return nullptr;
  return rows[view[static_cast<size_t>(pos)]];
}

void Recordset::Impl::RebuildView() {
  view.clear();
  deadInView = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = *rows[i];
    if (r.gone) continue;
    if (pendingFilter) {
      if (r.status == adRecUnmodified) continue;
    } else if (r.status == adRecDeleted) {
      continue;
    }
    if (criteria && !criteria->Matches(r.values)) continue;
    view.push_back(i);
  }
}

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
  std::vector<FieldInfo> hidden;
  std::vector<Kind> hiddenKinds;
  d.columns.reserve(r.columns.size());
  d.kinds.reserve(r.columns.size());
  for (size_t i = 0; i < r.columns.size(); ++i) {
    ColumnMeta& m = r.columns[i];
    FieldInfo f;
    // The result's own names, upper-cased in place: a column costs no copy of its names.
    f.name = std::move(m.name);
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
    f.baseTable = std::move(m.baseTable);
    f.baseColumn = std::move(m.baseColumn);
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
      d.columns.push_back(std::move(f));
      d.kinds.push_back(kind);
    }
  }
  d.visible = static_cast<int32_t>(d.columns.size());
  for (size_t i = 0; i < hidden.size(); ++i) {
    d.columns.push_back(std::move(hidden[i]));
    d.kinds.push_back(hiddenKinds[i]);
  }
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

// ---- construction and properties -------------------------------------------------------------------------

namespace {

void CheckOpen(const Recordset::Impl& d) {
  if (!d.open) Fail(errors::ObjectClosed, kClosedText);
}
void CheckClosed(const Recordset::Impl& d) {
  if (d.open) Fail(errors::ObjectOpen, kOpenText);
}
void CheckUpdatable(const Recordset::Impl& d) {
  CheckOpen(d);
  if (!d.Updatable()) Fail(errors::NotSupported, kReadOnlyText);
}
bool ForwardOnly(const Recordset::Impl& d) { return d.cursorType == adOpenForwardOnly; }
size_t DeletedInView(const Recordset::Impl& d) { return d.deadInView; }
bool AnyLive(const Recordset::Impl& d) { return d.view.size() > d.deadInView; }

}  // namespace

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;
std::shared_ptr<Recordset> Recordset::New() { return std::make_shared<Recordset>(); }

com::Variant Recordset::ActiveConnection() const {
  if (!impl_->connection) return com::Variant::Nothing();
  return com::Variant(std::static_pointer_cast<com::Object>(impl_->connection));
}

void Recordset::SetActiveConnection(const com::Variant& v) {
  Impl& d = *impl_;
  if (v.IsNothing() || v.IsEmpty() || v.IsNull() || v.IsMissing()) {
    // Only a client cursor keeps its rows without the connection.
    if (d.open && d.cursorLocation != adUseClient) Fail(errors::IllegalOperation, kContextText);
    d.connection.reset();
    return;
  }
  std::shared_ptr<Connection> c;
  if (v.IsObject()) {
    c = std::dynamic_pointer_cast<Connection>(v.Obj());
    if (!c) Fail(errors::InvalidArgument, kBadArgText);
    if (d.open && !c->IsOpen()) Fail(errors::ConnectionInvalid, kNoConnectionText);
  } else {
    c = Connection::New();
    c->Open(com::Variant(v.ToString()));
  }
  d.connection = std::move(c);
}

int32_t Recordset::CursorType() const { return impl_->cursorType; }
void Recordset::SetCursorType(int32_t v) {
  CheckClosed(*impl_);
  if (v < adOpenUnspecified || v > adOpenStatic) Fail(errors::InvalidArgument, kBadArgText);
  impl_->cursorType = v == adOpenUnspecified ? adOpenForwardOnly : v;
}
int32_t Recordset::LockType() const { return impl_->lockType; }
void Recordset::SetLockType(int32_t v) {
  CheckClosed(*impl_);
  if (v != adLockUnspecified && (v < adLockReadOnly || v > adLockBatchOptimistic))
    Fail(errors::InvalidArgument, kBadArgText);
  impl_->lockType = v == adLockUnspecified ? adLockReadOnly : v;
}
int32_t Recordset::CursorLocation() const { return impl_->cursorLocation; }
void Recordset::SetCursorLocation(int32_t v) {
  CheckClosed(*impl_);
  if (v != adUseServer && v != adUseClient && v != adUseNone) Fail(errors::InvalidArgument, kBadArgText);
  impl_->cursorLocation = v == adUseNone ? adUseServer : v;
  impl_->cursorLocationSet = true;
}
int32_t Recordset::MaxRecords() const { return impl_->maxRecords; }
void Recordset::SetMaxRecords(int32_t v) {
  CheckClosed(*impl_);
  if (v < 0) Fail(errors::InvalidArgument, kBadArgText);
  impl_->maxRecords = v;
}
int32_t Recordset::State() const { return impl_->open ? adStateOpen : adStateClosed; }

bool Recordset::BOF() const {
  CheckOpen(*impl_);
  return impl_->pos < 0 || !AnyLive(*impl_);
}
bool Recordset::EOF_() const {
  CheckOpen(*impl_);
  return impl_->pos >= static_cast<int64_t>(impl_->view.size()) || !AnyLive(*impl_);
}

int32_t Recordset::RecordCount() const {
  const Impl& d = *impl_;
  CheckOpen(d);
  if (ForwardOnly(d) && d.cursorLocation != adUseClient) return -1;
  return static_cast<int32_t>(d.view.size() - DeletedInView(d));
}

int32_t Recordset::EditMode() const {
  CheckOpen(*impl_);
  if (impl_->editMode == adEditNone) {
    RowPtr r = impl_->pos >= 0 && impl_->pos < static_cast<int64_t>(impl_->view.size())
                   ? impl_->rows[impl_->view[static_cast<size_t>(impl_->pos)]]
                   : nullptr;
    if (r && r->status == adRecDeleted && !r->gone) return adEditDelete;
  }
  return impl_->editMode;
}

int32_t Recordset::Status() const {
  CheckOpen(*impl_);
  RowPtr r = impl_->pos >= 0 && impl_->pos < static_cast<int64_t>(impl_->view.size())
                 ? impl_->rows[impl_->view[static_cast<size_t>(impl_->pos)]]
                 : nullptr;
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  return r->status == adRecUnmodified ? adRecUnmodified : r->status;
}

com::Variant Recordset::Filter() const { return impl_->filter; }

namespace {
void FinishEdit(Recordset& rs) {
  if (rs.impl().editMode != adEditNone) rs.Update();
}
int LookupColumn(const Recordset& rs, const std::string& name) { return rs.FieldIndex(com::Variant(name)); }
}  // namespace

void Recordset::SetFilter(const com::Variant& criteria) {
  Impl& d = *impl_;
  CheckOpen(d);
  FinishEdit(*this);
  if (criteria.IsString() && !criteria.Str().empty()) {
    auto c = detail::Criteria::Parse(
        criteria.Str(), [&](const std::string& n) { return LookupColumn(*this, n); }, d.kinds);
    d.criteria = std::move(c);
    d.pendingFilter = false;
    d.filter = criteria;
  } else if (criteria.IsString() || criteria.IsEmpty() || criteria.IsNull() || criteria.IsMissing()) {
    d.criteria.reset();
    d.pendingFilter = false;
    d.filter = com::Variant(int32_t{adFilterNone});
  } else {
    int32_t f = criteria.ToLong();
    if (f != adFilterNone && f != adFilterPendingRecords && f != adFilterAffectedRecords &&
        f != adFilterFetchedRecords && f != adFilterConflictingRecords)
      Fail(errors::InvalidArgument, kBadArgText);
    d.criteria.reset();
    d.pendingFilter = f == adFilterPendingRecords;
    d.filter = com::Variant(f);
  }
  d.RebuildView();
  d.pos = 0;
  while (d.pos < static_cast<int64_t>(d.view.size()) && !d.Live(static_cast<size_t>(d.pos))) ++d.pos;
}

com::Variant Recordset::Bookmark() const {
  CheckOpen(*impl_);
  RowPtr r = impl_->Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  return com::Variant(static_cast<double>(r->id));
}

namespace {
int64_t PositionOf(const Recordset::Impl& d, const com::Variant& bookmark) {
  double id = bookmark.ToDouble();
  for (size_t i = 0; i < d.view.size(); ++i)
    if (static_cast<double>(d.rows[d.view[i]]->id) == id && d.Live(i)) return static_cast<int64_t>(i);
  Fail(errors::InvalidArgument, kBadArgText);
}
}  // namespace

void Recordset::SetBookmark(const com::Variant& bookmark) {
  CheckOpen(*impl_);
  FinishEdit(*this);
  impl_->pos = PositionOf(*impl_, bookmark);
}

int32_t Recordset::AbsolutePosition() const {
  CheckOpen(*impl_);
  const Impl& d = *impl_;
  if (d.pos < 0 || !AnyLive(d)) return -2;  // adPosBOF
  if (d.pos >= static_cast<int64_t>(d.view.size())) return -3;  // adPosEOF
  int32_t n = 0;
  for (int64_t i = 0; i <= d.pos; ++i)
    if (d.Live(static_cast<size_t>(i))) ++n;
  return n;
}

void Recordset::SetAbsolutePosition(int32_t position) {
  Impl& d = *impl_;
  CheckOpen(d);
  FinishEdit(*this);
  if (position < 1) Fail(errors::InvalidArgument, kBadArgText);
  int32_t n = 0;
  for (size_t i = 0; i < d.view.size(); ++i) {
    if (d.Live(i) && ++n == position) {
      d.pos = static_cast<int64_t>(i);
      return;
    }
  }
  Fail(errors::InvalidArgument, kBadArgText);
}

std::string Recordset::Source() const { return impl_->source; }

std::shared_ptr<ado::Fields> Recordset::Fields() {
  return std::make_shared<ado::Fields>(std::static_pointer_cast<Recordset>(shared_from_this()));
}

std::shared_ptr<ado::Field> Recordset::Fields(const com::Variant& index) { return Fields()->Item(index); }

com::Variant Recordset::Collect(const com::Variant& index) const { return FieldValue(FieldIndex(index)); }
void Recordset::SetCollect(const com::Variant& index, const com::Variant& value) {
  SetFieldValue(FieldIndex(index), value);
}

// ---- fields ----------------------------------------------------------------------------------------------

int32_t Recordset::FieldCount() const { return impl_->visible; }

const FieldInfo& Recordset::FieldAt(int32_t index) const {
  if (index < 0 || index >= impl_->visible) Fail(errors::ItemNotFound, kNotFoundText);
  return impl_->columns[static_cast<size_t>(index)];
}

int32_t Recordset::FieldIndex(const com::Variant& index) const {
  const Impl& d = *impl_;
  if (index.IsString()) {
    // The names are upper case already: compared in place, without a copy of the name asked for, and the
    // name as the components write it (upper case) found without comparing letter by letter.
    const std::string& name = index.Str();
    for (int32_t i = 0; i < d.visible; ++i)
      if (d.columns[static_cast<size_t>(i)].name == name) return i;
    for (int32_t i = 0; i < d.visible; ++i) {
      const std::string& column = d.columns[static_cast<size_t>(i)].name;
      if (column.size() == name.size() && com::SameTextIgnoringCase(column, name)) return i;
    }
    Fail(errors::ItemNotFound, kNotFoundText);
  }
  if (index.IsMissing() || index.IsEmpty() || index.IsNull() || index.IsObject())
    Fail(errors::ItemNotFound, kNotFoundText);
  double n = index.ToDouble();
  if (n < 0 || n >= d.visible || n != static_cast<double>(static_cast<int32_t>(n)))
    Fail(errors::ItemNotFound, kNotFoundText);
  return static_cast<int32_t>(n);
}

com::Variant Recordset::FieldValue(int32_t index) const {
  CheckOpen(*impl_);
  RowPtr r = impl_->Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  const com::Variant& v = r->values[static_cast<size_t>(index)];
  return v.IsEmpty() ? com::Variant::Null() : v;
}

std::shared_ptr<const std::vector<com::Variant>> Recordset::CurrentValues() const {
  CheckOpen(*impl_);
  RowPtr r = impl_->Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  return std::shared_ptr<const std::vector<com::Variant>>(r, &r->values);
}

com::Variant Recordset::FieldOriginalValue(int32_t index) const {
  CheckOpen(*impl_);
  RowPtr r = impl_->Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  const com::Variant& v = r->Original()[static_cast<size_t>(index)];
  return v.IsEmpty() ? com::Variant::Null() : v;
}

void Recordset::SetFieldValue(int32_t index, const com::Variant& v) {
  Impl& d = *impl_;
  CheckUpdatable(d);
  RowPtr r = d.Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  const FieldInfo& f = d.columns[static_cast<size_t>(index)];
  bool inMemory = d.source.empty();
  if (!inMemory && (f.attributes & adFldUpdatable) == 0)
    Fail(errors::MultipleStep, "Multiple-step operation generated errors. Check each status value. (Field " + f.name +
                                   " is not a column of a table and cannot be changed.)");
  com::Variant value = ConvertForField(v, d.kinds[static_cast<size_t>(index)], f.name);
  if (d.editMode == adEditNone) {
    d.editBackup = r->values;
    d.editMode = adEditInProgress;
  }
  r->KeepOriginal();
  r->values[static_cast<size_t>(index)] = std::move(value);
}

void Recordset::AppendField(const std::string& name, int32_t type, int32_t definedSize, int32_t attributes) {
  Impl& d = *impl_;
  if (d.open) Fail(errors::IllegalOperation, kContextText);
  if (name.empty()) Fail(errors::InvalidArgument, kBadArgText);
  std::string up = Upper(name);
  for (auto& c : d.columns)
    if (c.name == up) Fail(errors::InvalidArgument, kBadArgText);
  FieldInfo f;
  f.name = up;
  f.type = type;
  f.definedSize = definedSize;
  f.attributes = (attributes < 0 ? 0 : attributes) | adFldUpdatable;
  d.columns.insert(d.columns.begin() + d.visible, f);
  d.kinds.insert(d.kinds.begin() + d.visible, detail::KindOfAdoType(type));
  ++d.visible;
  ++d.generation;
}

uint64_t Recordset::Generation() const { return impl_->generation; }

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
  detail::Statement& st = withKeys;
  if (writable) {
    const detail::TableRef& tr = st.tables.front();
    const detail::TableInfo& ti = s.Table(tr.name);
    if (ti.exists) {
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
        keyColumns.push_back(s.engine() == detail::Engine::SQLite ? "rowid" : "ctid");
        hidden.emplace_back(keyColumns.back(), std::string(kHiddenPrefix) + "0");
      } else {
        keyColumns = ti.key;
        for (size_t i = 0; i < ti.key.size(); ++i)
          if (!all && !selected.count(Upper(ti.key[i])))
            hidden.emplace_back(ti.key[i], std::string(kHiddenPrefix) + std::to_string(i));
      }
      detail::AddHiddenColumns(st, hidden);
    }
  }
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

// ---- moving ----------------------------------------------------------------------------------------------

namespace {
void SkipForward(Recordset::Impl& d) {
  while (d.pos < static_cast<int64_t>(d.view.size()) && !d.Live(static_cast<size_t>(d.pos))) ++d.pos;
}
void SkipBackward(Recordset::Impl& d) {
  while (d.pos >= 0 && !d.Live(static_cast<size_t>(d.pos))) --d.pos;
}
}  // namespace

void Recordset::MoveFirst() {
  Impl& d = *impl_;
  CheckOpen(d);
  FinishEdit(*this);
  d.pos = 0;
  SkipForward(d);
}

void Recordset::MoveNext() {
  Impl& d = *impl_;
  CheckOpen(d);
  FinishEdit(*this);
  if (EOF_()) Fail(errors::NoCurrentRecord, kNoCurrentText);
  ++d.pos;
  SkipForward(d);
}

void Recordset::MovePrevious() {
  Impl& d = *impl_;
  CheckOpen(d);
  if (ForwardOnly(d)) Fail(errors::CantFetchBackwards, kBackwardText);
  FinishEdit(*this);
  if (BOF()) Fail(errors::NoCurrentRecord, kNoCurrentText);
  --d.pos;
  SkipBackward(d);
}

void Recordset::MoveLast() {
  Impl& d = *impl_;
  CheckOpen(d);
  if (ForwardOnly(d)) Fail(errors::CantFetchBackwards, kBackwardText);
  FinishEdit(*this);
  d.pos = static_cast<int64_t>(d.view.size()) - 1;
  SkipBackward(d);
  if (d.pos < 0) d.pos = static_cast<int64_t>(d.view.size());
}

void Recordset::Move(int32_t numRecords, const com::Variant& start) {
  Impl& d = *impl_;
  CheckOpen(d);
  if (numRecords < 0 && ForwardOnly(d)) Fail(errors::CantFetchBackwards, kBackwardText);
  FinishEdit(*this);
  if (Given(start)) {
    if (start.Type() == com::VT::Double) d.pos = PositionOf(d, start);
    else if (start.ToLong() == adBookmarkFirst) d.pos = 0;
    else if (start.ToLong() == adBookmarkLast) d.pos = static_cast<int64_t>(d.view.size()) - 1;
  } else if (numRecords != 0 && !d.Current()) {
    Fail(errors::NoCurrentRecord, kNoCurrentText);
  }
  int32_t steps = numRecords < 0 ? -numRecords : numRecords;
  for (int32_t i = 0; i < steps; ++i) {
    if (numRecords > 0) {
      ++d.pos;
      SkipForward(d);
      if (d.pos >= static_cast<int64_t>(d.view.size())) break;
    } else {
      --d.pos;
      SkipBackward(d);
      if (d.pos < 0) break;
    }
  }
}

// ---- writing rows back -----------------------------------------------------------------------------------

namespace {

std::shared_ptr<Connection> RequireConnection(const Recordset::Impl& d) {
  if (!d.connection || !d.connection->IsOpen()) Fail(errors::ConnectionInvalid, kNoConnectionText);
  return d.connection;
}

struct Written {
  RowPtr row;
  detail::Write::Type type;
  std::vector<size_t> returning;
  std::vector<com::Variant> returned;
};

Written Run(const Recordset::Impl& d, detail::Session& s, const RowPtr& row, const detail::Write& w) {
  detail::RunOptions ro;
  ro.timeoutSeconds = d.connection->CommandTimeout();
  std::vector<Kind> kinds;
  for (size_t c : w.returning) kinds.push_back(d.kinds[c]);
  detail::Result r = w.type == detail::Write::Type::Insert
                         ? s.ExecuteInsert(w.table, w.sql, w.returningColumns, w.params, ro, &kinds)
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
    if (w.type == detail::Write::Type::Delete) {
      row.gone = true;
    } else {
      for (auto& v : row.values)
        if (v.IsEmpty()) v = com::Variant::Null();
      row.original.clear();
      row.status = adRecUnmodified;
    }
  }
}

// Writes rows in one group: all of them or none.
void WriteRows(Recordset::Impl& d, const std::vector<RowPtr>& rows) {
  auto connection = RequireConnection(d);
  detail::Session& s = connection->Session();
  std::vector<Written> done;
  std::optional<detail::Write> lastInsert;
  s.BeginGroup(connection->CommandTimeout());
  try {
    for (auto& row : rows) {
      auto w = detail::BuildWrite(d, s, *row, lastInsert ? &*lastInsert : nullptr);
      if (!w) {
        done.push_back(Written{row, detail::Write::Type::Update, {}, {}});
        continue;
      }
      done.push_back(Run(d, s, row, *w));
      if (w->type == detail::Write::Type::Insert) lastInsert = std::move(w);
    }
  } catch (...) {
    s.RollbackGroup();
    throw;
  }
  s.CommitGroup();
  Apply(d, done);
}

}  // namespace

void Recordset::AddNew(const com::Variant& fieldList, const com::Variant& values) {
  Impl& d = *impl_;
  CheckUpdatable(d);
  FinishEdit(*this);
  auto row = std::make_shared<Row>();
  row->values.assign(d.columns.size(), com::Variant());
  row->original.assign(d.columns.size(), com::Variant::Null());
  row->status = adRecNew;
  row->id = d.nextRowId++;
  d.rows.push_back(row);
  d.view.push_back(d.rows.size() - 1);
  d.posBeforeAdd = d.pos;
  d.pos = static_cast<int64_t>(d.view.size()) - 1;
  d.editMode = adEditAdd;
  d.editBackup.clear();
  if (Given(fieldList)) Update(fieldList, values);
}

void Recordset::Update(const com::Variant& fieldList, const com::Variant& values) {
  Impl& d = *impl_;
  CheckUpdatable(d);
  if (Given(fieldList)) {
    if (fieldList.IsArray()) {
      if (!values.IsArray()) Fail(errors::InvalidArgument, kBadArgText);
      const com::SafeArray& f = fieldList.Arr();
      const com::SafeArray& v = values.Arr();
      if (f.Size() != v.Size()) Fail(errors::InvalidArgument, kBadArgText);
      for (size_t i = 0; i < f.Size(); ++i) SetFieldValue(FieldIndex(f.Data()[i]), v.Data()[i]);
    } else {
      SetFieldValue(FieldIndex(fieldList), values);
    }
  }
  if (d.editMode == adEditNone) return;
  RowPtr row = d.Current();
  if (!row) Fail(errors::NoCurrentRecord, kNoCurrentText);
  if (d.Batch()) {
    if (row->status == adRecUnmodified) row->status = adRecModified;
    d.editMode = adEditNone;
    d.editBackup.clear();
    return;
  }
  if (d.editMode == adEditAdd) row->status = adRecNew;
  else if (row->status == adRecUnmodified) row->status = adRecModified;
  try {
    WriteRows(d, {row});
  } catch (...) {
    // The edit stays pending, so that the caller can correct it or cancel it.
    if (row->status == adRecModified && d.editMode == adEditInProgress) row->status = adRecUnmodified;
    throw;
  }
  d.editMode = adEditNone;
  d.editBackup.clear();
}

void Recordset::CancelUpdate() {
  Impl& d = *impl_;
  CheckOpen(d);
  if (d.editMode == adEditAdd) {
    // The added row is the last of the rows and of the view.
    if (!d.rows.empty() && d.rows.back()->status == adRecNew && !d.view.empty() && d.view.back() == d.rows.size() - 1) {
      d.rows.pop_back();
      d.view.pop_back();
    }
    d.pos = d.posBeforeAdd < 0 ? 0 : d.posBeforeAdd;
    if (d.pos > static_cast<int64_t>(d.view.size())) d.pos = static_cast<int64_t>(d.view.size());
  } else if (d.editMode == adEditInProgress) {
    if (RowPtr row = d.Current()) row->values = d.editBackup;
  }
  d.editMode = adEditNone;
  d.editBackup.clear();
}

void Recordset::Delete(const com::Variant& affectRecords) {
  Impl& d = *impl_;
  CheckUpdatable(d);
  int32_t affect = LongArg(affectRecords, adAffectCurrent);
  if (affect != adAffectCurrent) Fail(errors::NotSupported, "Only the current record can be deleted.");
  if (d.editMode == adEditAdd) {
    CancelUpdate();
    return;
  }
  if (d.editMode == adEditInProgress) CancelUpdate();
  RowPtr row = d.Current();
  if (!row) Fail(errors::NoCurrentRecord, kNoCurrentText);
  if (d.Batch()) {
    if (row->status == adRecNew) {
      row->gone = true;
    } else {
      if (row->status == adRecModified) row->values = row->Original();
      row->status = adRecDeleted;
    }
    if (!d.pendingFilter || row->gone) ++d.deadInView;
    return;
  }
  int32_t before = row->status;
  row->status = adRecDeleted;
  try {
    WriteRows(d, {row});
  } catch (...) {
    row->status = before;
    throw;
  }
  ++d.deadInView;
}

void Recordset::UpdateBatch(const com::Variant& affectRecords) {
  Impl& d = *impl_;
  CheckUpdatable(d);
  FinishEdit(*this);
  int32_t affect = LongArg(affectRecords, adAffectAll);
  std::vector<RowPtr> pending;
  if (affect == adAffectCurrent) {
    RowPtr r = d.pos >= 0 && d.pos < static_cast<int64_t>(d.view.size()) ? d.rows[d.view[static_cast<size_t>(d.pos)]]
                                                                         : nullptr;
    if (r && !r->gone && r->status != adRecUnmodified) pending.push_back(r);
  } else {
    for (auto& r : d.rows)
      if (!r->gone && r->status != adRecUnmodified) pending.push_back(r);
  }
  if (pending.empty()) return;
  WriteRows(d, pending);
  if (d.pendingFilter) {
    d.RebuildView();
    d.pos = 0;
  }
}

void Recordset::CancelBatch(const com::Variant& affectRecords) {
  Impl& d = *impl_;
  CheckOpen(d);
  int32_t affect = LongArg(affectRecords, adAffectAll);
  if (d.editMode != adEditNone) CancelUpdate();
  auto undo = [](Row& r) {
    if (r.status == adRecNew) r.gone = true;
    else if (r.status != adRecUnmodified) r.values = r.Original();
    r.status = adRecUnmodified;
  };
  if (affect == adAffectCurrent) {
    if (d.pos >= 0 && d.pos < static_cast<int64_t>(d.view.size())) {
      size_t i = static_cast<size_t>(d.pos);
      bool wasLive = d.Live(i);
      undo(*d.rows[d.view[i]]);
      bool live = d.Live(i);
      if (wasLive && !live) ++d.deadInView;
      if (!wasLive && live) --d.deadInView;
    }
    return;
  }
  uint64_t currentId = 0;
  if (RowPtr r = d.Current()) currentId = r->id;
  for (auto& r : d.rows)
    if (!r->gone) undo(*r);
  d.rows.erase(std::remove_if(d.rows.begin(), d.rows.end(), [](const RowPtr& r) { return r->gone; }), d.rows.end());
  d.RebuildView();
  d.pos = 0;
  for (size_t i = 0; i < d.view.size(); ++i)
    if (d.rows[d.view[i]]->id == currentId) d.pos = static_cast<int64_t>(i);
}

// ---- finding and reading ---------------------------------------------------------------------------------

void Recordset::Find(const std::string& criteria, const com::Variant& skipRecords, const com::Variant& searchDirection,
                     const com::Variant& start) {
  Impl& d = *impl_;
  CheckOpen(d);
  FinishEdit(*this);
  auto c = detail::Criteria::Parse(
      criteria, [&](const std::string& n) { return LookupColumn(*this, n); }, d.kinds);
  if (!c->SingleClause()) Fail(errors::InvalidArgument, kBadArgText);
  int32_t skip = LongArg(skipRecords, 0);
  int32_t dir = LongArg(searchDirection, adSearchForward);
  if (dir != adSearchForward && dir != adSearchBackward) Fail(errors::InvalidArgument, kBadArgText);
  if (dir == adSearchBackward && ForwardOnly(d)) Fail(errors::CantFetchBackwards, kBackwardText);
  int64_t from;
  if (Given(start)) {
    if (start.Type() == com::VT::Double) from = PositionOf(d, start);
    else if (start.ToLong() == adBookmarkFirst) from = 0;
    else if (start.ToLong() == adBookmarkLast) from = static_cast<int64_t>(d.view.size()) - 1;
    else from = d.pos;
  } else {
    from = d.pos;
  }
  if (!Given(start) || start.ToLong() == adBookmarkCurrent) {
    if (from < 0 || from >= static_cast<int64_t>(d.view.size())) Fail(errors::NoCurrentRecord, kNoCurrentText);
  }
  int64_t n = static_cast<int64_t>(d.view.size());
  if (dir == adSearchForward) {
    for (int64_t i = from + skip; i < n; ++i) {
      if (i >= 0 && d.Live(static_cast<size_t>(i)) && c->Matches(d.rows[d.view[static_cast<size_t>(i)]]->values)) {
        d.pos = i;
        return;
      }
    }
    d.pos = n;
  } else {
    for (int64_t i = from - skip; i >= 0; --i) {
      if (i < n && d.Live(static_cast<size_t>(i)) && c->Matches(d.rows[d.view[static_cast<size_t>(i)]]->values)) {
        d.pos = i;
        return;
      }
    }
    d.pos = -1;
  }
}

com::Variant Recordset::GetRows(const com::Variant& rows, const com::Variant& start, const com::Variant& fields) {
  Impl& d = *impl_;
  CheckOpen(d);
  FinishEdit(*this);
  if (Given(start)) {
    if (start.Type() == com::VT::Double) d.pos = PositionOf(d, start);
    else if (start.ToLong() == adBookmarkFirst) d.pos = 0;
    else if (start.ToLong() == adBookmarkLast) d.pos = static_cast<int64_t>(d.view.size()) - 1;
    SkipForward(d);
  }
  if (!d.Current()) Fail(errors::NoCurrentRecord, kNoCurrentText);
  std::vector<int32_t> cols;
  if (!Given(fields)) {
    for (int32_t i = 0; i < d.visible; ++i) cols.push_back(i);
  } else if (fields.IsArray()) {
    for (auto& f : fields.Arr().Data()) cols.push_back(FieldIndex(f));
  } else {
    cols.push_back(FieldIndex(fields));
  }
  int32_t want = LongArg(rows, adGetRowsRest);
  if (want < -1) Fail(errors::InvalidArgument, kBadArgText);
  std::vector<RowPtr> taken;
  while (d.pos < static_cast<int64_t>(d.view.size()) && (want < 0 || static_cast<int32_t>(taken.size()) < want)) {
    taken.push_back(d.rows[d.view[static_cast<size_t>(d.pos)]]);
    ++d.pos;
    SkipForward(d);
  }
  com::SafeArray a = com::SafeArray::Matrix(static_cast<int32_t>(cols.size()), static_cast<int32_t>(taken.size()));
  for (size_t r = 0; r < taken.size(); ++r) {
    for (size_t f = 0; f < cols.size(); ++f) {
      const com::Variant& v = taken[r]->values[static_cast<size_t>(cols[f])];
      a.At(static_cast<int32_t>(f), static_cast<int32_t>(r)) = v.IsEmpty() ? com::Variant::Null() : v;
    }
  }
  return com::Variant(std::move(a));
}

void Recordset::Save(const com::Variant& destination, const com::Variant& persistFormat) {
  Impl& d = *impl_;
  CheckOpen(d);
  if (!Given(destination) || !destination.IsString() || destination.Str().empty())
    Fail(errors::InvalidArgument, kBadArgText);
  if (LongArg(persistFormat, adPersistXML) != adPersistXML)
    Fail(errors::NotSupported, "Recordsets are saved in the XML format (adPersistXML) only.");
  FinishEdit(*this);
  detail::SaveXml(d, destination.Str());
}

// ---- call by name ----------------------------------------------------------------------------------------

const com::DispatchTable* Recordset::Dispatch() const {
  using R = Recordset;
  static const com::DispatchTable t = com::DispatchBuilder<R>()
                                          .Get("ActiveConnection", &R::ActiveConnection)
                                          .Put("ActiveConnection", &R::SetActiveConnection)
                                          .Get("CursorType", &R::CursorType)
                                          .Put("CursorType", &R::SetCursorType)
                                          .Get("LockType", &R::LockType)
                                          .Put("LockType", &R::SetLockType)
                                          .Get("CursorLocation", &R::CursorLocation)
                                          .Put("CursorLocation", &R::SetCursorLocation)
                                          .Get("MaxRecords", &R::MaxRecords)
                                          .Put("MaxRecords", &R::SetMaxRecords)
                                          .Get("State", &R::State)
                                          .Get("BOF", &R::BOF)
                                          .Get("EOF", &R::EOF_)
                                          .Get("RecordCount", &R::RecordCount)
                                          .Get("EditMode", &R::EditMode)
                                          .Get("Status", &R::Status)
                                          .Get("Filter", &R::Filter)
                                          .Put("Filter", &R::SetFilter)
                                          .Get("Bookmark", &R::Bookmark)
                                          .Put("Bookmark", &R::SetBookmark)
                                          .Get("AbsolutePosition", &R::AbsolutePosition)
                                          .Put("AbsolutePosition", &R::SetAbsolutePosition)
                                          .Get("Source", &R::Source)
                                          .Raw("Fields", com::DispKind::PropertyGet,
                                               [](R& rs, std::span<com::Variant> a) -> com::Variant {
                                                 if (a.size() > 1) com::Raise(com::err::WrongArgCount);
                                                 if (a.empty() || a[0].IsMissing()) return com::Variant(rs.Fields());
                                                 return com::Variant(rs.Fields(a[0]));
                                               })
                                          .Get("Collect", &R::Collect)
                                          .Put("Collect", &R::SetCollect)
                                          .Method("Open", &R::Open)
                                          .Method("Close", &R::Close)
                                          .Method("MoveFirst", &R::MoveFirst)
                                          .Method("MoveNext", &R::MoveNext)
                                          .Method("MovePrevious", &R::MovePrevious)
                                          .Method("MoveLast", &R::MoveLast)
                                          .Method("Move", &R::Move)
                                          .Method("AddNew", &R::AddNew)
                                          .Method("Update", &R::Update)
                                          .Method("CancelUpdate", &R::CancelUpdate)
                                          .Method("Delete", &R::Delete)
                                          .Method("UpdateBatch", &R::UpdateBatch)
                                          .Method("CancelBatch", &R::CancelBatch)
                                          .Method("Find", &R::Find)
                                          .Method("GetRows", &R::GetRows)
                                          .Method("Save", &R::Save)
                                          .Method("Requery", &R::Requery)
                                          .Build();
  return &t;
}

com::Variant Recordset::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  return detail::InvokeInCallerContext(*Dispatch(), *this, name, kind, args);
}

}  // namespace ado
