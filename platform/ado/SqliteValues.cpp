// A statement run: its values bound, its rows read and converted, and its columns.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SqlDate.h"
#include "SqliteSession.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail::sqlite {

namespace {

// SQLite parameters are numbered from 1, so params[0] binds ?1. Empty, Null and Missing all bind
// SQL NULL.
void Bind(const SqliteLibrary& sq, sqlite3_stmt* st, const std::vector<com::Variant>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const com::Variant& v = params[i];
    int idx = static_cast<int>(i + 1);
    switch (v.Type()) {
      case com::VT::Empty:
      case com::VT::Null:
      case com::VT::Missing: sq.sqlite3_bind_null(st, idx); break;
      case com::VT::Integer:
      case com::VT::Long:
      case com::VT::Byte: sq.sqlite3_bind_int64(st, idx, v.ToLong()); break;
      case com::VT::Boolean: sq.sqlite3_bind_int64(st, idx, v.ToBool() ? 1 : 0); break;
      case com::VT::Single:
      case com::VT::Double:
      case com::VT::Currency: sq.sqlite3_bind_double(st, idx, v.ToDouble()); break;
      // Dates are stored as Julian day numbers, the same form Value reads back for Kind::Date.
      case com::VT::Date: sq.sqlite3_bind_double(st, idx, JulianFromDate(v.ToDate())); break;
      case com::VT::String: {
        // Read in place: the statement is reset and unbound (or finalized) before the values go (Prepared).
        const std::string& s = v.Str();
        // SQLITE_STATIC makes SQLite use the variant's own buffer without copying it, so params
        // must outlive the step. The default case uses SQLITE_TRANSIENT because its string is a
        // local copy.
        sq.sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        break;
      }
      default: {
        std::string s = v.ToString();
        sq.sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
  }
}

// Values outside 32 bits become doubles rather than being truncated: 3000000000 comes back as
// 3.0e9. Doubles are exact only up to 2^53.
com::Variant IntegerValue(sqlite3_int64 n) {
  if (n >= INT32_MIN && n <= INT32_MAX) return com::Variant(static_cast<int32_t>(n));
  return com::Variant(static_cast<double>(n));
}

// Inline in the row loop, which calls it once per value.
[[gnu::always_inline]] inline com::Variant Value(const SqliteLibrary& sq, sqlite3_stmt* st, int i, Kind kind) {
  int type = sq.sqlite3_column_type(st, i);
  if (type == SQLITE_NULL) return com::Variant::Null();
  auto text = [&] {
    const unsigned char* p = sq.sqlite3_column_text(st, i);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sq.sqlite3_column_bytes(st, i)));
  };
  switch (kind) {
    case Kind::Long:
      if (type == SQLITE_INTEGER) return IntegerValue(sq.sqlite3_column_int64(st, i));
      if (type == SQLITE_FLOAT) {
        double d = sq.sqlite3_column_double(st, i);
        // 2.0 becomes the int32 2, while 2.5, or 5e9, stays a double.
        if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) return com::Variant(static_cast<int32_t>(d));
        return com::Variant(d);
      }
      // Text such as "42" in a Long column becomes 42. Text like "abc" or "4.5" is returned
      // unchanged as a string.
      if (auto n = com::ParseNumber(text()); n && *n == std::trunc(*n) && *n >= INT32_MIN && *n <= INT32_MAX)
        return com::Variant(static_cast<int32_t>(*n));
      return com::Variant(text());
    case Kind::Double:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return com::Variant(sq.sqlite3_column_double(st, i));
      if (auto n = com::ParseNumber(text())) return com::Variant(*n);
      return com::Variant(text());
    case Kind::Date:
      // A numeric value in a Date column is taken as a Julian day. Text goes through ParseDateText
      // and is kept as text when it cannot be parsed.
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return com::Variant(DateFromJulian(sq.sqlite3_column_double(st, i)));
      if (auto d = ParseDateText(text())) return com::Variant(*d);
      return com::Variant(text());
    case Kind::Boolean:
      // Only integer storage becomes a boolean (any non-zero is true). Text or a float in a
      // Boolean column is returned as text.
      if (type == SQLITE_INTEGER) return com::Variant(sq.sqlite3_column_int64(st, i) != 0);
      return com::Variant(text());
    case Kind::String:
      if (type == SQLITE_FLOAT) return com::Variant(com::FormatDouble(sq.sqlite3_column_double(st, i)));
      return com::Variant(text());
    case Kind::Unknown: break;
  }
  // Kind::Unknown, from a column with no declared type, is reached by the break and converts by
  // storage class alone.
  if (type == SQLITE_INTEGER) return IntegerValue(sq.sqlite3_column_int64(st, i));
  if (type == SQLITE_FLOAT) return com::Variant(sq.sqlite3_column_double(st, i));
  return com::Variant(text());
}

}  // namespace

// Reads the first number after '(': "VARCHAR(40)" gives 40, "NUMERIC(10,2)" gives 10 because atoi
// stops at the comma, and no parenthesis or a null declaration gives 0.
int32_t SizeOfDeclared(const char* decl) {
  if (!decl) return 0;
  const char* p = std::strchr(decl, '(');
  return p ? std::atoi(p + 1) : 0;
}

std::vector<ColumnMeta> SqliteSession::Columns(sqlite3_stmt* st, bool baseNames) {
  std::vector<ColumnMeta> columns;
  const int ncol = sq_.sqlite3_column_count(st);
  for (int i = 0; i < ncol; ++i) {
    ColumnMeta m;
    m.name = sq_.sqlite3_column_name(st, i);
    const char* decl = sq_.sqlite3_column_decltype(st, i);
    m.kind = decl ? KindOfDeclaredType(decl) : Kind::Unknown;
    m.definedSize = SizeOfDeclared(decl);
    // Table and origin names are fetched only when asked for; the kept statements' metadata is
    // built without them.
    if (baseNames) {
      if (const char* t = sq_.sqlite3_column_table_name(st, i)) m.baseTable = t;
      if (const char* c = sq_.sqlite3_column_origin_name(st, i)) m.baseColumn = c;
    }
    columns.push_back(std::move(m));
  }
  return columns;
}

Result SqliteSession::Step(Prepared& p, const std::vector<com::Variant>& params, const RunOptions& opt,
                           const AdjustColumns& adjust) {
  sqlite3_stmt* const st = p.st;
  Bind(sq_, st, params);
  Result r;
  // A kept statement that the engine prepared again after a change by another process answers anew.
  const bool known = p.columns && !opt.baseNames && static_cast<int>(p.columns->size()) == sq_.sqlite3_column_count(st);
  // Without an adjust callback the result shares the kept vector instead of copying it, since
  // adjust would modify r.columns.
  if (known && !adjust) r.kept = p.columns;
  else r.columns = known ? *p.columns : Columns(st, opt.baseNames);
  int ncol = static_cast<int>(r.Columns().size());
  r.isQuery = ncol > 0;
  if (adjust && ncol > 0) adjust(r.columns);
  // A write outside a transaction takes the writer lock for itself, in the file's turn as a transaction does.
  WriterTurn* turn = sq_.sqlite3_get_autocommit(db_) && !sq_.sqlite3_stmt_readonly(st) ? &Turn() : nullptr;
  const auto until = turn ? TakeTurn(*turn, opt.timeoutSeconds) : std::nullopt;
  // releasesLock is true: a standalone write's lock is let go when it ends, so scope exit also
  // wakes the waiters.
  InTurn in(*SharedHandle(), turn, true);
  SetTimeout(opt.timeoutSeconds, until);
  // A non-zero status counter would be different after the first step if SQLite silently
  // re-prepared the kept statement.
  const int reprepared = p.kept.st ? sq_.sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
  for (bool first = true;; first = false) {
    const int rc = sq_.sqlite3_step(st);
    if (first && p.kept.st && sq_.sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) != reprepared) {
      // Another process changed the schema: the engine prepared the kept statement again, whose columns may
      // differ from those it had.
      r.kept.reset();
      r.columns = Columns(st, opt.baseNames);
      ncol = static_cast<int>(r.columns.size());
      r.isQuery = ncol > 0;
      if (adjust && ncol > 0) adjust(r.columns);
    }
    if (rc == SQLITE_ROW) {
      // With maxRows 10 the loop breaks on the eleventh row without reading it. The unfinished
      // statement is reset by the Prepared's Resetter or Finalizer.
      if (opt.maxRows > 0 && static_cast<int64_t>(r.rows.size()) >= opt.maxRows) break;
      std::vector<com::Variant> row;
      row.reserve(static_cast<size_t>(ncol));
      const std::vector<ColumnMeta>& cols = r.Columns();
      for (int i = 0; i < ncol; ++i) row.push_back(Value(sq_, st, i, cols[static_cast<size_t>(i)].kind));
      r.rows.push_back(std::move(row));
      continue;
    }
    if (rc == SQLITE_DONE) break;
    // The deadline is cleared before any failure is raised, so the progress handler cannot
    // interrupt later statements.
    deadline_.reset();
    if (first && p.kept.st && p.sql && (rc & 0xff) == SQLITE_ERROR) {
      // A kept statement that the engine could not prepare again fails as the text prepared anew would.
      const std::string msg = sq_.sqlite3_errmsg(db_);
      Finalizer probe;
      // Re-preparing the text tells apart a statement the schema now rejects (CommandError) from
      // another runtime error (Unspecified).
      if (sq_.sqlite3_prepare_v2(db_, p.sql->c_str(), static_cast<int>(p.sql->size()), &probe.st, nullptr) != SQLITE_OK)
        Fail(errors::CommandError, sq_.sqlite3_errmsg(db_));
      Fail(errors::Unspecified, msg);
    }
    RaiseStep(rc, opt.timeoutSeconds);
  }
  deadline_.reset();
  r.readOnly = sq_.sqlite3_stmt_readonly(st) != 0;
  // Change counts come from writes and from writing queries such as INSERT … RETURNING. A
  // read-only query leaves rowsAffected untouched.
  if (!r.isQuery) r.rowsAffected = sq_.sqlite3_changes(db_);
  else if (!r.readOnly) r.rowsAffected = sq_.sqlite3_changes(db_);
  return r;
}

}  // namespace ado::detail::sqlite
