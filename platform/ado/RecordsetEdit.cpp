// Editing a recordset's rows: a field's new value, added and deleted rows, and the pending rows of a batch
// kept, written or dropped.
#include <algorithm>

#include "RecordsetImpl.h"
#include "com/Error.h"
#include "com/SafeArray.h"

namespace ado {

using detail::Kind;
using namespace detail::recordset;

// The index is not checked here; callers pass FieldIndex results. A recordset without a source
// accepts any field, while one with a source needs adFldUpdatable. Conversion happens before edit
// mode starts, so a refused value leaves the edit state unchanged.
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
  // The values are backed up only at the first change of an edit, so CancelUpdate restores the row
  // as it was before that edit, not before the last field set.
  if (d.editMode == adEditNone) {
    d.editBackup = r->values;
    d.editMode = adEditInProgress;
  }
  r->KeepOriginal();
  r->values[static_cast<size_t>(index)] = std::move(value);
}

// A pending edit is committed first. The new row gets Null originals and the next id, is appended
// to both rows and view, and becomes current. posBeforeAdd lets CancelUpdate return to where the
// caller was. With a field list, Update sets the fields and commits at once.
void Recordset::AddNew(const com::Variant& fieldList, const com::Variant& values) {
  Impl& d = *impl_;
  CheckUpdatable(d);
  FinishEdit(*this);
  auto row = std::make_shared<Row>();
  const size_t fields = d.columns.size();
  row->values.resize(fields);
  row->original.assign(fields, com::Variant::Null());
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
      // Names and values pair by position, so the two arrays must have equal sizes.
      if (f.Size() != v.Size()) Fail(errors::InvalidArgument, kBadArgText);
      for (size_t i = 0; i < f.Size(); ++i) SetFieldValue(FieldIndex(f.Data()[i]), v.Data()[i]);
    } else {
      SetFieldValue(FieldIndex(fieldList), values);
    }
  }
  // With no edit in progress there is nothing to write.
  if (d.editMode == adEditNone) return;
  RowPtr row = d.Current();
  if (!row) Fail(errors::NoCurrentRecord, kNoCurrentText);
  // In batch mode the change is only marked and waits for UpdateBatch; nothing is written.
  if (d.Batch()) {
    if (row->status == adRecUnmodified) row->status = adRecModified;
    d.editMode = adEditNone;
    d.editBackup.clear();
    return;
  }
  if (d.editMode == adEditAdd) row->status = adRecNew;
  else if (row->status == adRecUnmodified) row->status = adRecModified;
  try {
    detail::WriteRows(d, {row});
  } catch (...) {
    // The edit stays pending, so that the caller can correct it or cancel it.
    if (row->status == adRecModified && d.editMode == adEditInProgress) row->status = adRecUnmodified;
    throw;
  }
  d.editMode = adEditNone;
  d.editBackup.clear();
}

// For example, adding to an empty recordset (pos -1) and cancelling leaves an empty view with pos
// 0, its size, so EOF is true.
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

// Only the current record can be deleted. Deleting a row still being added just cancels the add,
// since it was never written. An edit in progress is cancelled first. In batch mode an added row
// becomes gone, and any other row returns to its original values and is marked deleted.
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
    // Under pendingFilter a deleted row stays live in the view, so only a gone row adds a dead
    // entry there.
    if (!d.pendingFilter || row->gone) ++d.deadInView;
    return;
  }
  // Outside batch mode the deletion is written at once. If the write fails, the row keeps its
  // previous status.
  int32_t before = row->status;
  row->status = adRecDeleted;
  try {
    detail::WriteRows(d, {row});
  } catch (...) {
    row->status = before;
    throw;
  }
  ++d.deadInView;
}

// adAffectCurrent writes only the current row, and only if it has a pending change. Any other
// value collects every changed row that is not gone. With nothing pending, no write is made. Under
// pendingFilter the view is rebuilt and pos moves to its first entry.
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
  detail::WriteRows(d, pending);
  if (d.pendingFilter) {
    d.RebuildView();
    d.pos = 0;
  }
}

// undo drops added rows by marking them gone, and restores the original values of changed rows.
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
  // Undoing a single row can change whether its view entry is live, and deadInView follows that
  // change. For example, a deleted row under the normal filter becomes live again, so deadInView
  // drops by 1.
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
  // Erasing gone rows shifts the indexes in rows, so the view is rebuilt and the current row is
  // found again by its id. If it is not found, pos is 0.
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

}  // namespace ado
