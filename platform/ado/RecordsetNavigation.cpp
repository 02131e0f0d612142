// Moving through a recordset's rows: the view through its filter, positions and bookmarks, finding, and
// reading rows out as an array.
#include "RecordsetImpl.h"
#include "com/Error.h"
#include "com/SafeArray.h"

namespace ado {

using detail::Kind;
using namespace detail::recordset;

// A non-empty text is parsed as criteria, its names resolved through LookupColumn; an empty text,
// Empty, Null or a missing argument clears the filter; any other value must be one of the five
// filter numbers, or the call fails with a bad argument.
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
    // Of the numeric filters only adFilterPendingRecords sets pendingFilter; the others clear the
    // criteria and keep just the number in filter.
    d.pendingFilter = f == adFilterPendingRecords;
    d.filter = com::Variant(f);
  }
  d.RebuildView();
  // The new view starts on its first live row; with no live row pos ends at view.size(), after the
  // last row.
  d.pos = 0;
  while (d.pos < static_cast<int64_t>(d.view.size()) && !d.Live(static_cast<size_t>(d.pos))) ++d.pos;
}

// The bookmark is the row's id as a Double; Move, Find and GetRows tell a bookmark from the
// adBookmark numbers by that Double type.
com::Variant Recordset::Bookmark() const {
  CheckOpen(*impl_);
  RowPtr r = impl_->Current();
  if (!r) Fail(errors::NoCurrentRecord, kNoCurrentText);
  return com::Variant(static_cast<double>(r->id));
}

namespace detail::recordset {
// A linear scan of the view by id that skips rows deleted since the view was built, so the
// bookmark of a deleted row fails with a bad argument; e.g. ids 1,2,3 seen as view [0,2] put
// bookmark 3.0 at position 1.
int64_t PositionOf(const Recordset::Impl& d, const com::Variant& bookmark) {
  double id = bookmark.ToDouble();
  for (size_t i = 0; i < d.view.size(); ++i)
    if (static_cast<double>(d.rows[d.view[i]]->id) == id && d.Live(i)) return static_cast<int64_t>(i);
  Fail(errors::InvalidArgument, kBadArgText);
}
}  // namespace detail::recordset

void Recordset::SetBookmark(const com::Variant& bookmark) {
  CheckOpen(*impl_);
  FinishEdit(*this);
  impl_->pos = PositionOf(*impl_, bookmark);
}

// Counts live rows up to and including pos, from 1; e.g. a view of four whose second row was
// deleted gives 2 at pos 2.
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

// Counts live rows from 1, so a position beyond their number fails just as one below 1 does.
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

// ---- moving ----------------------------------------------------------------------------------------------

namespace {
// Stops on a live row, or at view.size() when none follows.
void SkipForward(Recordset::Impl& d) {
  while (d.pos < static_cast<int64_t>(d.view.size()) && !d.Live(static_cast<size_t>(d.pos))) ++d.pos;
}
// Stops on a live row, or at -1 when none precedes.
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
  // The cursor check comes before FinishEdit, so a refused move leaves a pending edit as it was.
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
  // With no live row the position lands after the last row, not before the first.
  if (d.pos < 0) d.pos = static_cast<int64_t>(d.view.size());
}

// A Double start is a bookmark, and adBookmarkFirst or adBookmarkLast moves to an end before
// counting; any other start keeps pos. Each step skips deleted rows and the loop stops at either
// end: pos 0 in three live rows, Move 5 stops at pos 3 after three steps.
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

// ---- finding and reading ---------------------------------------------------------------------------------

void Recordset::Find(const std::string& criteria, const com::Variant& skipRecords, const com::Variant& searchDirection,
                     const com::Variant& start) {
  // Only a single-clause criterion is accepted; skipRecords offsets the first row tested from the
  // start row, e.g. from 2 with skip 1 tests rows 3 onward.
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
  // Searching from the current row, whether implicitly or by adBookmarkCurrent, needs one; an
  // unfound row leaves pos after the last row going forward, before the first going back.
  if (!Given(start) || start.ToLong() == adBookmarkCurrent) {
    if (from < 0 || from >= static_cast<int64_t>(d.view.size())) Fail(errors::NoCurrentRecord, kNoCurrentText);
  }
  int64_t n = static_cast<int64_t>(d.view.size());
  if (dir == adSearchForward) {
    // i can be negative, as adBookmarkLast on an empty view makes from -1.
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

// Fields default to every visible column, else an array of names or ordinals or a single one, each
// through FieldIndex; want below 0 takes all remaining rows, below -1 is refused.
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
  // Each step lands on a live row, so deleted rows are never taken; pos ends just past the last
  // row read.
  while (d.pos < static_cast<int64_t>(d.view.size()) && (want < 0 || static_cast<int32_t>(taken.size()) < want)) {
    taken.push_back(d.rows[d.view[static_cast<size_t>(d.pos)]]);
    ++d.pos;
    SkipForward(d);
  }
  // The first index is the field, the second the row; Empty values come out as Null.
  com::SafeArray a = com::SafeArray::Matrix(static_cast<int32_t>(cols.size()), static_cast<int32_t>(taken.size()));
  for (size_t r = 0; r < taken.size(); ++r) {
    for (size_t f = 0; f < cols.size(); ++f) {
      const com::Variant& v = taken[r]->values[static_cast<size_t>(cols[f])];
      a.At(static_cast<int32_t>(f), static_cast<int32_t>(r)) = v.IsEmpty() ? com::Variant::Null() : v;
    }
  }
  return com::Variant(std::move(a));
}

}  // namespace ado
