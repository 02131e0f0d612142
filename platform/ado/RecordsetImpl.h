#pragma once
// The state of a recordset, shared by its parts (cursor and edits, persistence).
#include <memory>
#include <optional>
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

  std::vector<FieldInfo> columns;  // visible first, then hidden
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
  void RebuildView();
  bool Updatable() const { return lockType != adLockReadOnly; }
  bool Batch() const { return lockType == adLockBatchOptimistic; }
};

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

// One row's write-back statement (RecordsetWriteBack.cpp).
struct Write {
  enum class Type { Insert, Update, Delete } type;
  std::string sql;
  std::vector<com::Variant> params;
  std::vector<size_t> returning;  // columns filled from the returned row
  std::string table, returningColumns;  // of an insert: its table and the names of the returning columns
  std::vector<size_t> set;  // of an insert: the columns it writes
  std::vector<ColumnRule> rules;  // of an insert: how each column of set takes its value
  bool checkOne = false;  // exactly one row must be affected
};
// The statement that writes one pending row; nullopt when nothing changed. previous, the insert written just
// before in the same batch, lends its text to an insert of the same columns.
std::optional<Write> BuildWrite(const Recordset::Impl& d, Session& s, const Row& row, const Write* previous = nullptr);

// The platform's XML persistence format.
void SaveXml(const Recordset::Impl& d, const std::string& path);
void LoadXml(Recordset::Impl& d, const std::string& path);

}  // namespace detail
}  // namespace ado
