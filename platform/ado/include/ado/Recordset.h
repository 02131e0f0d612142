#pragma once
// ADODB.Recordset: rows of a query (or of an XML file, or made in memory) with a current position, edits
// written at once or in one batch, filters, finding, persistence, and detaching from the connection.
#include <cstdint>
#include <memory>
#include <vector>
#include <span>
#include <string>
#include <string_view>

#include "ado/Ado.h"
#include "com/Dispatch.h"

namespace ado {

class Connection;
class Field;
class Fields;

// A column of a recordset.
struct FieldInfo {
  std::string name;  // upper case
  int32_t type = adVarWChar;
  int32_t definedSize = 0;
  int32_t attributes = 0;
  int32_t precision = 0;
  int32_t numericScale = 0;
  std::string baseTable, baseColumn;  // where the values are written back; empty when computed
  bool hidden = false;  // a key kept for writing back; not among Fields
};

class Recordset : public com::Object {
 public:
  Recordset();
  ~Recordset() override;
  static std::shared_ptr<Recordset> New();

  // Properties.
  com::Variant ActiveConnection() const;  // the connection, or Nothing
  void SetActiveConnection(const com::Variant& v);  // a connection, a connection string, or Nothing (detach)
  int32_t CursorType() const;
  void SetCursorType(int32_t v);
  int32_t LockType() const;
  void SetLockType(int32_t v);
  int32_t CursorLocation() const;
  void SetCursorLocation(int32_t v);
  int32_t MaxRecords() const;
  void SetMaxRecords(int32_t v);
  int32_t State() const;
  bool BOF() const;
  bool EOF_() const;  // "EOF" by name: the C library claims the plain name as a macro
  int32_t RecordCount() const;  // -1 for a forward-only server cursor
  int32_t EditMode() const;
  int32_t Status() const;
  com::Variant Filter() const;
  void SetFilter(const com::Variant& criteria);  // criteria text, or adFilterNone / adFilterPendingRecords
  com::Variant Bookmark() const;
  void SetBookmark(const com::Variant& bookmark);
  int32_t AbsolutePosition() const;
  void SetAbsolutePosition(int32_t position);
  std::string Source() const;

  std::shared_ptr<ado::Fields> Fields();
  std::shared_ptr<ado::Field> Fields(const com::Variant& index);
  com::Variant Collect(const com::Variant& index) const;  // the current row's value of a field
  void SetCollect(const com::Variant& index, const com::Variant& value);

  // Methods.
  void Open(const com::Variant& source = com::Variant::Missing(),
            const com::Variant& activeConnection = com::Variant::Missing(),
            const com::Variant& cursorType = com::Variant::Missing(),
            const com::Variant& lockType = com::Variant::Missing(),
            const com::Variant& options = com::Variant::Missing());
  void Close();
  void MoveFirst();
  void MoveNext();
  void MovePrevious();
  void MoveLast();
  void Move(int32_t numRecords, const com::Variant& start = com::Variant::Missing());
  void AddNew(const com::Variant& fieldList = com::Variant::Missing(),
              const com::Variant& values = com::Variant::Missing());
  void Update(const com::Variant& fieldList = com::Variant::Missing(),
              const com::Variant& values = com::Variant::Missing());
  void CancelUpdate();
  void Delete(const com::Variant& affectRecords = com::Variant::Missing());
  void UpdateBatch(const com::Variant& affectRecords = com::Variant::Missing());
  void CancelBatch(const com::Variant& affectRecords = com::Variant::Missing());
  void Find(const std::string& criteria, const com::Variant& skipRecords = com::Variant::Missing(),
            const com::Variant& searchDirection = com::Variant::Missing(),
            const com::Variant& start = com::Variant::Missing());
  // The rows from the current one on, as an array indexed (field, row); the position moves past them.
  com::Variant GetRows(const com::Variant& rows = com::Variant::Missing(),
                       const com::Variant& start = com::Variant::Missing(),
                       const com::Variant& fields = com::Variant::Missing());
  void Save(const com::Variant& destination = com::Variant::Missing(),
            const com::Variant& persistFormat = com::Variant::Missing());
  void Requery(const com::Variant& options = com::Variant::Missing());

  const char* ClassName() const override { return "ADODB.Recordset"; }
  const com::DispatchTable* Dispatch() const override;
  com::Variant Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) override;

  // For Field and Fields.
  int32_t FieldCount() const;  // visible fields
  const FieldInfo& FieldAt(int32_t index) const;  // visible fields, from 0
  int32_t FieldIndex(const com::Variant& index) const;  // 3265 when unknown
  com::Variant FieldValue(int32_t index) const;
  // The current row's values (visible fields first, by index) without copying them, for a caller that reads
  // many rows; they stay valid while anything holds the pointer, and change with edits of the row.
  std::shared_ptr<const std::vector<com::Variant>> CurrentValues() const;
  void SetFieldValue(int32_t index, const com::Variant& v);
  com::Variant FieldOriginalValue(int32_t index) const;
  void AppendField(const std::string& name, int32_t type, int32_t definedSize, int32_t attributes);
  uint64_t Generation() const;  // changes whenever the columns change

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ado
