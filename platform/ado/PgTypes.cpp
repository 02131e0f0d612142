// Type mapping: the kinds of the server's types, and values and results read from their text form.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "PgSession.h"
#include "SqlDate.h"

namespace ado::detail::pg {

// Only the built-in type ids listed here get a kind of their own; any other type id falls to
// String, so its values stay as the server's text.
Kind KindOfType(Oid t) {
  switch (t) {
    case kBool: return Kind::Boolean;
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid: return Kind::Long;
    case kFloat4:
    case kFloat8:
    case kMoney:
    case kNumeric: return Kind::Double;
    case kDate:
    case kTimestamp:
    case kTimestampTz: return Kind::Date;
    default: return Kind::String;
  }
}

// A number in the server's text form ("C" form, also under another locale of this process).
bool CDouble(std::string_view text, double& d) {
  // from_chars ignores the process locale, so "1.5" reads the same under any locale; text with
  // anything left after the number fails as a whole.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  return ec == std::errc() && end == text.data() + text.size();
}

com::Variant Convert(std::string_view text, Kind kind) {
  switch (kind) {
    case Kind::Long: {
      long long n = 0;
      // Integer text that fits in 32 bits becomes an int32; a larger one, such as 3000000000 from
      // an int8 column, becomes a double instead.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec == std::errc() && end == text.data() + text.size()) {
        if (n >= INT32_MIN && n <= INT32_MAX) return com::Variant(static_cast<int32_t>(n));
        return com::Variant(static_cast<double>(n));
      }
      // Text that is not a plain integer is tried as a double; a whole value in range still
      // becomes an int32, so "12.0" gives 12 and "12.5" gives 12.5.
      double d = 0;
      if (CDouble(text, d)) {
        if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) return com::Variant(static_cast<int32_t>(d));
        return com::Variant(d);
      }
      // Text that neither parse accepts is answered unchanged, as a string.
      return com::Variant(text);
    }
    case Kind::Double: {
      double d = 0;
      if (CDouble(text, d)) return com::Variant(d);
      return com::Variant(text);
    }
    case Kind::Date:
      if (auto d = ParseDateText(text)) return com::Variant(*d);
      return com::Variant(text);
    // The server writes booleans as 't' or 'f'; 't' or '1' gives true, and any other text,
    // including empty text, gives false.
    case Kind::Boolean: return com::Variant(!text.empty() && (text[0] == 't' || text[0] == '1'));
    default: return com::Variant(text);
  }
}

// The rows of one result, which stays the caller's to clear.
Result PgSession::Read(PGresult* res, const RunOptions& opt, const AdjustColumns& adjust,
                       std::shared_ptr<const std::vector<ColumnMeta>>* keep) {
  struct {
    PGresult* r;
  } g{res};
  ExecStatusType st = Pq().PQresultStatus(g.r);
  Result r;
  if (st == PGRES_EMPTY_QUERY) return r;
  if (st == PGRES_COMMAND_OK) {
    const char* n = Pq().PQcmdTuples(g.r);
    // PQcmdTuples gives an empty string for a command with no row count, which is read as 0.
    r.rowsAffected = n && *n ? std::atoll(n) : 0;
    return r;
  }
  if (st != PGRES_TUPLES_OK) RaiseResult(g.r, opt.timeoutSeconds);
  const PqLibrary& pq = Pq();
  r.isQuery = true;
  // A result counts as read-only only when its command tag starts with "SELECT "; a query whose
  // tag is, for example, "INSERT 0 1" is still a query but not read-only.
  r.readOnly = std::strncmp(pq.PQcmdStatus(g.r), "SELECT ", 7) == 0;
  const char* n = pq.PQcmdTuples(g.r);
  r.rowsAffected = n && *n ? std::atoll(n) : 0;
  int ncol = pq.PQnfields(g.r);
  const auto kindAndSize = [&](int i, int32_t& size) {
    const Kind kind = KindOfType(pq.PQftype(g.r, i));
    const int mod = pq.PQfmod(g.r, i);
    // For string columns the type modifier holds the declared length plus 4: varchar(200) has 204,
    // so definedSize is 200; a modifier below 4, such as -1 for no length, gives 0.
    size = kind == Kind::String && mod >= 4 ? mod - 4 : 0;
    return kind;
  };
  // A prepared statement's columns answered as kept when this result's are the same: of a read that asks for
  // base names, from the same tables' columns too (whose names the session keeps for good).
  const bool keeping = keep && !adjust;
  const auto same = [&](const std::vector<ColumnMeta>& kept) {
    if (static_cast<int>(kept.size()) != ncol) return false;
    for (int i = 0; i < ncol; ++i) {
      const ColumnMeta& m = kept[static_cast<size_t>(i)];
      int32_t size = 0;
      if (kindAndSize(i, size) != m.kind || size != m.definedSize || m.name != pq.PQfname(g.r, i)) return false;
      if (opt.baseNames && (m.baseRelation != pq.PQftable(g.r, i) || m.baseNumber != pq.PQftablecol(g.r, i)))
        return false;
    }
    return true;
  };
  if (keeping && *keep && same(**keep)) {
    r.kept = *keep;
  } else {
    // The columns once per result, made in place.
    r.columns.reserve(static_cast<size_t>(ncol));
    for (int i = 0; i < ncol; ++i) {
      ColumnMeta& m = r.columns.emplace_back();
      m.name = pq.PQfname(g.r, i);
      m.kind = kindAndSize(i, m.definedSize);
      if (opt.baseNames) {
        Oid rel = pq.PQftable(g.r, i);
        m.baseRelation = rel;
        m.baseNumber = pq.PQftablecol(g.r, i);
        // A column computed by an expression has no base table (InvalidOid), so its base names
        // stay empty.
        if (rel != InvalidOid) {
          m.baseTable = RelationName(rel);
          m.baseColumn = ColumnName(rel, m.baseNumber);
        }
      }
    }
    if (adjust) adjust(r.columns);
    if (keeping) {
      // The columns built for this result move into a new shared vector, which the result answers
      // and *keep holds for the prepared statement's next result.
      r.kept = *keep = std::make_shared<const std::vector<ColumnMeta>>(std::move(r.columns));
      r.columns.clear();
    }
  }
  const std::vector<ColumnMeta>& cols = r.Columns();
  int rows = pq.PQntuples(g.r);
  // maxRows of 0 or less reads every row; with 500 rows and maxRows 100, only the first 100 are
  // converted.
  if (opt.maxRows > 0 && rows > opt.maxRows) rows = static_cast<int>(opt.maxRows);
  r.rows.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    std::vector<com::Variant>& row = r.rows.emplace_back();
    row.reserve(static_cast<size_t>(ncol));
    for (int c = 0; c < ncol; ++c) {
      // NULL is told by PQgetisnull, because a NULL value's text cannot be told apart from an
      // empty string.
      if (pq.PQgetisnull(g.r, i, c)) row.push_back(com::Variant::Null());
      else
        row.push_back(
            Convert(std::string_view(pq.PQgetvalue(g.r, i, c), static_cast<size_t>(pq.PQgetlength(g.r, i, c))),
                    cols[static_cast<size_t>(c)].kind));
    }
  }
  return r;
}

}  // namespace ado::detail::pg
