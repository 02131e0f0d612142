#pragma once
// The server provider's session, whose parts are kept by role: the session and its control (PostgresSession.cpp),
// the statements with their control before and after them (PgPipeline.cpp), type mapping and results
// (PgTypes.cpp), the catalog (PgCatalog.cpp), the two-phase commit and its recovery (PgTwoPhase.cpp), and
// connecting (PgConnect.cpp).
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MruCache.h"
#include "PqLibrary.h"
#include "Session.h"

namespace ado::detail::pg {

// Type identifiers of the built-in types (pg_type).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kMoney = 790,
              kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

struct ResultGuard {
  PGresult* r;
  ~ResultGuard() {
    if (r) Pq().PQclear(r);
  }
};

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The statement time-out, in seconds, that a session has when it opens and after a reset: the connection's
// usual one, so that most statements need no SET.
constexpr int32_t kOpenedTimeout = RunOptions{}.timeoutSeconds;

// The decision records of two-phase commits: a gid's row commits with the transaction that decides it.
constexpr const char* kDecisionTable = "zeqo_commit_decision";
// Serialises the creation of the decision table, as 717053101 that of the day operators.
constexpr long long kDecisionTableLock = 717053102;
// With a sequence's identifier: serialises the moves of that sequence past keys written by hand.
constexpr int kIdentityLock = 717053103;

Kind KindOfType(Oid t);
// A value as the server wrote it in text form, into the kind of its column.
com::Variant Convert(std::string_view text, Kind kind);
std::string ParamText(const com::Variant& v);
// The types a statement's values are prepared with, and the key of the statement: those types and its text.
void BoundTypes(const std::vector<com::Variant>& params, bool literals, const std::string& sql, std::vector<Oid>& types,
                std::string& key);
// The SET statement for a statement timeout in seconds (0: none).
std::string TimeoutText(int32_t seconds);
// The named prepared statements each session keeps.
constexpr size_t kPreparedStatements = 32;

// Shapes the server could not prepare: they run as text, which fails as the caller's text does.
std::set<std::string>& TextOnly();
PGconn* Connect(const ConnectionSettings& s, int32_t connectTimeout);
// timestamp +/- a whole number of days, as the components write "date column minus n days".
void EnsureDayArithmetic(PGconn* c, const std::string& databaseKey);
// The latest login wins: a configuration read again may name a new password.
void Know(const ConnectionSettings& s);
// Ends the two-phase commits that a crash left prepared, before the session opened on c serves anything.
void RecoverPrepared(PGconn* c, const ConnectionSettings& s);

class PgSession final : public Session {
 public:
  PgSession(const ConnectionSettings& s, PGconn* c)
      : Session(s, Capabilities{.lateBegin = true, .statementSavepoints = true, .twoPhase = true}), conn_(c) {}
  ~PgSession() override { Pq().PQfinish(conn_); }

  std::string Placeholder(int index) const override {
    std::string p(1, '$');
    return p.append(std::to_string(index));
  }
  // Without a round trip: what the server sent while the session was idle (why it ends the connection, then
  // the end of the stream) is read now, so that a closed connection is found here and not by a statement.
  bool Healthy() override {
    for (int i = 0; i < 8 && Readable(); ++i)
      if (!Pq().PQconsumeInput(conn_)) return false;
    return Pq().PQstatus(conn_) == CONNECTION_OK;
  }
  // Back to the settings it was opened with, whatever a caller changed (set_config included), and the schema:
  // due before the next caller's first statement and sent in front of it, so that the caller waits for the
  // server once. The server reads that text before the reset runs, under the settings the last caller may
  // have left: the translation writes literals that read the same under any of them.
  // Only after a caller whose statements were not all plain (Statement::plain): a plain statement changes no
  // setting and makes no temporary object. The statement time-out is tracked, so it needs no reset.
  bool Reset() override {
    ForgetUnsentSavepoints();
    bool ok = Session::Reset();
    if (!ok || (!commitInFlight_ && Pq().PQtransactionStatus(conn_) != PQTRANS_IDLE)) return false;
    if (TakeCallerState()) resetDue_ = true;
    return true;
  }
  bool Binds(const std::string& bound) override { return TextOnly().count(bound) == 0; }

  std::string AfterInsert(const std::string& table, const std::vector<std::string>& columns, bool every) override;

  void FinishPrepared(const std::string& gid, bool commit) override;
  void HoldDecision(const std::string& gid) override;
  void ForgetDecision(const std::string& gid) override;

 protected:
  Result Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
             const AdjustColumns& adjust, const StatementFrame& frame) override;
  TableInfo ReadTable(const std::string& name) override;
  void Control(const std::string& sql, int32_t timeoutSeconds) override;
  // Sent in front of the next request, which waits for its answer anyway: a group that succeeded costs no
  // round trip for its RELEASE.
  void ControlLater(const std::string& sql) override {
    if (!UnsentSavepoint(sql)) due_.push_back(sql);
  }
  bool EndReadOnlyTransaction() override {
    CollectCommit();
    if (!Pq().PQsendQuery(conn_, WithDue("COMMIT").c_str())) return false;
    CountRoundTrip();
    commitInFlight_ = true;
    return true;
  }
  std::string DecisionText(const std::string& gid) override {
    return "INSERT INTO " + std::string(kDecisionTable) + " (gid) VALUES ('" + gid + "'); ";
  }
  FailureLeft AfterFailure() override {
    return {.lost = lost_ || Pq().PQtransactionStatus(conn_) == PQTRANS_INERROR,
            .retry = std::exchange(retryText_, false)};
  }
  // A caller's DEALLOCATE may have closed the session's statements.
  void CallerClosedPrepared() override { ForgetPrepared(false); }
  // A rollback also undoes a reset or SET made after the transaction (or savepoint) began.
  void AfterRollback() override {
    ForgetUnsentSavepoints();
    timeout_ = -1;
    if (resetInTransaction_) resetDue_ = true;
    resetInTransaction_ = false;
  }

 private:
  // Runs catalog statements, which are not counted as statements.
  PGresult* Exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    CollectCommit();
    ApplyDueReset();
    if (!due_.empty()) Control(WithDue(""), 0);
    std::vector<const char*> values;
    for (auto& p : params) values.push_back(p.c_str());
    CountRoundTrip();
    return Pq().PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  }
  // While the caller's failures end the transaction, a group's savepoint is not sent: the group's statements
  // go without it, its RELEASE is dropped, and its rollback leaves the transaction lost (a statement of it may
  // have written), to be rolled back whole. The text of a group's control, for the front of its first
  // statement; empty when it is such a savepoint.
  std::string GroupControl(const std::string& control) {
    if (!FailuresEndTransaction() || control.rfind("SAVEPOINT ", 0) != 0) return control;
    unsent_.insert(control.substr(10));
    return {};
  }
  // Session control that concerns a savepoint that was not sent: handled here, without a request. Its RELEASE
  // is nothing to do; a rollback to it cannot undo what the group wrote, so the transaction is lost.
  bool UnsentSavepoint(const std::string& sql);
  void ForgetUnsentSavepoints() {
    lost_ = false;
    unsent_.clear();
  }
  // Reads the answer of a COMMIT sent without waiting; only a lost connection can have made it fail, and the
  // next request finds that.
  void CollectCommit() {
    if (!commitInFlight_) return;
    commitInFlight_ = false;
    for (PGresult* r; (r = Pq().PQgetResult(conn_)) != nullptr;) Pq().PQclear(r);
  }
  bool Readable() const;
  // The reset's statements, for the front of the next statement's text.
  std::vector<std::string> ResetStatements() const;
  // The control due (ControlLater) in front of text, as one text; empty text: the control alone.
  std::string WithDue(const std::string& text) {
    std::string out;
    for (const auto& d : due_) out += (out.empty() ? "" : "; ") + d;
    due_.clear();
    if (text.empty()) return out;
    return out.empty() ? text : out + "; " + text;
  }
  // A shape sent a second time: the first time it goes as the unnamed statement, so that a text that comes once
  // (its literals kept in it: a fraction, a time stamp) takes no name that must be closed again.
  bool SeenBefore(const std::string& key) {
    const size_t h = std::hash<std::string>{}(key);
    if (seen_.count(h)) return true;
    if (seen_.size() >= 1024) seen_.clear();
    seen_.insert(h);
    return false;
  }
  // The reset as a text of its own, with what follows it there (a BEGIN), for a statement that cannot carry it.
  void ApplyDueReset(const std::string& then = {});
  // After a text that went through: whether it reset the session, and whether a rollback would undo that.
  void NoteReset(bool reset, const StatementFrame& frame) {
    if (frame.begin) resetInTransaction_ = false;  // a new transaction: the last one has ended
    if (!reset) return;
    resetDue_ = false;
    if (frame.begin || InsideTransactionBlock()) resetInTransaction_ = true;
  }
  // The SET statement that gives the session this statement timeout; empty when it has it already.
  std::string TimeoutStatement(int32_t seconds);
  // keep: the columns kept with a prepared statement, answered when the result's are the same, else replaced.
  Result Read(PGresult* r, const RunOptions& opt, const AdjustColumns& adjust,
              std::shared_ptr<const std::vector<ColumnMeta>>* keep = nullptr);
  [[noreturn]] void RaiseResult(PGresult* r, int32_t timeoutSeconds);
  const std::string& RelationName(Oid rel);
  std::string ColumnName(Oid rel, int col);

  // What a command sent for a statement is: a failure is told by the command that failed.
  enum class Role { Due, Reset, Begin, Group, Timeout, Savepoint, Prepare, Execute, Following, Release, Close };
  struct Command {
    Role role;
    std::string text;  // empty for the statement itself (Prepare, Execute)
  };
  struct Pipeline {
    std::vector<Command> commands;
    bool reset = false;  // the session's reset goes with the statement
    bool setsTimeout = false;
    void Add(Role role, std::string text);
    size_t At(Role role) const;  // the first command of that role; the end when there is none
  };
  // The server's name for a shape's prepared statement.
  // A statement prepared on the server: its name, and the columns its last result had (checked against each
  // result before they are answered again: a change behind the layer may change them).
  struct KeptStatement {
    std::string name;
    std::shared_ptr<const std::vector<ColumnMeta>> columns;
    std::shared_ptr<const std::vector<ColumnMeta>> baseColumns;  // of a read that asked for base names
  };
  struct KeptName {
    std::string key;  // the parameters' types and the text
    std::string name;  // empty: the unnamed statement
    bool known = false;  // prepared on the server already
    bool named = false;
    KeptStatement* kept = nullptr;  // of a known one
  };
  void BuildPipeline(Pipeline& p, const RunOptions& opt, const StatementFrame& frame, bool prepare, size_t closing);
  void PipelineDone(const Pipeline& p, const RunOptions& opt, const StatementFrame& frame);
  KeptName NameFor(std::string key);
  void SendPipeline(const Pipeline& p, const std::string& sql, const KeptName& k, const std::vector<Oid>& types,
                    const std::vector<com::Variant>& params, std::vector<PGresult*>& results);
  void DecideRetry(Role failed, PGresult* r, const KeptName& k, const std::string& sql, const RunOptions& opt);
  Result RunPrepared(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                     const AdjustColumns& adjust, const StatementFrame& frame);
  // close: the server still holds them (closed with later statements); else they are gone already.
  void ForgetPrepared(bool close);
  void ForgetPrepared(const std::string& key);

  PGconn* conn_;
  // Beside the session's transaction state (Session::TxState), the engine's own: what is still to be sent or
  // read (closing_, due_, commitInFlight_), the reset due and whether a rollback would undo it, the retry a
  // failure asked for, and the group savepoints left unsent while failures end the transaction (lost_ is how
  // AfterFailure tells the session that one of them was rolled back).
  std::vector<std::string> closing_;  // pushed out, still to be closed on the server
  // The names of the statements prepared on the server, by the parameters' types and the text; one that leaves
  // is closed with a later statement.
  MruCache<KeptStatement> prepared_{kPreparedStatements, [this](const std::string&, KeptStatement& kept) {
                                      closing_.push_back(std::move(kept.name));
                                    }};
  std::unordered_set<size_t> seen_;  // hashes of the shapes sent once as the unnamed statement
  std::vector<std::string> due_;  // control to send in front of the next request
  Pipeline pipeline_;  // the last statement's, reused so that its commands keep their room
  uint64_t preparedNames_ = 0;
  uint64_t preparedGeneration_ = SchemaGeneration();
  bool retryText_ = false;
  int32_t timeout_ = kOpenedTimeout;  // statement_timeout now set, in seconds; -1 unknown
  bool resetDue_ = false;  // back from the pool, or a rollback undid the reset: reset before the next statement
  bool resetInTransaction_ = false;  // a reset was sent inside the transaction block now open (or since ended)
  bool commitInFlight_ = false;  // a COMMIT sent whose answer is still to be read
  bool lost_ = false;  // a group without its savepoint failed: the transaction can only be rolled back
  std::set<std::string> unsent_;  // savepoints of groups that were not sent
  std::map<Oid, std::string> relNames_;
  std::map<std::pair<Oid, int>, std::string> colNames_;
};

}  // namespace ado::detail::pg
