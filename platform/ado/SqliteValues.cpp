// Values bound and read, and the columns of a statement.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SqlDate.h"
#include "SqliteSession.h"
#include "com/Text.h"

namespace ado::detail::sqlite {

void SqliteSession::Bind(sqlite3_stmt* st, const std::vector<com::Variant>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const com::Variant& v = params[i];
    int idx = static_cast<int>(i + 1);
    switch (v.Type()) {
      case com::VT::Empty:
      case com::VT::Null:
      case com::VT::Missing: sq_.sqlite3_bind_null(st, idx); break;
      case com::VT::Integer:
      case com::VT::Long:
      case com::VT::Byte: sq_.sqlite3_bind_int64(st, idx, v.ToLong()); break;
      case com::VT::Boolean: sq_.sqlite3_bind_int64(st, idx, v.ToBool() ? 1 : 0); break;
      case com::VT::Single:
      case com::VT::Double:
      case com::VT::Currency: sq_.sqlite3_bind_double(st, idx, v.ToDouble()); break;
      case com::VT::Date: sq_.sqlite3_bind_double(st, idx, JulianFromDate(v.ToDate())); break;
      default: {
        std::string s = v.ToString();
        sq_.sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
  }
}

com::Variant IntegerValue(sqlite3_int64 n) {
  if (n >= INT32_MIN && n <= INT32_MAX) return com::Variant(static_cast<int32_t>(n));
  return com::Variant(static_cast<double>(n));
}

com::Variant SqliteSession::Value(sqlite3_stmt* st, int i, Kind kind) {
  int type = sq_.sqlite3_column_type(st, i);
  if (type == SQLITE_NULL) return com::Variant::Null();
  auto text = [&] {
    const unsigned char* p = sq_.sqlite3_column_text(st, i);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sq_.sqlite3_column_bytes(st, i)));
  };
  switch (kind) {
    case Kind::Long:
      if (type == SQLITE_INTEGER) return IntegerValue(sq_.sqlite3_column_int64(st, i));
      if (type == SQLITE_FLOAT) {
        double d = sq_.sqlite3_column_double(st, i);
        if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) return com::Variant(static_cast<int32_t>(d));
        return com::Variant(d);
      }
      if (auto n = com::ParseNumber(text()); n && *n == std::trunc(*n) && *n >= INT32_MIN && *n <= INT32_MAX)
        return com::Variant(static_cast<int32_t>(*n));
      return com::Variant(text());
    case Kind::Double:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return com::Variant(sq_.sqlite3_column_double(st, i));
      if (auto n = com::ParseNumber(text())) return com::Variant(*n);
      return com::Variant(text());
    case Kind::Date:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return com::Variant(DateFromJulian(sq_.sqlite3_column_double(st, i)));
      if (auto d = ParseDateText(text())) return com::Variant(*d);
      return com::Variant(text());
    case Kind::Boolean:
      if (type == SQLITE_INTEGER) return com::Variant(sq_.sqlite3_column_int64(st, i) != 0);
      return com::Variant(text());
    case Kind::String:
      if (type == SQLITE_FLOAT) return com::Variant(com::FormatDouble(sq_.sqlite3_column_double(st, i)));
      return com::Variant(text());
    case Kind::Unknown: break;
  }
  if (type == SQLITE_INTEGER) return IntegerValue(sq_.sqlite3_column_int64(st, i));
  if (type == SQLITE_FLOAT) return com::Variant(sq_.sqlite3_column_double(st, i));
  return com::Variant(text());
}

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
    if (baseNames) {
      if (const char* t = sq_.sqlite3_column_table_name(st, i)) m.baseTable = t;
      if (const char* c = sq_.sqlite3_column_origin_name(st, i)) m.baseColumn = c;
    }
    columns.push_back(std::move(m));
  }
  return columns;
}

}  // namespace ado::detail::sqlite
