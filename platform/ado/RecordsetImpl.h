#pragma once
// The state of a recordset, shared by its parts: opening, navigation, editing, the write-back, persistence.
#include <memory>
#include <string>
#include <vector>

#include "ColumnValue.h"
#include "Criteria.h"
#include "Dialect.h"
#include "Session.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"

namespace ado {

struct Row {
  std::vector<com::Variant> values;  // visible fields, then hidden ones
  std::vector<com::Variant> original;  // as read or last written; empty while the values are unchanged
  const std::vector<com::Variant>& Original() const { return original.empty() ? values : original; }
  void KeepOriginal() {
    if (original.empty()) original = values;
  }
  int32_t status = adRecUnmodified;  // adRecNew / adRecModified / adRecDeleted while pending
  uint64_t id = 0;  // the bookmark
  bool gone = false;  // deleted from the database already
};
using RowPtr = std::shared_ptr<Row>;

struct Recordset::Impl {
  std::shared_ptr<Connection> connection;
  int32_t cursorType = adOpenForwardOnly;
  int32_t lockType = adLockReadOnly;
  int32_t cursorLocation = adUseServer;
  bool cursorLocationSet = false;
  int32_t maxRecords = 0;
  bool open = false;
  std::string source;

  // Visible first, then hidden; shared with the recordsets of the same kept statement's columns.
  detail::Shared<FieldInfo> columns;
  std::vector<detail::Kind> kinds;
  int32_t visible = 0;

  std::vector<RowPtr> rows;  // in order, new rows at the end
  std::vector<size_t> view;  // rows seen through the filter
  size_t deadInView = 0;  // rows of the view deleted since it was built
  int64_t pos = -1;  // index into view; -1 before the first row, view.size() after the last

  int32_t editMode = adEditNone;
  std::vector<com::Variant> editBackup;
  int64_t posBeforeAdd = -1;

  com::Variant filter = com::Variant(int32_t{0});
  std::shared_ptr<detail::Criteria> criteria;
  bool pendingFilter = false;

  uint64_t generation = 1;
  uint64_t nextRowId = 1;

  void Reset();  // closed, columns kept only when defined in memory
  bool Live(size_t viewIndex) const;
  RowPtr Current() const;  // nullptr when there is no current row
  const Row* CurrentRow() const;  // the same, not shared: for a read of its values
  void RebuildView();
  bool Updatable() const { return lockType != adLockReadOnly; }
  bool Batch() const { return lockType == adLockBatchOptimistic; }
};

// What the recordset's files share: its error texts and the checks of its state.
namespace detail::recordset {

inline constexpr const char* kClosedText = "Operation is not allowed when the object is closed.";
inline constexpr const char* kOpenText = "Operation is not allowed when the object is open.";
inline constexpr const char* kNoCurrentText =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.";
inline constexpr const char* kReadOnlyText =
    "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
    "locktype.";
inline constexpr const char* kBackwardText = "Rowset does not support fetching backward.";
inline constexpr const char* kContextText = "Operation is not allowed in this context.";
inline constexpr const char* kBadArgText =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
inline constexpr const char* kNotFoundText =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
inline constexpr const char* kNoConnectionText =
    "The connection cannot be used to perform this operation. It is either closed or invalid in this context.";

[[noreturn]] void Fail(int32_t number, const std::string& text);
bool SameName(const std::string& a, const std::string& b);
inline bool Given(const com::Variant& v) { return !v.IsMissing() && !v.IsEmpty(); }
inline int32_t LongArg(const com::Variant& v, int32_t fallback) { return Given(v) ? v.ToLong() : fallback; }

// A value assigned to a field takes the field's type. What no column stores as given (a number that is not
// finite, a text with NUL) is refused with its own number, whatever the field.
com::Variant ConvertForField(const com::Variant& v, Kind kind, const std::string& field);

void CheckOpen(const Recordset::Impl& d);
void CheckClosed(const Recordset::Impl& d);
void CheckUpdatable(const Recordset::Impl& d);
inline bool ForwardOnly(const Recordset::Impl& d) { return d.cursorType == adOpenForwardOnly; }
inline size_t DeletedInView(const Recordset::Impl& d) { return d.deadInView; }
inline bool AnyLive(const Recordset::Impl& d) { return d.view.size() > d.deadInView; }
void FinishEdit(Recordset& rs);
int LookupColumn(const Recordset& rs, const std::string& name);
// The position in the view of the live row of a bookmark.
int64_t PositionOf(const Recordset::Impl& d, const com::Variant& bookmark);
std::shared_ptr<Connection> RequireConnection(const Recordset::Impl& d);

}  // namespace detail::recordset

namespace detail {

detail::Kind KindOfAdoType(int32_t type);
int32_t AdoTypeOf(detail::Kind kind, int32_t definedSize);

// Fills a recordset with the rows of a query.
void Populate(Recordset& rs, std::shared_ptr<Connection> connection, Result&& result, const std::string& source,
              int32_t cursorType, int32_t lockType, int32_t cursorLocation, const std::string& keyTable,
              const std::vector<std::string>& hiddenKeyColumns);

// Refuses a value that neither engine stores as given: a Double or Single that is not finite (6), a text holding
// NUL (5; PostgreSQL would cut it there). field names the column in the text.
void CheckStorable(const com::Variant& v, const std::string& field);
[[noreturn]] void RefuseNotFinite(const std::string& field);

// Writes rows in one group: all of them or none.
void WriteRows(Recordset::Impl& d, const std::vector<RowPtr>& rows);

// The platform's XML persistence format.
void SaveXml(const Recordset::Impl& d, const std::string& path);
void LoadXml(Recordset::Impl& d, const std::string& path);

}  // namespace detail
}  // namespace ado
