// The catalog: table descriptions, the names of a result's base tables and columns, and the identity's move
// after an insert that names its key.
#include <algorithm>
#include <cstdlib>

#include "PgSession.h"
#include "com/Text.h"

namespace ado::detail::pg {

// The identity follows the sequence alone: a key written by hand (the explicit value of a column generated
// BY DEFAULT) leaves the sequence below it, and the next numbered row would collide. The sequence goes to the
// largest key of the table when that is past it; a lock of the sequence's own makes the comparison and the
// setting one step, so that two inserts at once never set it back.
std::string PgSession::AfterInsert(const std::string& table, const std::vector<std::string>& columns, bool every) {
  const TableInfo& info = Table(table);
  for (const TableColumn& c : info.columns) {
    if (!c.identity) continue;
    const bool named = every || std::any_of(columns.begin(), columns.end(),
                                            [&](const std::string& n) { return com::SameTextIgnoringCase(n, c.name); });
    if (!named) return {};
    auto literal = [](const std::string& t) {
      std::string r = "'";
      for (char ch : t) r += ch == '\'' ? std::string("''") : std::string(1, ch);
      return r + "'";
    };
    // A table has one generated key. Without the rights on its sequence (a role granted the tables alone) the
    // numbering stays where it is.
    return "SELECT CASE WHEN has_sequence_privilege(x.s, 'UPDATE') AND has_sequence_privilege(x.s, 'SELECT') THEN "
           "CASE WHEN x.m > COALESCE(pg_sequence_last_value(x.s), 0) THEN setval(x.s, x.m) END END FROM (SELECT "
           "q.s, pg_advisory_xact_lock(" +
           std::to_string(kIdentityLock) + ", q.s::oid::integer) AS l, (SELECT MAX(" + QuoteName(c.name) + ") FROM " +
           table + ") AS m FROM (SELECT pg_get_serial_sequence(" + literal(table) + ", " + literal(c.name) +
           ")::regclass AS s) q OFFSET 0) x";
  }
  return {};
}

const std::string& PgSession::RelationName(Oid rel) {
  auto it = relNames_.find(rel);
  if (it != relNames_.end()) return it->second;
  ResultGuard g{
      Exec("SELECT c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid = "
           "c.oid WHERE c.oid = $1::oid AND a.attnum > 0",
           {std::to_string(rel)})};
  std::string name;
  if (Pq().PQresultStatus(g.r) == PGRES_TUPLES_OK) {
    for (int i = 0; i < Pq().PQntuples(g.r); ++i) {
      name = Pq().PQgetvalue(g.r, i, 0);
      colNames_[{rel, std::atoi(Pq().PQgetvalue(g.r, i, 1))}] = Pq().PQgetvalue(g.r, i, 2);
    }
  }
  return relNames_.emplace(rel, name).first->second;
}

std::string PgSession::ColumnName(Oid rel, int col) {
  RelationName(rel);
  auto it = colNames_.find({rel, col});
  return it == colNames_.end() ? std::string() : it->second;
}

TableInfo PgSession::ReadTable(const std::string& name) {
  TableInfo info;
  ResultGuard g{
      Exec("SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
           "(a.attidentity <> '' OR COALESCE(pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%'), "
           "COALESCE((SELECT k.n FROM unnest(i.indkey) WITH ORDINALITY AS k(att, n) WHERE k.att = a.attnum), 0), "
           "CASE WHEN a.atttypmod >= 4 AND a.atttypid IN (1042, 1043) THEN a.atttypmod - 4 ELSE 0 END "
           "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
           "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
           "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
           "WHERE c.oid = to_regclass($1) ORDER BY a.attnum",
           {name})};
  if (Pq().PQresultStatus(g.r) != PGRES_TUPLES_OK) RaiseResult(g.r, 0);
  std::vector<std::pair<int, std::string>> keyCols;
  for (int i = 0; i < Pq().PQntuples(g.r); ++i) {
    info.exists = true;
    info.name = Pq().PQgetvalue(g.r, i, 0);
    TableColumn c;
    c.name = Pq().PQgetvalue(g.r, i, 1);
    c.declared = Pq().PQgetvalue(g.r, i, 2);
    c.kind = KindOfDeclaredType(c.declared);
    c.nullable = Pq().PQgetvalue(g.r, i, 3)[0] != 't';
    c.identity = Pq().PQgetvalue(g.r, i, 4)[0] == 't';
    int pos = std::atoi(Pq().PQgetvalue(g.r, i, 5));
    c.size = std::atoi(Pq().PQgetvalue(g.r, i, 6));
    if (pos > 0) keyCols.emplace_back(pos, c.name);
    info.columns.push_back(std::move(c));
  }
  std::sort(keyCols.begin(), keyCols.end());
  for (auto& [p, col] : keyCols) info.key.push_back(col);
  return info;
}

}  // namespace ado::detail::pg
