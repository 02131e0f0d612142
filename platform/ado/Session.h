#pragma once
// A physical database session behind one interface for both engines. Sessions are used by one thread at a
// time (the pool hands each to one connection or transaction). The base runs a caller's statements
// (Session.cpp), reads them for the kinds of their results (SessionTyping.cpp) and keeps the transaction's state
// (SessionTransaction.cpp); an engine tells what it can do (Capabilities) and supplies what it runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ConnectionString.h"
#include "Dialect.h"
#include "com/Text.h"
#include "com/Variant.h"

namespace ado::detail {

struct ColumnMeta {
  std::string name;  // as the engine names it
  Kind kind = Kind::Unknown;
  int32_t definedSize = 0;
  std::string baseTable, baseColumn;  // catalog names; empty for computed columns or when not asked for
  // PostgreSQL: the table and column number the base names were read from (a kept list is reused only for the
  // same ones).
  uint32_t baseRelation = 0;
  int32_t baseNumber = 0;
};

struct Result {
  bool isQuery = false;
  std::vector<ColumnMeta> columns;  // empty while kept holds them
  // The columns of an engine's kept statement, answered unchanged: shared, not copied per run.
  std::shared_ptr<const std::vector<ColumnMeta>> kept;
  const std::vector<ColumnMeta>& Columns() const { return kept ? *kept : columns; }
  std::vector<std::vector<com::Variant>> rows;
  int64_t rowsAffected = 0;
  bool readOnly = false;  // the engine answered it as a plain read (left false when a provider cannot tell)
};

struct TableColumn {
  std::string name;  // catalog spelling
  std::string declared;
  Kind kind = Kind::Unknown;
  int32_t size = 0;
  bool nullable = true;
  bool identity = false;  // the database generates it
  bool small = false;  // a whole number of 16 bits, by the declared type (TableInfo::Index)
  bool wide = false;  // a whole number wider than 32 bits, likewise
};

struct TableInfo {
  bool exists = false;
  std::string name;  // catalog spelling
  std::vector<TableColumn> columns;
  std::vector<std::string> key;  // catalog spelling, key order
  const TableColumn* Find(const std::string& column) const;  // case ignored
  void Index();  // after the columns are read: Find looks them up by name instead of going through them

 private:
  com::ByText<size_t> byName_;  // lower case; the first column of a name
};

struct RunOptions {
  int32_t timeoutSeconds = 30;  // 0: no limit
  int64_t maxRows = 0;  // 0: all
  // Fill ColumnMeta::baseTable/baseColumn: asked for by a recordset whose rows may be written back, which is
  // thus a read of a transaction that means to write (Session::WriteBackReadBegins).
  bool baseNames = false;
  bool literals = false;  // the parameters are the statement's own literal values (Statement::values)
  // A statement of the layer's own that runs right after this one, in its text and its transaction, and fails
  // with it (AfterInsert); null or empty: none.
  const std::string* after = nullptr;
};

// Called once the columns are known and before values are converted: lets the caller set their kinds.
using AdjustColumns = std::function<void(std::vector<ColumnMeta>&)>;

// Session control that travels with a statement, so that a provider can send it in the same round trip.
struct StatementFrame {
  bool begin = false;  // the transaction's BEGIN, not sent yet
  bool savepoint = false;  // SAVEPOINT zeqo_stmt before the statement, released after it
  const std::string* group = nullptr;  // the BEGIN or SAVEPOINT of the group the statement is the first of
};

// A statement's run as the guarded run calls it: a callable of the caller's, used only during the call it is
// given to, so nothing of it is copied or allocated (as a std::function would, once per statement).
class StatementRun {
 public:
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, StatementRun>)
  StatementRun(const F& f)  // NOLINT: made from the caller's lambda where it is passed
      : f_(&f), call_([](const void* f, const StatementFrame& frame) { return (*static_cast<const F*>(f))(frame); }) {}
  Result operator()(const StatementFrame& frame) const { return call_(f_, frame); }

 private:
  const void* f_;
  Result (*call_)(const void*, const StatementFrame&);
};

// What an engine can do, asked once when its session is made.
struct Capabilities {
  // BEGIN goes with the transaction's first statement instead of being sent on its own: a transaction that
  // runs nothing costs no round trip, and one that reads costs one for BEGIN and the read together.
  bool lateBegin = false;
  // A savepoint around each statement of a transaction but the first, so that a failed statement leaves the
  // transaction usable (unless the caller's failures end the transaction).
  bool statementSavepoints = false;
  // With a late BEGIN: a read of rows that may be written back begins the transaction before it runs, so that
  // the reads after it run inside the transaction instead of each in one of its own (SQLite: a cycle of the
  // file's locks each).
  bool writeBackReadBegins = false;
  // Prepares its part of a two-phase commit and records the decisions of those it decides.
  bool twoPhase = false;
  const char* beginText = "BEGIN";
};

// Where a session stands with the transaction of a transaction context. A group outside a transaction
// holds one of its own, which the group's depth and OuterGroup tell.
enum class TxState : uint8_t {
  None,  // in no transaction
  BeginDue,  // its BEGIN not sent yet (late BEGIN): nothing of it has reached the engine
  Begun,  // its BEGIN sent, nothing of it run yet: a failure there loses nothing of it
  Running,  // something of it has run, which a failure must not undo
  Lost,  // the engine ended it after a failure: it can only be rolled back
  Retired,  // a joined session whose transaction has ended: every statement is refused
};

// The moves between the states (Session::Move).
enum class TxMove : uint8_t {
  Begin,  // a transaction context's transaction begins
  Join,  // the session takes part in another session's transaction
  BeginSent,  // the BEGIN went on its own or in front of a group
  Ran,  // a read of the transaction, or a group's release, went through
  Wrote,  // a statement that may have written went through
  Failed,  // a statement failed: it may have written
  Restart,  // the engine rolled the transaction back to its start: it begins again with its next statement
  RolledBackToStart,  // as Restart, with what it wrote undone (a group begun at its start rolled back)
  Lose,  // the engine ended the transaction after a failure
  End,  // committed, rolled back or prepared
  Retire,
};

class Session {
 public:
  Session(ConnectionSettings settings, const Capabilities& can);
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Engine engine() const { return settings_.engine; }
  const ConnectionSettings& settings() const { return settings_; }
  const char* Source() const { return EngineSource(settings_.engine); }

  // Runs a translated statement of a caller: counted, subject to the injected fault, and inside a
  // transaction kept from spoiling it when it fails.
  Result Execute(const Statement& st, const RunOptions& opt);
  // Runs a statement the layer wrote itself (write-back), with bound parameters; counted like the others.
  // kinds, when given, are the kinds of the returned columns.
  Result ExecuteGenerated(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                          const std::vector<Kind>* kinds = nullptr);
  // A generated insert into table that answers the new row's columns (a list of quoted names; none when
  // empty), counted as one statement.
  Result ExecuteInsert(const std::string& table, const std::string& insert, const std::string& columns,
                       const std::vector<com::Variant>& params, const RunOptions& opt,
                       const std::vector<Kind>* kinds = nullptr);

  // The transaction of a transaction context.
  void BeginTransaction(int32_t timeoutSeconds);
  // Commits the transaction; decision, when given, is written in the same commit (the decision record of a
  // two-phase commit whose other databases are prepared under that identifier).
  void CommitTransaction(const std::string* decision = nullptr);
  void RollbackTransaction();
  bool InTransaction() const {
    return tx_ == TxState::BeginDue || tx_ == TxState::Begun || tx_ == TxState::Running || tx_ == TxState::Lost;
  }
  // In no transaction or group, with nothing a caller left in it: a nested call of the thread that holds it may
  // run on it too (AcquireSession).
  bool Idle() const { return tx_ == TxState::None && groupDepth_ == 0 && !joined_ && !leftState_ && !callerState_; }
  // The transaction has sent a statement that may have written (or a group of statements).
  bool WroteInTransaction() const { return Sent() && (transactionWrote_ || groupDepth_ > 0); }
  // Connection::SetFailuresEndTransaction on the session's transaction: the setting before (false where the
  // engine keeps nothing of it).
  bool SetFailuresEndTransaction(bool on);

  // Takes part in the transaction that another session on the same engine connection began and ends (a SQLite
  // database attached to the transaction's connection): commit and rollback send nothing, schema changes are
  // refused (they would go to the other session's database), and once retired every statement is refused.
  void JoinTransaction();
  bool Joined() const { return joined_; }
  void Retire() { Move(TxMove::Retire); }
  // Something of a caller may be left in the session: its reset looks (SQLite).
  void NoteLeftState() { leftState_ = true; }
  // A session joined to this one wrote in its transaction.
  void NoteWrite() {
    if (InTransaction()) transactionWrote_ = true;
  }

  // Two-phase commit (Capabilities::twoPhase). Prepare ends the session's part of the transaction under gid (a
  // counted commit); a failed prepare rolls it back. FinishPrepared commits or rolls back a prepared transaction
  // of this database (also one another session prepared); one already finished is no error.
  bool CanPrepare() const { return can_.twoPhase; }
  void PrepareTransaction(const std::string& gid);
  virtual void FinishPrepared(const std::string& gid, bool commit);
  // Before the others prepare: holds the lock that tells recovery this decision is still being made.
  virtual void HoldDecision(const std::string& gid);
  // After every prepared part has committed: the decision record is no longer needed.
  virtual void ForgetDecision(const std::string& gid);

  // Statements that succeed or fail together: a savepoint inside a transaction, else a transaction of its own.
  void BeginGroup(int32_t timeoutSeconds);
  void CommitGroup();
  void RollbackGroup();

  // The description of a table (a view, or one this session's database lacks: exists false), kept until a
  // schema change in the process.
  const TableInfo& Table(const std::string& name);
  // Tells this session apart from every other of the process, also one made later at its address.
  uint64_t Serial() const { return serial_; }
  virtual std::string Placeholder(int index) const = 0;  // 1-based
  virtual bool Healthy() = 0;
  // False when a statement of this lifted form runs with its literals in its text.
  virtual bool Binds(const std::string& bound) { return !bound.empty(); }
  // Brings a session taken from the pool back to a clean state; false when it cannot be reused.
  virtual bool Reset();
  // After a Reset that succeeded: what callers left is dealt with (Idle).
  void ResetDone() { leftState_ = callerState_ = false; }

  // The statement that moves the identity of table past the keys an insert that names columns (every: each
  // column, by position) may have written by hand; empty when there is none to move. The engine's own
  // numbering follows the largest key on SQLite, not on PostgreSQL.
  virtual std::string AfterInsert(const std::string& /*table*/, const std::vector<std::string>& /*columns*/,
                                  bool /*every*/) {
    return {};
  }

  // Raises an error of this provider.
  [[noreturn]] void Fail(int32_t number, const std::string& text) const;

 protected:
  // What an engine runs. A statement with the control of its frame (an engine without statement savepoints
  // or a late BEGIN is never given either).
  virtual Result Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                     const AdjustColumns& adjust, const StatementFrame& frame) = 0;
  // An insert that answers its row; by default with a RETURNING clause.
  virtual Result RunInsert(const std::string& table, const std::string& insert, const std::string& columns,
                           const std::vector<com::Variant>& params, const RunOptions& opt, const AdjustColumns& adjust,
                           const StatementFrame& frame);
  // Reads a table's description from the catalog (not counted).
  virtual TableInfo ReadTable(const std::string& name) = 0;
  // Session control statements (BEGIN, COMMIT, SAVEPOINT ...): not counted, never injected.
  virtual void Control(const std::string& sql, int32_t timeoutSeconds) = 0;
  // Session control whose answer nothing waits for (the RELEASE of a group that succeeded): an engine may send
  // it in front of its next request instead of on its own.
  virtual void ControlLater(const std::string& sql) { Control(sql, 0); }
  // Ends a transaction in which every statement was a read, as cheaply as the engine allows (PostgreSQL: its
  // COMMIT sent without waiting for the answer, which the session reads before its next request). False:
  // commit as any other transaction.
  virtual bool EndReadOnlyTransaction() { return false; }
  // The text in front of COMMIT that writes the decision record of gid in the transaction.
  virtual std::string DecisionText(const std::string& gid);

  // What an engine is told, and asked after a failure. The transaction (or a savepoint of it) was rolled back:
  // what the engine set inside it went with it.
  virtual void AfterRollback() {}
  // What a failure left, which the engine tells once after each failed statement (and failed rollback of a
  // group).
  struct FailureLeft {
    bool lost = false;  // the engine has dropped the transaction
    // The statement is to run again, once its failure is undone (a caller's statement then with its literals
    // in its text), as the failure came from keeping it prepared.
    bool retry = false;
  };
  virtual FailureLeft AfterFailure() { return {}; }
  // A caller's statement may have closed the session's prepared statements.
  virtual void CallerClosedPrepared() {}

  // Sends the transaction's BEGIN now when it is still due, for what runs inside the transaction without being
  // a statement of this session (the statements of a database attached to its connection, which a failure of a
  // later statement here must not roll back).
  void BeginNow(int32_t timeoutSeconds);
  // A caller's statement since the last reset may have left something in the session (a schema change, an
  // ATTACH): answers it and forgets it.
  bool TakeLeftState() { return std::exchange(leftState_, false); }
  // A caller's statement since the last reset may have changed a setting or made a temporary object (it was
  // not a plain statement, Statement::plain): answers it and forgets it.
  bool TakeCallerState() { return std::exchange(callerState_, false); }
  // What is sent now runs inside a transaction block (of a transaction context or of a group), where a
  // rollback undoes it.
  bool InsideTransactionBlock() const { return Sent() || groupDepth_ > 0; }
  bool FailuresEndTransaction() const { return failuresEnd_; }
  const Capabilities& Can() const { return can_; }

 private:
  // The kind of the outermost group, which decides how it ends.
  enum class OuterGroup : uint8_t {
    Savepoint,  // inside a transaction: a savepoint
    OwnTransaction,  // outside one: a transaction of its own
    // Begun before anything of its transaction was sent: no savepoint, and a failure rolls the whole
    // transaction back, which begins again with its next statement.
    AtStart,
  };
  void Move(TxMove m);
  // The transaction's BEGIN has gone to the engine.
  bool Sent() const { return tx_ == TxState::Begun || tx_ == TxState::Running || tx_ == TxState::Lost; }
  // plainRead: the statement is a plain read (Statement::readsOnly), which may run ahead of the BEGIN. retry,
  // when given, is set when the statement failed and is to run again (FailureLeft::retry).
  Result Guarded(StatementRun run, int32_t timeoutSeconds,
                 bool plainRead = false, bool* retry = nullptr);
  // What a failed statement of frame leaves of the transaction.
  void StatementFailed(const StatementFrame& frame, const FailureLeft& left, int32_t timeoutSeconds);
  void CheckUsable() const;
  void EndTransaction(const std::string& text, bool counted);
  void RolledBack();
  // Runs a statement with parameters through Guarded, once more (with again) when the provider asks for it.
  Result Retried(StatementRun run, StatementRun again, int32_t timeoutSeconds, bool plainRead);
  void StartStatement();
  std::string GroupSavepoint(int depth) const;

  ConnectionSettings settings_;
  const Capabilities can_;
  TxState tx_ = TxState::None;
  // What the transaction has done, beside where it stands: a statement of it may have written (or failed).
  bool transactionWrote_ = false;
  // Kept apart from the state, as they outlive the transaction: a joined session is one for its whole life
  // (which savepoint names it takes, whether its commit sends anything); what a caller left (a schema change,
  // an ATTACH, a setting) is the reset's business; the caller's choice that its failures end the transaction
  // holds until the transaction's rollback or the session's reset.
  bool joined_ = false;
  bool leftState_ = false;
  bool callerState_ = false;
  bool failuresEnd_ = false;
  int groupDepth_ = 0;
  OuterGroup outerGroup_ = OuterGroup::Savepoint;  // while groupDepth_ > 0
  std::string groupControlDue_;  // the BEGIN or SAVEPOINT of the innermost group, due with its first statement
  std::map<std::string, TableInfo> tables_;  // by upper-case name
  std::unordered_map<std::string, const TableInfo*> asked_;  // by each spelling asked for, into tables_
  std::string lastName_;  // the name last asked for, as asked, and its table: mostly asked for again
  const TableInfo* lastTable_ = nullptr;
  TableInfo missing_;  // the answer for a table that does not exist
  uint64_t tablesGeneration_ = 0;
  const uint64_t serial_;
};

// Opens a new physical session.
std::unique_ptr<Session> OpenSqliteSession(const ConnectionSettings& s, int32_t connectTimeout);
std::unique_ptr<Session> OpenPostgresSession(const ConnectionSettings& s, int32_t connectTimeout);

// Attaches the SQLite database of s to host, a SQLite session in a transaction, and answers a session of that
// database in host's transaction (Session::JoinTransaction). hostTables and tables: the tables of each
// database; a name in both is refused, since an unqualified name finds the host's table first.
std::shared_ptr<Session> AttachSqliteSession(const std::shared_ptr<Session>& host, const ConnectionSettings& s,
                                             const std::vector<std::string>& hostTables,
                                             const std::vector<std::string>& tables, int32_t timeoutSeconds);
// Detaches what AttachSqliteSession attached, once host's transaction has ended.
void DetachSqliteSession(Session& host, Session& attached);
// The names of the tables and views of a SQLite session's database.
std::vector<std::string> SqliteTableNames(Session& s);

// The identifier of a two-phase commit decided in the database of decider.
std::string NewPreparedId(const ConnectionSettings& decider);

// Statement accounting (Diagnostics): true when this statement is the one to fail.
bool CountStatement(uint64_t& number);
// Commit accounting (Diagnostics): true when this commit is the one to fail.
bool CountCommit(uint64_t& number);
// The test hook of the steps of a two-phase commit (Diagnostics).
void CommitStep(const std::string& step);
// A request sent to an engine (Diagnostics).
void CountRoundTrip();
// Statements run with their literal values bound (Statement::bound), unless a test has switched it off.
bool LiteralBinding();
// Every schema change in the process makes sessions read table descriptions again.
void SchemaChanged();
uint64_t SchemaGeneration();

}  // namespace ado::detail
