// The embedded provider: one SQLite database file with a rollback journal, to which a transaction attaches the
// other databases it writes; dates are Julian day numbers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "ColumnValue.h"
#include "Session.h"
#include "SqlDate.h"
#include "SqliteLibrary.h"
#include "SqliteVfs.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Path.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

using Clock = std::chrono::steady_clock;

struct Finalizer {
  sqlite3_stmt* st = nullptr;
  ~Finalizer() {
    if (st) Sqlite().sqlite3_finalize(st);
  }
};

// The write-backs of a batch and the callers' statements with their literals bound, per session.
constexpr size_t kCachedStatements = 32;

// A statement back from use: reset, so that it holds no lock, and unbound, so that it keeps no value.
struct Resetter {
  sqlite3_stmt* st = nullptr;
  ~Resetter() {
    if (st) {
      Sqlite().sqlite3_reset(st);
      Sqlite().sqlite3_clear_bindings(st);
    }
  }
};

// The engine connection, shared by its session and the sessions of the databases attached to it.
struct Handle {
  sqlite3* db = nullptr;
  std::optional<Clock::time_point> deadline;
  ~Handle() {
    if (db) Sqlite().sqlite3_close_v2(db);
  }
};

int Progress(void* handle) {
  auto* h = static_cast<Handle*>(handle);
  return h->deadline && Clock::now() > *h->deadline ? 1 : 0;
}

class SqliteSession final : public Session {
 public:
  SqliteSession(const ConnectionSettings& s, std::shared_ptr<Handle> handle)
      : Session(s), sq_(Sqlite()), handle_(std::move(handle)), db_(handle_->db), deadline_(handle_->deadline) {
    sq_.sqlite3_progress_handler(db_, 1000, &Progress, handle_.get());
  }
  // A session of the database attached to host's connection under schema.
  SqliteSession(const ConnectionSettings& s, std::shared_ptr<Session> host, std::shared_ptr<Handle> handle,
                std::string schema)
      : SqliteSession(s, std::move(handle)) {
    host_ = std::move(host);
    schema_ = std::move(schema);
  }
  ~SqliteSession() override {
    for (auto& c : cached_) sq_.sqlite3_finalize(c.st);
  }
  const std::string& Schema() const { return schema_; }
  const std::shared_ptr<Handle>& SharedHandle() const { return handle_; }
  // Session control of the layer (not counted).
  void ControlText(const std::string& sql, int32_t timeoutSeconds) { Control(sql, timeoutSeconds); }
  void BeginPending(int32_t timeoutSeconds) { BeginNow(timeoutSeconds); }
  // Runs a statement of the layer with one bound text (not counted).
  void ControlWith(const std::string& sql, const std::string& text, int32_t timeoutSeconds);
  // The first column of each row of a query of the layer (not counted).
  std::vector<std::string> Names(const std::string& sql);
  bool Reset() override;

  std::string Placeholder(int index) const override {
    std::string p(1, '?');
    return p.append(std::to_string(index));
  }
  bool Healthy() override { return db_ != nullptr; }

  const TableInfo& Table(const std::string& name) override;

 protected:
  Result Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
             const AdjustColumns& adjust, const StatementFrame& frame) override;
  Result RunInsert(const std::string& table, const std::string& insert, const std::string& columns,
                   const std::vector<com::Variant>& params, const RunOptions& opt, const AdjustColumns& adjust,
                   const StatementFrame& frame) override;
  void Control(const std::string& sql, int32_t timeoutSeconds) override;
  // The writer lock is taken with the transaction's BEGIN, so that two transactions wait for each other
  // instead of failing.
  std::string BeginText() const override { return "BEGIN IMMEDIATE"; }
  // The transaction begins with its first statement that is not a plain read: the reads before it run ahead
  // of the lock, each in a transaction of its own, and read what the transaction would read first had it begun
  // (a writer of the same rows holds them with a locking read, which begins its transaction before it runs).
  // A database attached to this connection takes part in the transaction the connection began.
  bool LateBegin() const override { return !host_; }
  // A transaction that reads rows to write them back reads the rest under its one writer's lock: a read on its
  // own costs a cycle of the file's locks, and the rows it reads are the transaction's from there on.
  bool WriteBackReadBegins() const override { return true; }
  bool TransactionLost() override { return sq_.sqlite3_get_autocommit(db_) != 0; }
  // A transaction that only read has nothing to commit, and a COMMIT would still take the exclusive lock of
  // the file (the transaction began with the writer's): it ends with a ROLLBACK, which only lets the locks go.
  bool EndReadOnlyTransaction() override {
    try {
      Control("ROLLBACK", 0);
    } catch (...) {
      return false;
    }
    return true;
  }

 private:
  void SetTimeout(int32_t seconds);
  [[noreturn]] void RaiseStep(int rc, int32_t timeoutSeconds);
  com::Variant Value(sqlite3_stmt* st, int i, Kind kind);
  void Bind(sqlite3_stmt* st, const std::vector<com::Variant>& params);
  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* st;
    std::shared_ptr<const std::vector<ColumnMeta>> columns;  // without base names
  };
  // A statement ready to run: a kept one (reset after its use) or one of its own (finalized after it).
  struct Prepared {
    sqlite3_stmt* st = nullptr;
    const std::string* sql = nullptr;
    std::shared_ptr<const std::vector<ColumnMeta>> columns;  // of a kept statement
    Finalizer own;
    Resetter kept;
  };
  // Prepares sql (keep: from and into the kept statements); false with nothing prepared when the engine
  // refuses it and raise is false.
  bool Prepare(const std::string& sql, bool keep, const RunOptions& opt, Prepared& p, bool raise = true);
  Result Step(Prepared& p, const std::vector<com::Variant>& params, const RunOptions& opt, const AdjustColumns& adjust);
  std::vector<ColumnMeta> Columns(sqlite3_stmt* st, bool baseNames);

  const SqliteLibrary& sq_;  // looked up once: the row loops call an entry point per value
  std::shared_ptr<Handle> handle_;
  sqlite3* db_;
  std::optional<Clock::time_point>& deadline_;  // the handle's: its progress handler reads it
  std::shared_ptr<Session> host_;  // an attached database's: the session whose connection it uses
  std::string schema_;  // an attached database's: its schema name on that connection
  // Prepared statements with parameters (the write-backs, the callers' statements with their literals bound),
  // reused by their text: a batch writes the same statement once per row. The most recently used come first.
  std::vector<CachedStatement> cached_;
  uint64_t cachedGeneration_ = 0;
};

void SqliteSession::ControlWith(const std::string& sql, const std::string& text, int32_t timeoutSeconds) {
  SetTimeout(timeoutSeconds);
  Finalizer f;
  CountRoundTrip();
  int rc = sq_.sqlite3_prepare_v2(db_, sql.c_str(), -1, &f.st, nullptr);
  if (rc == SQLITE_OK) {
    sq_.sqlite3_bind_text(f.st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    while ((rc = sq_.sqlite3_step(f.st)) == SQLITE_ROW) {}
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  deadline_.reset();
  if (rc != SQLITE_OK) RaiseStep(rc, timeoutSeconds);
}

std::vector<std::string> SqliteSession::Names(const std::string& sql) {
  Finalizer f;
  CountRoundTrip();
  if (sq_.sqlite3_prepare_v2(db_, sql.c_str(), -1, &f.st, nullptr) != SQLITE_OK)
    Fail(errors::Unspecified, sq_.sqlite3_errmsg(db_));
  std::vector<std::string> out;
  int rc;
  while ((rc = sq_.sqlite3_step(f.st)) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sq_.sqlite3_column_text(f.st, 0)));
  if (rc != SQLITE_DONE) RaiseStep(rc, 0);
  return out;
}

// Nothing of the last caller may reach the next: a temporary table, view or trigger would take the place of a
// table of the same name, a database a caller attached would answer for names the database lacks. A session
// holding either is closed rather than cleaned, which no caller of the layer needs.
bool SqliteSession::Reset() {
  if (!Session::Reset()) return false;
  if (!TakeLeftState()) return true;
  try {
    return Names("SELECT name FROM temp.sqlite_master UNION ALL SELECT name FROM pragma_database_list WHERE name "
                 "NOT IN ('main', 'temp')")
        .empty();
  } catch (...) {
    return false;
  }
}

void SqliteSession::SetTimeout(int32_t seconds) {
  int ms = seconds <= 0 ? INT_MAX : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
  sq_.sqlite3_busy_timeout(db_, ms);
  if (seconds > 0) deadline_ = Clock::now() + std::chrono::seconds(seconds);
  else deadline_.reset();
}

void SqliteSession::RaiseStep(int rc, int32_t timeoutSeconds) {
  int primary = rc & 0xff;
  std::string msg = sq_.sqlite3_errmsg(db_);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    Fail(errors::Timeout, "Timeout expired: the database is locked by another transaction (waited " +
                              std::to_string(timeoutSeconds) + " seconds).");
  if (primary == SQLITE_INTERRUPT)
    Fail(errors::Timeout, "Query timeout expired (" + std::to_string(timeoutSeconds) + " seconds).");
  if (primary == SQLITE_CONSTRAINT) Fail(errors::IntegrityViolation, msg);
  Fail(errors::Unspecified, msg);
}

namespace {

// The transaction control of the layer, one statement each, which every transaction sends again.
bool KeptControl(const std::string& sql) {
  if (sql.find(';') != std::string::npos) return false;
  for (const char* w : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT ", "RELEASE SAVEPOINT "})
    if (sql.rfind(w, 0) == 0) return true;
  return false;
}

}  // namespace

void SqliteSession::Control(const std::string& sql, int32_t timeoutSeconds) {
  SetTimeout(timeoutSeconds);
  CountRoundTrip();
  int rc;
  Prepared p;
  // Kept prepared with the statements: the engine's answer is the same as to the text run anew.
  if (KeptControl(sql) && Prepare(sql, true, RunOptions{}, p, false) && p.st) {
    while ((rc = sq_.sqlite3_step(p.st)) == SQLITE_ROW) {}
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  } else {
    char* err = nullptr;
    rc = sq_.sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (err) sq_.sqlite3_free(err);
  }
  deadline_.reset();
  if (rc != SQLITE_OK) RaiseStep(rc, timeoutSeconds);
}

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

bool SqliteSession::Prepare(const std::string& sql, bool keep, const RunOptions& opt, Prepared& p, bool raise) {
  if (keep && cachedGeneration_ != SchemaGeneration()) {
    // A schema change of this process may change what a kept statement answers.
    for (auto& c : cached_) sq_.sqlite3_finalize(c.st);
    cached_.clear();
    cachedGeneration_ = SchemaGeneration();
  }
  p.sql = &sql;
  if (keep) {
    for (size_t i = 0; i < cached_.size(); ++i) {
      if (cached_[i].sql != sql) continue;
      if (i > 0)
        std::rotate(cached_.begin(), cached_.begin() + static_cast<std::ptrdiff_t>(i),
                    cached_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      p.st = p.kept.st = cached_.front().st;
      p.columns = cached_.front().columns;
      return true;
    }
  }
  sqlite3_stmt* st = nullptr;
  int rc = sq_.sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                                  &st, nullptr);
  if (rc != SQLITE_OK) {
    if (!raise) return false;
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) RaiseStep(rc, opt.timeoutSeconds);
    const char* msg = sq_.sqlite3_errmsg(db_);
    if (std::strncmp(msg, "too many columns in result set", 30) == 0) RefuseFieldCount(kSourceSQLite);
    Fail(errors::CommandError, msg);
  }
  if (!st) return true;  // nothing but a comment
  // PostgreSQL's limit of a select list, which SQLite's is above.
  if (static_cast<size_t>(sq_.sqlite3_column_count(st)) > kMostFields) {
    sq_.sqlite3_finalize(st);
    RefuseFieldCount(kSourceSQLite);
  }
  if (!keep) {
    p.st = p.own.st = st;
    return true;
  }
  if (cached_.size() == kCachedStatements) {
    sq_.sqlite3_finalize(cached_.back().st);
    cached_.pop_back();
  }
  p.columns = std::make_shared<const std::vector<ColumnMeta>>(Columns(st, false));
  cached_.insert(cached_.begin(), CachedStatement{sql, st, p.columns});
  p.st = p.kept.st = st;
  return true;
}

Result SqliteSession::Step(Prepared& p, const std::vector<com::Variant>& params, const RunOptions& opt,
                           const AdjustColumns& adjust) {
  sqlite3_stmt* const st = p.st;
  Bind(st, params);
  Result r;
  // A kept statement that the engine prepared again after a change by another process answers anew.
  const bool known = p.columns && !opt.baseNames && static_cast<int>(p.columns->size()) == sq_.sqlite3_column_count(st);
  r.columns = known ? *p.columns : Columns(st, opt.baseNames);
  int ncol = static_cast<int>(r.columns.size());
  r.isQuery = ncol > 0;
  if (adjust && ncol > 0) adjust(r.columns);
  SetTimeout(opt.timeoutSeconds);
  const int reprepared = p.kept.st ? sq_.sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
  for (bool first = true;; first = false) {
    const int rc = sq_.sqlite3_step(st);
    if (first && p.kept.st && sq_.sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) != reprepared) {
      // Another process changed the schema: the engine prepared the kept statement again, whose columns may
      // differ from those it had.
      r.columns = Columns(st, opt.baseNames);
      ncol = static_cast<int>(r.columns.size());
      r.isQuery = ncol > 0;
      if (adjust && ncol > 0) adjust(r.columns);
    }
    if (rc == SQLITE_ROW) {
      if (opt.maxRows > 0 && static_cast<int64_t>(r.rows.size()) >= opt.maxRows) break;
      std::vector<com::Variant> row;
      row.reserve(static_cast<size_t>(ncol));
      for (int i = 0; i < ncol; ++i) row.push_back(Value(st, i, r.columns[static_cast<size_t>(i)].kind));
      r.rows.push_back(std::move(row));
      continue;
    }
    if (rc == SQLITE_DONE) break;
    deadline_.reset();
    if (first && p.kept.st && p.sql && (rc & 0xff) == SQLITE_ERROR) {
      // A kept statement that the engine could not prepare again fails as the text prepared anew would.
      const std::string msg = sq_.sqlite3_errmsg(db_);
      Finalizer probe;
      if (sq_.sqlite3_prepare_v2(db_, p.sql->c_str(), static_cast<int>(p.sql->size()), &probe.st, nullptr) !=
          SQLITE_OK)
        Fail(errors::CommandError, sq_.sqlite3_errmsg(db_));
      Fail(errors::Unspecified, msg);
    }
    RaiseStep(rc, opt.timeoutSeconds);
  }
  deadline_.reset();
  r.readOnly = sq_.sqlite3_stmt_readonly(st) != 0;
  if (!r.isQuery) r.rowsAffected = sq_.sqlite3_changes(db_);
  else if (!r.readOnly) r.rowsAffected = sq_.sqlite3_changes(db_);
  return r;
}

Result SqliteSession::Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                          const AdjustColumns& adjust, const StatementFrame& frame) {
  if (frame.begin) Control(BeginText(), opt.timeoutSeconds);
  if (frame.group) Control(*frame.group, opt.timeoutSeconds);
  CountRoundTrip();
  Prepared p;
  // Only statements with parameters are kept: the caller's own statements are texts with their values in them.
  Prepare(sql, !params.empty(), opt, p);
  if (!p.st) return Result{};
  return Step(p, params, opt, adjust);
}

// A RETURNING clause on a table with indexes makes every insert keep a statement journal, which inside the
// batch's savepoint grows by pages per row. The row is read back by its row id instead, with the columns
// and kinds the clause would answer.
Result SqliteSession::RunInsert(const std::string& table, const std::string& insert, const std::string& columns,
                                const std::vector<com::Variant>& params, const RunOptions& opt,
                                const AdjustColumns& adjust, const StatementFrame& frame) {
  if (columns.empty()) return Run(insert, params, opt, adjust, frame);
  Prepared back;
  // A table without row ids, a view or a column named ROWID keeps the clause.
  const TableInfo& info = Table(table);
  if (!info.exists || info.Find("rowid") ||
      !Prepare("SELECT " + columns + " FROM " + QuoteName(table) + " WHERE rowid = ?1", true, opt, back, false) ||
      !back.st)
    return Run(insert + " RETURNING " + columns, params, opt, adjust, frame);
  // The read stays kept while the insert is prepared: it is the most recent, and one more pushes out the oldest.
  Result inserted = Run(insert, params, opt, {}, frame);
  sq_.sqlite3_bind_int64(back.st, 1, sq_.sqlite3_last_insert_rowid(db_));
  Result r = Step(back, {}, opt, adjust);
  r.rowsAffected = inserted.rowsAffected;
  r.readOnly = false;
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
    CountRoundTrip();
    const std::string q = "SELECT name FROM " + (schema_.empty() ? std::string() : schema_ + ".") +
                          "sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
    if (sq_.sqlite3_prepare_v2(db_, q.c_str(), -1, &f.st, nullptr) != SQLITE_OK)
      Fail(errors::Unspecified, sq_.sqlite3_errmsg(db_));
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
  const SqliteLibrary& sq = Sqlite();  // before the file is made: without the library nothing is left behind
  sqlite3* db = nullptr;
  // A new database file is made readable by its owner only; its journal file takes
  // the database file's permissions.
  if (const char* file = com::FilePath(s.dataSource, kSourceSQLite); *file && s.dataSource != ":memory:") {
    int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  // A database attached to the connection is opened with the connection's file layer.
  int rc = sq.sqlite3_open_v2(com::FilePath(s.dataSource, kSourceSQLite), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, UnsyncedVfs());
  if (rc != SQLITE_OK) {
    std::string msg = db ? sq.sqlite3_errmsg(db) : "out of memory";
    if (db) sq.sqlite3_close_v2(db);
    com::Raise(errors::Unspecified, kSourceSQLite, "Cannot open the " + s.Describe() + ": " + msg);
  }
  auto handle = std::make_shared<Handle>();
  handle->db = db;
  auto session = std::make_unique<SqliteSession>(s, handle);
  int ms = connectTimeout <= 0 ? INT_MAX : connectTimeout * 1000;
  sq.sqlite3_busy_timeout(db, ms);
  char* err = nullptr;
  // A rollback journal, not WAL: a transaction that writes this database and another attached to it commits
  // both or neither only with one (WAL commits each file on its own), and only when both files are at a safety
  // level above OFF, which has SQLite write the super-journal that decides both (an attached file takes the
  // library's default, FULL). The file layer leaves the syncs out (SqliteVfs.h). A database left in WAL mode
  // changes over when no other connection has it open. The pragma answers a row, which exec ignores.
  rc = sq.sqlite3_exec(db, "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=NORMAL; PRAGMA case_sensitive_like=ON;",
                       nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sq.sqlite3_errmsg(db);
    if (err) sq.sqlite3_free(err);
    com::Raise((rc & 0xff) == SQLITE_BUSY ? errors::Timeout : errors::Unspecified, kSourceSQLite,
               "Cannot open the " + s.Describe() + ": " + msg);
  }
  return session;
}

std::vector<std::string> SqliteTableNames(Session& s) {
  auto& sq = dynamic_cast<SqliteSession&>(s);
  return sq.Names("SELECT name FROM " + (sq.Schema().empty() ? std::string() : sq.Schema() + ".") +
                  "sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                  "ORDER BY type <> 'table', name");
}

std::shared_ptr<Session> AttachSqliteSession(const std::shared_ptr<Session>& host, const ConnectionSettings& s,
                                             const std::vector<std::string>& hostTables,
                                             const std::vector<std::string>& tables, int32_t timeoutSeconds) {
  auto& h = dynamic_cast<SqliteSession&>(*host);
  std::string clash;
  for (const auto& t : tables)
    for (const auto& ht : hostTables)
      if (com::SameTextIgnoringCase(t, ht)) clash += (clash.empty() ? "" : ", ") + t;
  if (!clash.empty())
    h.Fail(errors::Unspecified, "The " + h.settings().Describe() + " and the " + s.Describe() +
                                    " both hold the tables " + clash + ": one transaction cannot write both.");
  static std::atomic<uint64_t> next{1};
  const std::string schema = "zeqo_attached" + std::to_string(next++);
  // What the attached database runs is of the connection's transaction: it begins now, when the connection
  // has run only reads ahead of it.
  h.BeginPending(timeoutSeconds);
  h.ControlWith("ATTACH DATABASE ?1 AS " + schema, com::FilePath(s.dataSource, kSourceSQLite), timeoutSeconds);
  auto attached = std::make_shared<SqliteSession>(s, host, h.SharedHandle(), schema);
  try {
    auto mode = attached->Names("PRAGMA " + schema + ".journal_mode");
    if (!mode.empty() && com::SameTextIgnoringCase(mode[0], "wal"))
      h.Fail(errors::Unspecified, "The " + s.Describe() +
                                      " is in WAL mode and open elsewhere: it cannot commit with another database.");
    // The writer lock of the attached database, waited for as BEGIN IMMEDIATE waits for the first: a write of
    // nothing takes it.
    if (!tables.empty()) {
      const auto& t = tables.front();
      std::string quoted = "\"";
      for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      h.ControlText("DELETE FROM " + schema + "." + quoted + "\" WHERE 0", timeoutSeconds);
    }
  } catch (...) {
    DetachSqliteSession(*host, *attached);
    throw;
  }
  attached->JoinTransaction();
  return attached;
}

void DetachSqliteSession(Session& host, Session& attached) {
  auto& a = dynamic_cast<SqliteSession&>(attached);
  a.Retire();
  auto& h = dynamic_cast<SqliteSession&>(host);
  try {
    h.ControlText("DETACH DATABASE " + a.Schema(), 0);
  } catch (...) {
    h.NoteLeftState();  // still attached: the pool closes the session instead of keeping it
  }
}

}  // namespace ado::detail
