// ADODB.Recordset: its state, properties and fields, and its members by name. Opening lives in
// RecordsetOpen.cpp, moving and finding in RecordsetNavigation.cpp, editing in RecordsetEdit.cpp, writing rows
// back in RecordsetWriteBack.cpp, the XML format in RecordsetXml.cpp.
#include "ado/Recordset.h"

#include "CallerContext.h"
#include "ColumnValue.h"
#include "RecordsetImpl.h"
#include "ado/Field.h"
#include "ado/Fields.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/Text.h"

namespace ado {

using detail::Kind;
using namespace detail::recordset;

namespace detail::recordset {

// Raises through com::Raise with the recordset's source. Being [[noreturn]], callers need no
// statement after a call to it.
[[noreturn]] void Fail(int32_t number, const std::string& text) { com::Raise(number, kSourceRecordset, text); }

bool SameName(const std::string& a, const std::string& b) { return com::SameTextIgnoringCase(a, b); }

// Null, Empty and Missing all become Null without any check. Any other value passes CheckStorable
// and is then converted to the column's kind. A failed conversion is reported as MultipleStep with
// the converter's description appended, except a Double overflow, which goes to RefuseNotFinite.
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

// CheckUpdatable calls CheckOpen first, so a closed recordset reports ObjectClosed rather than
// NotSupported.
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

// Commits a pending edit through Update before an operation that needs settled rows (AddNew,
// UpdateBatch, Save). A failing Update propagates, and the caller's operation does not run.
void FinishEdit(Recordset& rs) {
  if (rs.impl().editMode != adEditNone) rs.Update();
}
// A failed lookup raises ItemNotFound, as FieldIndex does.
int LookupColumn(const Recordset& rs, const std::string& name) { return rs.FieldIndex(com::Variant(name)); }

// Returns the connection only while it is set and open. Otherwise it raises ConnectionInvalid.
std::shared_ptr<Connection> RequireConnection(const Recordset::Impl& d) {
  if (!d.connection || !d.connection->IsOpen()) Fail(errors::ConnectionInvalid, kNoConnectionText);
  return d.connection;
}

}  // namespace detail::recordset

namespace {

using com::Upper;

// Runs at static initialisation, so "ADODB.Recordset" can be created by name. Each creation makes
// a new Recordset through New().
const bool g_registered = [] {
  com::RegisterFactory("ADODB.Recordset", [] { return com::ObjectPtr(Recordset::New()); });
  return true;
}();

}  // namespace

// ---- state ---------------------------------------------------------------------------------------------

void Recordset::Impl::Reset() {
  // Returns the object to its closed, column-less state: the filter becomes 0 and the criteria are
  // dropped. Generation is bumped so that anything compared against Generation() sees the change.
  open = false;
  rows.clear();
  view.clear();
  pos = -1;
  editMode = adEditNone;
  editBackup.clear();
  filter = com::Variant(int32_t{0});
  criteria.reset();
  pendingFilter = false;
  columns = {};
  kinds.clear();
  visible = 0;
  ++generation;
}

// i is a position in the view, not in rows. A gone row is never live. A deleted row counts as live
// only while pendingFilter is set, because that view shows pending changes, deletions included.
bool Recordset::Impl::Live(size_t i) const {
  const Row& r = *rows[view[i]];
  if (r.gone) return false;
  return pendingFilter || r.status != adRecDeleted;
}

RowPtr Recordset::Impl::Current() const {
  if (!CurrentRow()) return nullptr;
  return rows[view[static_cast<size_t>(pos)]];
}

// Returns null when pos is before the first entry (-1), at or past the end of the view, or on a
// row that Live refuses.
const Row* Recordset::Impl::CurrentRow() const {
  if (pos < 0 || pos >= static_cast<int64_t>(view.size())) return nullptr;
  if (!Live(static_cast<size_t>(pos))) return nullptr;
  return rows[view[static_cast<size_t>(pos)]].get();
}

// Rebuilds the view as indexes into rows. For example, rows with statuses [Unmodified, Modified,
// Deleted] give view [0, 1] normally and [1, 2] under pendingFilter. deadInView restarts at zero
// because the rebuilt view holds only live entries.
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

// ---- construction and properties -------------------------------------------------------------------------

Recordset::Recordset() : impl_(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;
std::shared_ptr<Recordset> Recordset::New() { return std::make_shared<Recordset>(); }

// Returns Nothing when no connection is attached, not Empty.
com::Variant Recordset::ActiveConnection() const {
  if (!impl_->connection) return com::Variant::Nothing();
  return com::Variant(std::static_pointer_cast<com::Object>(impl_->connection));
}

void Recordset::SetActiveConnection(const com::Variant& v) {
  Impl& d = *impl_;
  // Any of the four "no value" forms detaches the connection.
  if (v.IsNothing() || v.IsEmpty() || v.IsNull() || v.IsMissing()) {
    // Only a client cursor keeps its rows without the connection.
    if (d.open && d.cursorLocation != adUseClient) Fail(errors::IllegalOperation, kContextText);
    d.connection.reset();
    return;
  }
  std::shared_ptr<Connection> c;
  // An object must be a Connection. While the recordset is open, that connection must be open too.
  if (v.IsObject()) {
    c = std::dynamic_pointer_cast<Connection>(v.Obj());
    if (!c) Fail(errors::InvalidArgument, kBadArgText);
    if (d.open && !c->IsOpen()) Fail(errors::ConnectionInvalid, kNoConnectionText);
  } else {
    // Any other value is taken as a connection string and opens a new Connection. If Open fails,
    // the exception leaves the previous connection attached.
    c = Connection::New();
    c->Open(com::Variant(v.ToString()));
  }
  d.connection = std::move(c);
}

int32_t Recordset::CursorType() const { return impl_->cursorType; }
// Settable only while closed. adOpenUnspecified is accepted but stored as forward-only, so
// CursorType never reads back as unspecified.
void Recordset::SetCursorType(int32_t v) {
  CheckClosed(*impl_);
  if (v < adOpenUnspecified || v > adOpenStatic) Fail(errors::InvalidArgument, kBadArgText);
  impl_->cursorType = v == adOpenUnspecified ? adOpenForwardOnly : v;
}
int32_t Recordset::LockType() const { return impl_->lockType; }
// As with the cursor type, the unspecified value is stored as read-only.
void Recordset::SetLockType(int32_t v) {
  CheckClosed(*impl_);
  if (v != adLockUnspecified && (v < adLockReadOnly || v > adLockBatchOptimistic))
    Fail(errors::InvalidArgument, kBadArgText);
  impl_->lockType = v == adLockUnspecified ? adLockReadOnly : v;
}
int32_t Recordset::CursorLocation() const { return impl_->cursorLocation; }
// adUseNone is stored as adUseServer. cursorLocationSet records that the caller chose a location
// explicitly.
void Recordset::SetCursorLocation(int32_t v) {
  CheckClosed(*impl_);
  if (v != adUseServer && v != adUseClient && v != adUseNone) Fail(errors::InvalidArgument, kBadArgText);
  impl_->cursorLocation = v == adUseNone ? adUseServer : v;
  impl_->cursorLocationSet = true;
}
int32_t Recordset::MaxRecords() const { return impl_->maxRecords; }
// 0 is accepted; only a negative count is refused.
void Recordset::SetMaxRecords(int32_t v) {
  CheckClosed(*impl_);
  if (v < 0) Fail(errors::InvalidArgument, kBadArgText);
  impl_->maxRecords = v;
}
int32_t Recordset::State() const { return impl_->open ? adStateOpen : adStateClosed; }

// BOF and EOF are both true when no live row remains, as with an empty recordset or one whose rows
// are all deleted.
bool Recordset::BOF() const {
  CheckOpen(*impl_);
  return impl_->pos < 0 || !AnyLive(*impl_);
}
bool Recordset::EOF_() const {
  CheckOpen(*impl_);
  return impl_->pos >= static_cast<int64_t>(impl_->view.size()) || !AnyLive(*impl_);
}

// A forward-only server cursor cannot count its rows, so it reports -1. Otherwise the count is the
// view's size less DeletedInView. For example, a view of 5 entries with 2 counted as deleted gives
// 3.
int32_t Recordset::RecordCount() const {
  const Impl& d = *impl_;
  CheckOpen(d);
  if (ForwardOnly(d) && d.cursorLocation != adUseClient) return -1;
  return static_cast<int32_t>(d.view.size() - DeletedInView(d));
}

// Reads the view directly rather than through CurrentRow, which hides deleted rows. A current row
// marked deleted but not gone therefore reports adEditDelete, although editMode itself stays
// adEditNone.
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

// Like EditMode, this also reaches a deleted current row. It fails only when pos is outside the
// view.
int32_t Recordset::Status() const {
  CheckOpen(*impl_);
  RowPtr r = impl_->pos >= 0 && impl_->pos < static_cast<int64_t>(impl_->view.size())
                 ? impl_->rows[impl_->view[static_cast<size_t>(impl_->pos)]]
                 : nullptr;
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  return r->status == adRecUnmodified ? adRecUnmodified : r->status;
}

com::Variant Recordset::Filter() const { return impl_->filter; }

std::string Recordset::Source() const { return impl_->source; }

// Each call builds a new collection that holds a shared pointer to this recordset.
// shared_from_this requires the recordset to be owned by a shared_ptr, as New() makes it.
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

// Only the first visible columns can be reached. Any columns stored after them stay hidden from
// callers.
const FieldInfo& Recordset::FieldAt(int32_t index) const {
  if (index < 0 || index >= impl_->visible) Fail(errors::ItemNotFound, kNotFoundText);
  return impl_->columns[static_cast<size_t>(index)];
}

// A string is always taken as a name, so "2" is looked up as a column named 2, not as position 2.
// A number must be a whole value in [0, visible).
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
      // The length is compared first, so names of different lengths skip the letter-by-letter
      // comparison.
      if (column.size() == name.size() && com::SameTextIgnoringCase(column, name)) return i;
    }
    Fail(errors::ItemNotFound, kNotFoundText);
  }
  if (index.IsMissing() || index.IsEmpty() || index.IsNull() || index.IsObject())
    Fail(errors::ItemNotFound, kNotFoundText);
  double n = index.ToDouble();
  // The cast check refuses fractions. For example, 2.5 casts to 2 and differs from itself, while
  // 2.0 passes.
  if (n < 0 || n >= d.visible || n != static_cast<double>(static_cast<int32_t>(n)))
    Fail(errors::ItemNotFound, kNotFoundText);
  return static_cast<int32_t>(n);
}

// The index is not checked here; callers pass the result of FieldIndex. An Empty value is returned
// as Null.
com::Variant Recordset::FieldValue(int32_t index) const {
  CheckOpen(*impl_);
  const Row* r = impl_->CurrentRow();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  const com::Variant& v = r->values[static_cast<size_t>(index)];
  return v.IsEmpty() ? com::Variant::Null() : v;
}

// The aliasing shared_ptr owns the row, so the values stay valid even if the row leaves rows
// afterwards, as CancelBatch's erase or Reset does.
std::shared_ptr<const std::vector<com::Variant>> Recordset::CurrentValues() const {
  CheckOpen(*impl_);
  RowPtr r = impl_->Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  return std::shared_ptr<const std::vector<com::Variant>>(r, &r->values);
}

// Original() gives the values from before the row's changes. A row made by AddNew has all-Null
// originals.
com::Variant Recordset::FieldOriginalValue(int32_t index) const {
  CheckOpen(*impl_);
  const Row* r = impl_->CurrentRow();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  const com::Variant& v = r->Original()[static_cast<size_t>(index)];
  return v.IsEmpty() ? com::Variant::Null() : v;
}

// Allowed only while closed. The name is stored upper case, so a duplicate differing only in case
// is refused. Negative attributes count as 0, and adFldUpdatable is always added. The field is
// inserted at position visible, ahead of any hidden columns, and kinds is kept in step with
// columns.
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
  std::vector<FieldInfo>& columns = d.columns.Edit();
  columns.insert(columns.begin() + d.visible, f);
  d.kinds.insert(d.kinds.begin() + d.visible, detail::KindOfAdoType(type));
  ++d.visible;
  ++d.generation;
}

uint64_t Recordset::Generation() const { return impl_->generation; }

// The destination must be a non-empty string, and only the XML format is accepted. A pending edit
// is committed first, so the saved file includes it.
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
  // Built once on first use and shared by every recordset.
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
                                                 // Fields takes at most one argument. With none, or a
                                                 // missing one, it returns the collection; otherwise
                                                 // it returns the field that argument names.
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

// Every call by name goes through InvokeInCallerContext with the shared table.
com::Variant Recordset::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  return detail::InvokeInCallerContext(*Dispatch(), *this, name, kind, args);
}

}  // namespace ado
