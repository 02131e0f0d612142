// The catalog: table descriptions and the names of a database's tables.
#include <algorithm>

#include "SqliteSession.h"
#include "ado/Ado.h"
#include "com/Text.h"

namespace ado::detail::sqlite {

TableInfo SqliteSession::ReadTable(const std::string& name) {
  TableInfo info;
  {
    Finalizer f;
    CountRoundTrip();
    // The name is matched without regard to case, and the table's stored spelling is read back.
    // That spelling is the one the column query below asks for.
    const std::string q = "SELECT name FROM " + (schema_.empty() ? std::string() : schema_ + ".") +
                          "sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
    if (sq_.sqlite3_prepare_v2(db_, q.c_str(), -1, &f.st, nullptr) != SQLITE_OK)
      Fail(errors::Unspecified, sq_.sqlite3_errmsg(db_));
    // SQLITE_TRANSIENT has SQLite copy the text, so the bound string need not outlive the step.
    sq_.sqlite3_bind_text(f.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sq_.sqlite3_step(f.st) == SQLITE_ROW) {
      info.exists = true;
      info.name = reinterpret_cast<const char*>(sq_.sqlite3_column_text(f.st, 0));
    }
  }
  if (info.exists) {
    Finalizer f;
    CountRoundTrip();
    const char* q = "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, ?2) ORDER BY cid";
    if (sq_.sqlite3_prepare_v2(db_, q, -1, &f.st, nullptr) != SQLITE_OK)
      Fail(errors::Unspecified, sq_.sqlite3_errmsg(db_));
    sq_.sqlite3_bind_text(f.st, 1, info.name.c_str(), -1, SQLITE_TRANSIENT);
    // With no schema of its own, the session's tables are read from the main database.
    sq_.sqlite3_bind_text(f.st, 2, schema_.empty() ? "main" : schema_.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<int, std::string>> key;
    while (sq_.sqlite3_step(f.st) == SQLITE_ROW) {
      TableColumn c;
      c.name = reinterpret_cast<const char*>(sq_.sqlite3_column_text(f.st, 0));
      const unsigned char* decl = sq_.sqlite3_column_text(f.st, 1);
      c.declared = decl ? reinterpret_cast<const char*>(decl) : "";
      c.kind = KindOfDeclaredType(c.declared);
      c.size = SizeOfDeclared(c.declared.c_str());
      c.nullable = sq_.sqlite3_column_int(f.st, 2) == 0;
      int pk = sq_.sqlite3_column_int(f.st, 3);
      // pk is the column's 1-based position in the primary key, or 0. Sorting by it gives the
      // key's order: columns with pk 2 and 1 are listed as the pk 1 column first.
      if (pk > 0) key.emplace_back(pk, c.name);
      info.columns.push_back(std::move(c));
    }
    std::sort(key.begin(), key.end());
    for (auto& [n, col] : key) info.key.push_back(col);
    // An INTEGER PRIMARY KEY is the row id: SQLite generates it.
    if (info.key.size() == 1) {
      for (auto& c : info.columns) {
        if (c.name == info.key[0]) {
          std::string d = c.declared;
          d = com::Upper(d);
          // Only a single-column key declared exactly INTEGER (in any case) is taken as generated;
          // INT or BIGINT are not.
          c.identity = d == "INTEGER";
        }
      }
    }
  }
  return info;
}

}  // namespace ado::detail::sqlite

namespace ado::detail {

std::vector<std::string> SqliteTableNames(Session& s) {
  auto& sq = dynamic_cast<sqlite::SqliteSession&>(s);
  // The escape makes the underscore literal, so only names starting with "sqlite_" are left out.
  // Sorting on type <> 'table' lists tables before views.
  return sq.Names("SELECT name FROM " + (sq.Schema().empty() ? std::string() : sq.Schema() + ".") +
                  "sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                  "ORDER BY type <> 'table', name");
}

}  // namespace ado::detail
