// The embedded provider: one SQLite database file in WAL mode; dates are Julian day numbers.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Session.h"
#include "SqlDate.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Path.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

using Clock = std::chrono::steady_clock;

class SqliteSession final : public Session {
 public:
  SqliteSession(const ConnectionSettings& s, sqlite3* db) : Session(s), db_(db) {
    sqlite3_progress_handler(db_, 1000, &SqliteSession::Progress, this);
  }
  ~SqliteSession() override { sqlite3_close_v2(db_); }

  std::string Placeholder(int index) const override {
    std::string p(1, '?');
    return p.append(std::to_string(index));
  }
  bool Healthy() override { return db_ != nullptr; }

  const TableInfo& Table(const std::string& name) override;

 protected:
  Result Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
             const AdjustColumns& adjust) override;
  void Control(const std::string& sql, int32_t timeoutSeconds) override;
  // The writer lock is taken at the start, so that two transactions wait for each other instead of failing.
  std::string BeginText() const override { return "BEGIN IMMEDIATE"; }
  bool TransactionLost() override { return sqlite3_get_autocommit(db_) != 0; }

 private:
  static int Progress(void* self) {
    auto* s = static_cast<SqliteSession*>(self);
    return s->deadline_ && Clock::now() > *s->deadline_ ? 1 : 0;
  }
  void SetTimeout(int32_t seconds);
  [[noreturn]] void RaiseStep(int rc, int32_t timeoutSeconds);
  com::Variant Value(sqlite3_stmt* st, int i, Kind kind);
  void Bind(sqlite3_stmt* st, const std::vector<com::Variant>& params);

  sqlite3* db_;
  std::optional<Clock::time_point> deadline_;
};

struct Finalizer {
  sqlite3_stmt* st = nullptr;
  ~Finalizer() {
    if (st) sqlite3_finalize(st);
  }
};

void SqliteSession::SetTimeout(int32_t seconds) {
  int ms = seconds <= 0 ? INT_MAX : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
  sqlite3_busy_timeout(db_, ms);
  if (seconds > 0) deadline_ = Clock::now() + std::chrono::seconds(seconds);
  else deadline_.reset();
}

void SqliteSession::RaiseStep(int rc, int32_t timeoutSeconds) {
  int primary = rc & 0xff;
  std::string msg = sqlite3_errmsg(db_);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    Fail(errors::Timeout, "Timeout expired: the database is locked by another transaction (waited " +
                              std::to_string(timeoutSeconds) + " seconds).");
  if (primary == SQLITE_INTERRUPT)
    Fail(errors::Timeout, "Query timeout expired (" + std::to_string(timeoutSeconds) + " seconds).");
  if (primary == SQLITE_CONSTRAINT) Fail(errors::IntegrityViolation, msg);
  Fail(errors::Unspecified, msg);
}

void SqliteSession::Control(const std::string& sql, int32_t timeoutSeconds) {
  SetTimeout(timeoutSeconds);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  deadline_.reset();
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) RaiseStep(rc, timeoutSeconds);
}

void SqliteSession::Bind(sqlite3_stmt* st, const std::vector<com::Variant>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const com::Variant& v = params[i];
    int idx = static_cast<int>(i + 1);
    switch (v.Type()) {
      case com::VT::Empty:
      case com::VT::Null:
      case com::VT::Missing: sqlite3_bind_null(st, idx); break;
      case com::VT::Integer:
      case com::VT::Long:
      case com::VT::Byte: sqlite3_bind_int64(st, idx, v.ToLong()); break;
      case com::VT::Boolean: sqlite3_bind_int64(st, idx, v.ToBool() ? 1 : 0); break;
      case com::VT::Single:
      case com::VT::Double:
      case com::VT::Currency: sqlite3_bind_double(st, idx, v.ToDouble()); break;
      case com::VT::Date: sqlite3_bind_double(st, idx, JulianFromDate(v.ToDate())); break;
      default: {
        std::string s = v.ToString();
        sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
  }
}

com::Variant IntegerValue(sqlite3_int64 n) {
  if (n >= INT32_MIN && n <= INT32_MAX) return com::Variant(static_cast<int32_t>(n));
  return com::Variant(static_cast<double>(n));
}

com::Variant SqliteSession::Value(sqlite3_stmt* st, int i, Kind kind) {
  int type = sqlite3_column_type(st, i);
  if (type == SQLITE_NULL) return com::Variant::Null();
  auto text = [&] {
    const unsigned char* p = sqlite3_column_text(st, i);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, i)));
  };
  switch (kind) {
    case Kind::Long:
      if (type == SQLITE_INTEGER) return IntegerValue(sqlite3_column_int64(st, i));
      if (type == SQLITE_FLOAT) {
        double d = sqlite3_column_double(st, i);
        if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) return com::Variant(static_cast<int32_t>(d));
        return com::Variant(d);
      }
      if (auto n = com::ParseNumber(text()); n && *n == std::trunc(*n) && *n >= INT32_MIN && *n <= INT32_MAX)
        return com::Variant(static_cast<int32_t>(*n));
      return com::Variant(text());
    case Kind::Double:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return com::Variant(sqlite3_column_double(st, i));
      if (auto n = com::ParseNumber(text())) return com::Variant(*n);
      return com::Variant(text());
    case Kind::Date:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return com::Variant(DateFromJulian(sqlite3_column_double(st, i)));
      if (auto d = ParseDateText(text())) return com::Variant(*d);
      return com::Variant(text());
    case Kind::Boolean:
      if (type == SQLITE_INTEGER) return com::Variant(sqlite3_column_int64(st, i) != 0);
      return com::Variant(text());
    case Kind::String:
      if (type == SQLITE_FLOAT) return com::Variant(com::FormatDouble(sqlite3_column_double(st, i)));
      return com::Variant(text());
    case Kind::Unknown: break;
  }
  if (type == SQLITE_INTEGER) return IntegerValue(sqlite3_column_int64(st, i));
  if (type == SQLITE_FLOAT) return com::Variant(sqlite3_column_double(st, i));
  return com::Variant(text());
}

int32_t SizeOfDeclared(const char* decl) {
  if (!decl) return 0;
  const char* p = std::strchr(decl, '(');
  return p ? std::atoi(p + 1) : 0;
}

Result SqliteSession::Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                          const AdjustColumns& adjust) {
  Finalizer f;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &f.st, nullptr);
  if (rc != SQLITE_OK) {
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) RaiseStep(rc, opt.timeoutSeconds);
    Fail(errors::CommandError, sqlite3_errmsg(db_));
  }
  if (!f.st) return Result{};  // nothing but a comment
  Bind(f.st, params);
  Result r;
  int ncol = sqlite3_column_count(f.st);
  r.isQuery = ncol > 0;
  for (int i = 0; i < ncol; ++i) {
    ColumnMeta m;
    m.name = sqlite3_column_name(f.st, i);
    const char* decl = sqlite3_column_decltype(f.st, i);
    m.kind = decl ? KindOfDeclaredType(decl) : Kind::Unknown;
    m.definedSize = SizeOfDeclared(decl);
    if (opt.baseNames) {
      if (const char* t = sqlite3_column_table_name(f.st, i)) m.baseTable = t;
      if (const char* c = sqlite3_column_origin_name(f.st, i)) m.baseColumn = c;
    }
    r.columns.push_back(std::move(m));
  }
  if (adjust && ncol > 0) adjust(r.columns);
  SetTimeout(opt.timeoutSeconds);
  for (;;) {
    rc = sqlite3_step(f.st);
    if (rc == SQLITE_ROW) {
      if (opt.maxRows > 0 && static_cast<int64_t>(r.rows.size()) >= opt.maxRows) break;
      std::vector<com::Variant> row;
      row.reserve(static_cast<size_t>(ncol));
      for (int i = 0; i < ncol; ++i) row.push_back(Value(f.st, i, r.columns[static_cast<size_t>(i)].kind));
      r.rows.push_back(std::move(row));
      continue;
    }
    if (rc == SQLITE_DONE) break;
    deadline_.reset();
    RaiseStep(rc, opt.timeoutSeconds);
  }
  deadline_.reset();
  if (!r.isQuery) r.rowsAffected = sqlite3_changes(db_);
  else if (sqlite3_stmt_readonly(f.st) == 0) r.rowsAffected = sqlite3_changes(db_);
  return r;
}

const TableInfo& SqliteSession::Table(const std::string& name) {
  CheckTablesGeneration();
  std::string key = name;
  key = com::Upper(key);
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
  TableInfo info;
  {
    Finalizer f;
    const char* q = "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
    if (sqlite3_prepare_v2(db_, q, -1, &f.st, nullptr) != SQLITE_OK) Fail(errors::Unspecified, sqlite3_errmsg(db_));
    sqlite3_bind_text(f.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(f.st) == SQLITE_ROW) {
      info.exists = true;
      info.name = reinterpret_cast<const char*>(sqlite3_column_text(f.st, 0));
    }
  }
  if (info.exists) {
    Finalizer f;
    const char* q = "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid";
    if (sqlite3_prepare_v2(db_, q, -1, &f.st, nullptr) != SQLITE_OK) Fail(errors::Unspecified, sqlite3_errmsg(db_));
    sqlite3_bind_text(f.st, 1, info.name.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<int, std::string>> key;
    while (sqlite3_step(f.st) == SQLITE_ROW) {
      TableColumn c;
      c.name = reinterpret_cast<const char*>(sqlite3_column_text(f.st, 0));
      const unsigned char* decl = sqlite3_column_text(f.st, 1);
      c.declared = decl ? reinterpret_cast<const char*>(decl) : "";
      c.kind = KindOfDeclaredType(c.declared);
      c.size = SizeOfDeclared(c.declared.c_str());
      c.nullable = sqlite3_column_int(f.st, 2) == 0;
      int pk = sqlite3_column_int(f.st, 3);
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
          c.identity = d == "INTEGER";
        }
      }
    }
  }
  // A table that does not exist yet is asked for again next time (another process may create it).
  if (!info.exists) {
    missing_ = std::move(info);
    return missing_;
  }
  return tables_.emplace(key, std::move(info)).first->second;
}

}  // namespace

std::unique_ptr<Session> OpenSqliteSession(const ConnectionSettings& s, int32_t connectTimeout) {
  sqlite3* db = nullptr;
  // A new database file is made readable by its owner only; its journal, WAL and shared-memory files take
  // the database file's permissions.
  if (const char* file = com::FilePath(s.dataSource, kSourceSQLite); *file && s.dataSource != ":memory:") {
    int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  int rc = sqlite3_open_v2(com::FilePath(s.dataSource, kSourceSQLite), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    if (db) sqlite3_close_v2(db);
    com::Raise(errors::Unspecified, kSourceSQLite, "Cannot open the " + s.Describe() + ": " + msg);
  }
  auto session = std::make_unique<SqliteSession>(s, db);
  int ms = connectTimeout <= 0 ? INT_MAX : connectTimeout * 1000;
  sqlite3_busy_timeout(db, ms);
  char* err = nullptr;
  // WAL lets readers go on while one writer works; the pragma answers a row, which exec ignores.
  rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA case_sensitive_like=ON;", nullptr,
                    nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    if (err) sqlite3_free(err);
    com::Raise((rc & 0xff) == SQLITE_BUSY ? errors::Timeout : errors::Unspecified, kSourceSQLite,
               "Cannot open the " + s.Describe() + ": " + msg);
  }
  return session;
}

}  // namespace ado::detail
