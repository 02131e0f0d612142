// The embedded provider: one SQLite database file with a rollback journal, to which a transaction attaches the
// other databases it writes; dates are Julian day numbers.
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "ColumnValue.h"
#include "SqliteSession.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail::sqlite {

int Progress(void* handle) {
  auto* h = static_cast<Handle*>(handle);
  return h->deadline && Clock::now() > *h->deadline ? 1 : 0;
}

// How long a writer waits for the lock before it takes the turn.
constexpr auto kTurnAfter = std::chrono::milliseconds(50);

int BusyWait(void* handle, int count) {
  auto* h = static_cast<Handle*>(handle);
  const auto now = Clock::now();
  if (count == 0) h->waitSince = now;
  auto left = std::chrono::microseconds::max();
  if (h->busyMs != INT_MAX) {
    const auto until = h->waitSince + std::chrono::milliseconds(h->busyMs);
    if (now >= until) return 0;
    left = std::chrono::duration_cast<std::chrono::microseconds>(until - now) + std::chrono::microseconds(1);
  }
  if (WriterTurn* turn = h->lockTurn) {
    // A writer that has waited long takes the turn (none that comes later begins before it) and is woken as
    // soon as the lock is let go. Until then it lets the others go first and sleeps longer and longer, as
    // SQLite's own waits do: the writer that holds the lock goes on with its next write while its pages are
    // fresh.
    if (now - h->waitSince >= kTurnAfter) turn->TryTake();
    else turn->Leave();
    if (turn->Held()) {
      turn->Await(h->lockSeen, std::min(RetryPause(count), left));
      h->lockSeen = turn->Seen();
      return 1;
    }
  }
  std::this_thread::sleep_for(std::min(WaitPause(count), left));
  return 1;
}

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

void SqliteSession::SetTimeout(int32_t seconds, std::optional<Clock::time_point> until) {
  handle_->busyMs = seconds <= 0 ? INT_MAX : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
  if (until) {
    // What the wait for the turn left of the time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
    handle_->busyMs = static_cast<int>(std::clamp<int64_t>(left, 1, handle_->busyMs));
    deadline_ = until;
  } else if (seconds > 0) {
    deadline_ = Clock::now() + std::chrono::seconds(seconds);
  } else {
    deadline_.reset();
  }
}

std::optional<Clock::time_point> SqliteSession::TakeTurn(WriterTurn& turn, int32_t timeoutSeconds) {
  std::optional<Clock::time_point> until;
  if (timeoutSeconds > 0) until = Clock::now() + std::chrono::seconds(timeoutSeconds);
  if (!turn.Take(until)) RaiseStep(SQLITE_BUSY, timeoutSeconds);
  return until;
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
  // The transaction's BEGIN takes the writer lock.
  if (sql == "BEGIN IMMEDIATE") return ControlInTurn(sql, timeoutSeconds, turn_);
  RunControl(sql, timeoutSeconds, std::nullopt);
}

void SqliteSession::ControlInTurn(const std::string& sql, int32_t timeoutSeconds, WriterTurn& turn) {
  const auto until = TakeTurn(turn, timeoutSeconds);
  InTurn in(*handle_, &turn, false);
  RunControl(sql, timeoutSeconds, until);
}

void SqliteSession::RunControl(const std::string& sql, int32_t timeoutSeconds, std::optional<Clock::time_point> until) {
  SetTimeout(timeoutSeconds, until);
  CountRoundTrip();
  const bool inTransaction = sq_.sqlite3_get_autocommit(db_) == 0;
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
  // The transaction ended (committed, rolled back, or lost with a failure): its writer lock is free.
  if (inTransaction && sq_.sqlite3_get_autocommit(db_)) turn_.Released();
  if (rc != SQLITE_OK) RaiseStep(rc, timeoutSeconds);
}

bool SqliteSession::Prepare(const std::string& sql, bool keep, const RunOptions& opt, Prepared& p, bool raise) {
  if (keep && cachedGeneration_ != SchemaGeneration()) {
    // A schema change of this process may change what a kept statement answers.
    cached_.Clear();
    cachedGeneration_ = SchemaGeneration();
  }
  p.sql = &sql;
  if (keep) {
    if (CachedStatement* c = cached_.Find(sql)) {
      p.st = p.kept.st = c->st;
      p.columns = c->columns;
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
  p.columns = std::make_shared<const std::vector<ColumnMeta>>(Columns(st, false));
  cached_.Put(sql, CachedStatement{st, p.columns});
  p.st = p.kept.st = st;
  return true;
}

Result SqliteSession::Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                          const AdjustColumns& adjust, const StatementFrame& frame) {
  if (frame.begin) Control(Can().beginText, opt.timeoutSeconds);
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

}  // namespace ado::detail::sqlite
