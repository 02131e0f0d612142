#pragma once
// The embedded provider's session, whose parts are kept by role: the session, its control and its statements
// (SqliteSession.cpp), a statement run with its values bound and its rows read (SqliteValues.cpp), the catalog
// (SqliteCatalog.cpp), and opening and attaching databases (SqliteConnect.cpp).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MruCache.h"
#include "Session.h"
#include "SqliteLibrary.h"
#include "SqliteTurn.h"

namespace ado::detail::sqlite {

struct Finalizer {
  sqlite3_stmt* st = nullptr;
  ~Finalizer() {
    if (st) Sqlite().sqlite3_finalize(st);
  }
};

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
  // How long a statement waits for a lock another connection holds, and since when the current wait runs.
  int busyMs = 0;
  Clock::time_point waitSince;
  // While a statement asks for a file's writer lock in its turn: that turn, whose releases the waits sleep on,
  // and the count of them seen before the last try.
  WriterTurn* lockTurn = nullptr;
  uint32_t lockSeen = 0;
  ~Handle() {
    if (db) Sqlite().sqlite3_close_v2(db);
  }
};

int Progress(void* handle);

// A statement that asks for the writer lock of the turn's file: the turn taken, given up at the end of the scope
// (after a write on its own, with the lock let go).
struct InTurn {
  Handle& handle;
  WriterTurn* turn;
  bool releasesLock = false;
  InTurn(Handle& h, WriterTurn* t, bool releases) : handle(h), turn(t), releasesLock(releases) {
    if (!turn) return;
    handle.lockTurn = turn;
    handle.lockSeen = turn->Seen();
  }
  ~InTurn() {
    if (!turn) return;
    handle.lockTurn = nullptr;
    turn->Leave();
    if (releasesLock) turn->Released();
  }
  InTurn(const InTurn&) = delete;
  InTurn& operator=(const InTurn&) = delete;
};
// The connection's busy handler: tries the lock again after a short pause until the statement's wait is over.
int BusyWait(void* handle, int count);

// The write-backs of a batch and the callers' statements with their literals bound, per session.
constexpr size_t kCachedStatements = 32;
int32_t SizeOfDeclared(const char* decl);

class SqliteSession final : public Session {
 public:
  // With host: a session of the database attached to host's connection under schema.
  SqliteSession(const ConnectionSettings& s, std::shared_ptr<Handle> handle, std::shared_ptr<Session> host = nullptr,
                std::string schema = {})
      : Session(s, CapabilitiesOf(host != nullptr)),
        sq_(Sqlite()),
        handle_(std::move(handle)),
        db_(handle_->db),
        deadline_(handle_->deadline),
        host_(std::move(host)),
        schema_(std::move(schema)),
        turn_(s.dataSource == ":memory:" ? std::string() : s.dataSource) {
    sq_.sqlite3_progress_handler(db_, 1000, &Progress, handle_.get());
  }
  ~SqliteSession() override { cached_.Clear(); }
  const std::string& Schema() const { return schema_; }
  const std::shared_ptr<Handle>& SharedHandle() const { return handle_; }
  // Session control of the layer (not counted).
  void ControlText(const std::string& sql, int32_t timeoutSeconds) { Control(sql, timeoutSeconds); }
  // Runs sql, which asks for the writer lock of the file whose turn is given (this session's or that of a
  // database attached to it), in that turn (not counted).
  void ControlInTurn(const std::string& sql, int32_t timeoutSeconds, WriterTurn& turn);
  WriterTurn& Turn() { return turn_; }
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

 protected:
  Result Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
             const AdjustColumns& adjust, const StatementFrame& frame) override;
  TableInfo ReadTable(const std::string& name) override;
  Result RunInsert(const std::string& table, const std::string& insert, const std::string& columns,
                   const std::vector<com::Variant>& params, const RunOptions& opt, const AdjustColumns& adjust,
                   const StatementFrame& frame) override;
  void Control(const std::string& sql, int32_t timeoutSeconds) override;
  FailureLeft AfterFailure() override { return {.lost = sq_.sqlite3_get_autocommit(db_) != 0}; }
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
  static Capabilities CapabilitiesOf(bool attached) {
    Capabilities can;
    // The transaction begins with its first statement that is not a plain read: the reads before it run ahead
    // of the lock, each in a transaction of its own, and read what the transaction would read first had it
    // begun (a writer of the same rows holds them with a locking read, which begins its transaction before it
    // runs). A database attached to this connection takes part in the transaction the connection began.
    can.lateBegin = !attached;
    // A transaction that reads rows to write them back reads the rest under its one writer's lock: a read on
    // its own costs a cycle of the file's locks, and the rows it reads are the transaction's from there on.
    can.writeBackReadBegins = true;
    // The writer lock is taken with the transaction's BEGIN, so that two transactions wait for each other
    // instead of failing.
    can.beginText = "BEGIN IMMEDIATE";
    return can;
  }
  // until: the end of the wait for the turn that came before the statement, which its own wait keeps to.
  void SetTimeout(int32_t seconds, std::optional<Clock::time_point> until = std::nullopt);
  // Waits for the turn within the timeout (raised when it runs out); the end of that time.
  std::optional<Clock::time_point> TakeTurn(WriterTurn& turn, int32_t timeoutSeconds);
  void RunControl(const std::string& sql, int32_t timeoutSeconds, std::optional<Clock::time_point> until);
  [[noreturn]] void RaiseStep(int rc, int32_t timeoutSeconds);
  struct CachedStatement {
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
  WriterTurn turn_;  // of this session's file
  // Prepared statements with parameters (the write-backs, the callers' statements with their literals bound),
  // reused by their text: a batch writes the same statement once per row.
  MruCache<CachedStatement> cached_{kCachedStatements,
                                    [this](const std::string&, CachedStatement& c) { sq_.sqlite3_finalize(c.st); }};
  uint64_t cachedGeneration_ = 0;
};

}  // namespace ado::detail::sqlite
