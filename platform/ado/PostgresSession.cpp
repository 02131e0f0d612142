// The server provider: libpq, timestamp(0) dates, a savepoint around each statement of a transaction but the
// first (none while the caller's failures end the transaction). Statements without parameters go by the simple protocol, with their session control (the reset of a
// session back from the pool among it) in the same round trip.

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ColumnValue.h"
#include "PqLibrary.h"
#include "Session.h"
#include "SqlDate.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

// Type identifiers of the built-in types (pg_type).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kMoney = 790,
              kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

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

struct ResultGuard {
  PGresult* r;
  ~ResultGuard() {
    if (r) Pq().PQclear(r);
  }
};

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

void NoNotices(void*, const char*) {}

// The statement time-out, in seconds, that a session has when it opens and after a reset: the connection's
// usual one, so that most statements need no SET.
constexpr int32_t kOpenedTimeout = RunOptions{}.timeoutSeconds;

// The SET statement for a statement timeout in seconds (0: none).
std::string TimeoutText(int32_t seconds) {
  long long ms = static_cast<long long>(seconds < 0 ? 0 : seconds) * 1000;
  if (ms > INT_MAX) ms = INT_MAX;
  return "SET statement_timeout = " + std::to_string(ms);
}

// The decision records of two-phase commits: a gid's row commits with the transaction that decides it.
constexpr const char* kDecisionTable = "zeqo_commit_decision";
// Serialises the creation of the decision table, as 717053101 that of the day operators.
constexpr long long kDecisionTableLock = 717053102;
// With a sequence's identifier: serialises the moves of that sequence past keys written by hand.
constexpr int kIdentityLock = 717053103;

// A gid is "zeqo_<lock>_<decider>": the advisory lock its deciding transaction holds until it ends (in the
// decider's database), and the identity of that database (IdentityOf), so that recovery can ask there.
bool ParseGid(const std::string& gid, unsigned long long& lock, unsigned long long& decider) {
  if (gid.size() != 5 + 16 + 1 + 16 || gid.rfind("zeqo_", 0) != 0 || gid[21] != '_') return false;
  auto hex = [](const std::string& t, unsigned long long& v) {
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    return ec == std::errc() && end == t.data() + t.size();
  };
  return hex(gid.substr(5, 16), lock) && hex(gid.substr(22), decider);
}

std::string Hex16(unsigned long long v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", v);
  return buf;
}

// The database (and schema) of a connection, without its login. A SQLite decider (beside PostgreSQL) names its
// file, so that recovery never takes a PostgreSQL database for it.
unsigned long long IdentityOf(const ConnectionSettings& s) {
  unsigned long long h = 1469598103934665603ull;
  const std::string engine = EngineName(s.engine);
  for (const std::string* part : {&engine, &s.host, &s.port, &s.database, &s.schema, &s.dataSource}) {
    for (unsigned char c : *part) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  }
  return h;
}

// Every PostgreSQL database this process has opened or is configured for (KnowDatabase), by identity:
// recovery reaches a decider through them.
std::mutex g_knownMu;
std::map<unsigned long long, ConnectionSettings>& Known() {
  static auto* m = new std::map<unsigned long long, ConnectionSettings>;
  return *m;
}

// The latest login wins: a configuration read again may name a new password.
void Know(const ConnectionSettings& s) {
  if (s.engine != Engine::PostgreSQL) return;
  std::lock_guard l(g_knownMu);
  Known().insert_or_assign(IdentityOf(s), s);
}

bool FindKnown(unsigned long long identity, ConnectionSettings& out) {
  std::lock_guard l(g_knownMu);
  auto it = Known().find(identity);
  if (it == Known().end()) return false;
  out = it->second;
  return true;
}

// A connection to another database of the server that s reaches: a known one's login for it, else s's own.
ConnectionSettings OnSameServer(const ConnectionSettings& s, const std::string& database) {
  std::lock_guard l(g_knownMu);
  for (auto& [id, k] : Known())
    if (k.host == s.host && k.port == s.port && k.database == database) return k;
  ConnectionSettings other = s;
  other.database = database;
  other.schema.clear();
  return other;
}

// The named prepared statements each session keeps.
constexpr size_t kPreparedStatements = 32;

// Shapes the server could not prepare: they run as text, which fails as the caller's text does.
std::set<std::string>& TextOnly() {
  thread_local std::set<std::string> shapes;
  return shapes;
}

class PgSession final : public Session {
 public:
  PgSession(const ConnectionSettings& s, PGconn* c) : Session(s), conn_(c) {}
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
  bool EndReadOnlyTransaction() override {
    CollectCommit();
    if (!Pq().PQsendQuery(conn_, WithDue("COMMIT").c_str())) return false;
    CountRoundTrip();
    commitInFlight_ = true;
    return true;
  }
  // Back to the settings it was opened with, whatever a caller changed (set_config included), and the schema:
  // due before the next caller's first statement and sent in front of it, so that the caller waits for the
  // server once. The server reads that text before the reset runs, under the settings the last caller may
  // have left: the translation writes literals that read the same under any of them.
  // Only after a caller whose statements were not all plain (Statement::plain): a plain statement changes no
  // setting and makes no temporary object. The statement time-out is tracked, so it needs no reset.
  bool Reset() override {
    EndFailuresEndTransaction();
    bool ok = Session::Reset();
    if (!ok || (!commitInFlight_ && Pq().PQtransactionStatus(conn_) != PQTRANS_IDLE)) return false;
    if (TakeCallerState()) resetDue_ = true;
    return true;
  }
  const TableInfo& Table(const std::string& name) override;
  bool Binds(const std::string& bound) override { return TextOnly().count(bound) == 0; }
  bool TakeRetry() override { return std::exchange(retryText_, false); }
  // A caller's DEALLOCATE may have closed the session's statements.
  void CallerClosedPrepared() override { ForgetPrepared(false); }

  std::string AfterInsert(const std::string& table, const std::vector<std::string>& columns, bool every) override;

  bool CanPrepare() const override { return true; }
  void FinishPrepared(const std::string& gid, bool commit) override;
  void HoldDecision(const std::string& gid) override;
  void ForgetDecision(const std::string& gid) override;
  std::string DecisionText(const std::string& gid) override {
    return "INSERT INTO " + std::string(kDecisionTable) + " (gid) VALUES ('" + gid + "'); ";
  }

  // Runs catalog statements, which are not counted as statements.
  PGresult* Exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    CollectCommit();
    ApplyDueReset();
    if (!due_.empty()) Control(WithDue(""), 0);
    std::vector<const char*> values;
    for (auto& p : params) values.push_back(p.c_str());
    CountRoundTrip();
    return Pq().PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                        0);
  }

 protected:
  Result Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
             const AdjustColumns& adjust, const StatementFrame& frame) override;
  void Control(const std::string& sql, int32_t timeoutSeconds) override;
  // Sent in front of the next request, which waits for its answer anyway: a group that succeeded costs no
  // round trip for its RELEASE.
  void ControlLater(const std::string& sql) override {
    if (!UnsentSavepoint(sql)) due_.push_back(sql);
  }
  bool NeedsStatementSavepoints() const override { return !failuresEnd_; }
  bool LateBegin() const override { return true; }
  bool TransactionLost() override { return lost_ || Pq().PQtransactionStatus(conn_) == PQTRANS_INERROR; }
  // A rollback also undoes a reset or SET made after the transaction (or savepoint) began.
  void AfterRollback() override {
    EndFailuresEndTransaction();
    timeout_ = -1;
    if (resetInTransaction_) resetDue_ = true;
    resetInTransaction_ = false;
  }

 public:
  bool SetFailuresEndTransaction(bool on) {
    const bool was = failuresEnd_;
    if (InTransaction() || !on) failuresEnd_ = on;
    return was;
  }

 private:
  // While the caller's failures end the transaction, a group's savepoint is not sent: the group's statements
  // go without it, its RELEASE is dropped, and its rollback leaves the transaction lost (a statement of it may
  // have written), to be rolled back whole. The text of a group's control, for the front of its first
  // statement; empty when it is such a savepoint.
  std::string GroupControl(const std::string& control) {
    if (!failuresEnd_ || control.rfind("SAVEPOINT ", 0) != 0) return control;
    unsent_.insert(control.substr(10));
    return {};
  }
  // Session control that concerns a savepoint that was not sent: handled here, without a request. Its RELEASE
  // is nothing to do; a rollback to it cannot undo what the group wrote, so the transaction is lost.
  bool UnsentSavepoint(const std::string& sql) {
    if (unsent_.empty()) return false;
    const bool release = sql.rfind("RELEASE SAVEPOINT ", 0) == 0;
    if (!release && sql.rfind("ROLLBACK TO SAVEPOINT ", 0) != 0) return false;
    std::string name = sql.substr(release ? 18 : 22);
    name = name.substr(0, name.find(';'));
    if (!unsent_.erase(name)) return false;
    if (release) return true;
    lost_ = true;
    Fail(errors::Unspecified, "The database ended the transaction after an earlier error; it can only be rolled back.");
  }
  void EndFailuresEndTransaction() {
    failuresEnd_ = lost_ = false;
    unsent_.clear();
  }
  // Reads the answer of a COMMIT sent without waiting; only a lost connection can have made it fail, and the
  // next request finds that.
  void CollectCommit() {
    if (!commitInFlight_) return;
    commitInFlight_ = false;
    for (PGresult* r; (r = Pq().PQgetResult(conn_)) != nullptr;) Pq().PQclear(r);
  }
  bool Readable() const {
    pollfd p{Pq().PQsocket(conn_), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) > 0;
  }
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
  // The control due, for the front of a pipeline.
  std::vector<std::string> TakeDue() { return std::exchange(due_, {}); }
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
  Result Read(PGresult* r, const RunOptions& opt, const AdjustColumns& adjust);
  [[noreturn]] void RaiseResult(PGresult* r, int32_t timeoutSeconds);
  const std::string& RelationName(Oid rel);
  std::string ColumnName(Oid rel, int col);

  Result RunPrepared(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                     const AdjustColumns& adjust, const StatementFrame& frame);
  // close: the server still holds them (closed with later statements); else they are gone already.
  void ForgetPrepared(bool close);
  void ForgetPrepared(const std::string& key);

  PGconn* conn_;
  struct PreparedName {
    std::string key;  // the parameters' types and the text
    std::string name;
  };
  std::list<PreparedName> prepared_;  // most recent first
  std::unordered_map<std::string_view, std::list<PreparedName>::iterator> preparedByKey_;
  std::vector<std::string> closing_;  // pushed out, still to be closed on the server
  std::unordered_set<size_t> seen_;  // hashes of the shapes sent once as the unnamed statement
  std::vector<std::string> due_;  // control to send in front of the next request
  uint64_t preparedNames_ = 0;
  uint64_t preparedGeneration_ = SchemaGeneration();
  bool retryText_ = false;
  int32_t timeout_ = kOpenedTimeout;  // statement_timeout now set, in seconds; -1 unknown
  bool resetDue_ = false;  // back from the pool, or a rollback undid the reset: reset before the next statement
  bool resetInTransaction_ = false;  // a reset was sent inside the transaction block now open (or since ended)
  bool commitInFlight_ = false;  // a COMMIT sent whose answer is still to be read
  bool failuresEnd_ = false;  // the caller's failures end the transaction: no savepoints (SetFailuresEndTransaction)
  bool lost_ = false;  // a group without its savepoint failed: the transaction can only be rolled back
  std::set<std::string> unsent_;  // savepoints of groups that were not sent
  std::map<Oid, std::string> relNames_;
  std::map<std::pair<Oid, int>, std::string> colNames_;
};

// DISCARD TEMP: a temporary table of the last caller would take the place of a table of the same name.
// The schema and the time-out come back with RESET ALL: they are settings of the session's start.
std::vector<std::string> PgSession::ResetStatements() const { return {"RESET ALL", "DISCARD TEMP"}; }

void PgSession::ApplyDueReset(const std::string& then) {
  if (!resetDue_) return;
  std::vector<std::string> parts = ResetStatements();
  if (!then.empty()) parts.push_back(then);
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "; ") + part;
  Control(text, 0);
  resetDue_ = false;
  if (!then.empty() || InsideTransactionBlock()) resetInTransaction_ = true;
  timeout_ = kOpenedTimeout;
}

void PgSession::RaiseResult(PGresult* r, int32_t timeoutSeconds) {
  const char* state = r ? Pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? Pq().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* detail = r ? Pq().PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr;
  std::string msg = primary ? primary : Trim(Pq().PQerrorMessage(conn_));
  if (detail) msg += " (" + std::string(detail) + ")";
  std::string s = state ? state : "";
  if (s == "57014") Fail(errors::Timeout, "Query timeout expired (" + std::to_string(timeoutSeconds) + " seconds).");
  if (s == "55P03") Fail(errors::Timeout, "Timeout expired: " + msg);
  if (s.rfind("23", 0) == 0) Fail(errors::IntegrityViolation, msg);
  // One limit of a reader's fields on both engines (the same code also refuses a table of too many columns).
  if (s == "54011" && msg.rfind("target lists", 0) == 0) RefuseFieldCount(Source());
  if (s.rfind("42", 0) == 0) Fail(errors::CommandError, msg);
  Fail(errors::Unspecified, msg);
}

void PgSession::Control(const std::string& sql, int32_t) {
  CollectCommit();
  if (UnsentSavepoint(sql)) return;
  if (sql.rfind("SAVEPOINT ", 0) == 0 && GroupControl(sql).empty()) return;
  // A rollback ends what a RELEASE still due would release; in a transaction that failed, a RELEASE in front
  // of it would fail and keep the rollback from running.
  const bool rollback = sql.rfind("ROLLBACK", 0) == 0;
  if (rollback) due_.clear();
  const std::string text = rollback ? sql : WithDue(sql);
  CountRoundTrip();
  ResultGuard g{Pq().PQexec(conn_, text.c_str())};
  if (rollback) timeout_ = -1;  // a rollback also undoes a SET made after it began
  ExecStatusType st = Pq().PQresultStatus(g.r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) RaiseResult(g.r, 0);
}

void PgSession::FinishPrepared(const std::string& gid, bool commit) {
  CollectCommit();
  CountRoundTrip();
  ResultGuard g{Pq().PQexec(conn_, ((commit ? "COMMIT PREPARED '" : "ROLLBACK PREPARED '") + gid + "'").c_str())};
  if (Pq().PQresultStatus(g.r) == PGRES_COMMAND_OK) return;
  const char* state = g.r ? Pq().PQresultErrorField(g.r, PG_DIAG_SQLSTATE) : nullptr;
  if (state && std::strcmp(state, "42704") == 0) return;  // finished already, by recovery
  RaiseResult(g.r, 0);
}

void PgSession::HoldDecision(const std::string& gid) {
  unsigned long long lock = 0, decider = 0;
  ParseGid(gid, lock, decider);
  CollectCommit();
  CountRoundTrip();
  const std::string text = WithDue("SELECT pg_advisory_xact_lock(" + std::to_string(static_cast<long long>(lock)) +
                                   "), to_regclass('" + kDecisionTable + "') IS NOT NULL");
  ResultGuard g{Pq().PQexec(conn_, text.c_str())};
  if (Pq().PQresultStatus(g.r) != PGRES_TUPLES_OK) RaiseResult(g.r, 0);
  if (Pq().PQgetvalue(g.r, 0, 1)[0] == 't') return;
  // The first decision of this database makes its table, once whichever transaction comes first.
  Control("SELECT pg_advisory_xact_lock(" + std::to_string(kDecisionTableLock) + "); CREATE TABLE IF NOT EXISTS " +
              kDecisionTable + " (gid VARCHAR(200) PRIMARY KEY, decided TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0))",
          0);
}

void PgSession::ForgetDecision(const std::string& gid) {
  Control("DELETE FROM " + std::string(kDecisionTable) + " WHERE gid = '" + gid + "'", 0);
}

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

std::string PgSession::TimeoutStatement(int32_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds == timeout_) return {};
  return TimeoutText(seconds);
}

std::string ParamText(const com::Variant& v) {
  switch (v.Type()) {
    case com::VT::Boolean: return v.ToBool() ? "1" : "0";
    case com::VT::Date: return DateText(v.ToDate());
    case com::VT::Single:
    case com::VT::Double: {
      char buf[40];
      // The "C" form whatever the process's locale.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.ToDouble(), std::chars_format::general, 17);
      return std::string(buf, end);
    }
    default: return v.ToString();
  }
}

// A number in the server's text form ("C" form, also under another locale of this process).
bool CDouble(std::string_view text, double& d) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  return ec == std::errc() && end == text.data() + text.size();
}

// A value as the server wrote it in text form, into the kind of its column.
com::Variant Convert(std::string_view text, Kind kind) {
  switch (kind) {
    case Kind::Long: {
      long long n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec == std::errc() && end == text.data() + text.size()) {
        if (n >= INT32_MIN && n <= INT32_MAX) return com::Variant(static_cast<int32_t>(n));
        return com::Variant(static_cast<double>(n));
      }
      double d = 0;
      if (CDouble(text, d)) {
        if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) return com::Variant(static_cast<int32_t>(d));
        return com::Variant(d);
      }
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
    case Kind::Boolean: return com::Variant(!text.empty() && (text[0] == 't' || text[0] == '1'));
    default: return com::Variant(text);
  }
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

Result PgSession::Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                      const AdjustColumns& adjust, const StatementFrame& frame) {
  CollectCommit();
  if (params.empty()) {
    // The simple protocol, with the session control before and after the statement in the same text. The
    // statement is one statement: the translation refuses more and renders every token itself.
    std::vector<std::string> before = TakeDue();
    const bool reset = resetDue_;
    if (reset) {
      for (auto& r : ResetStatements()) before.push_back(std::move(r));
      timeout_ = kOpenedTimeout;  // what the server has after the reset (a failed text makes it unknown)
    }
    if (frame.begin) before.push_back("BEGIN");
    if (frame.group && !GroupControl(*frame.group).empty()) before.push_back(*frame.group);
    std::string set = TimeoutStatement(opt.timeoutSeconds);
    if (!set.empty()) before.push_back(set);
    if (frame.savepoint) before.push_back("SAVEPOINT zeqo_stmt");
    CountRoundTrip();
    const bool following = opt.after && !opt.after->empty();
    if (before.empty() && !following) {
      ResultGuard g{Pq().PQexec(conn_, sql.c_str())};
      return Read(g.r, opt, adjust);
    }
    std::string text;
    for (const auto& b : before) text += b + "; ";
    text += sql;
    if (following) text += "; " + *opt.after;
    if (frame.savepoint) text += "; RELEASE SAVEPOINT zeqo_stmt";
    if (!Pq().PQsendQuery(conn_, text.c_str())) RaiseResult(nullptr, opt.timeoutSeconds);
    // One result per statement of the text; the first failure ends the text.
    std::vector<PGresult*> results;
    for (PGresult* r; (r = Pq().PQgetResult(conn_)) != nullptr;) results.push_back(r);
    struct Clear {
      std::vector<PGresult*>& v;
      ~Clear() {
        for (PGresult* r : v) Pq().PQclear(r);
      }
    } clear{results};
    for (PGresult* r : results) {
      ExecStatusType st = Pq().PQresultStatus(r);
      if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
        timeout_ = -1;  // a failed text undoes its SET outside a transaction as well
        RaiseResult(r, opt.timeoutSeconds);
      }
    }
    if (results.size() < before.size() + 1) RaiseResult(nullptr, opt.timeoutSeconds);
    if (!set.empty()) timeout_ = opt.timeoutSeconds < 0 ? 0 : opt.timeoutSeconds;
    NoteReset(reset, frame);
    return Read(results[before.size()], opt, adjust);
  }
  return RunPrepared(sql, params, opt, adjust, frame);
}

// A statement with parameters runs as a named prepared statement of the session, prepared the second time
// its shape comes (the first time as the unnamed statement). Its session control goes before and after it in
// one pipeline with one sync: one round trip, and one implicit transaction as the simple protocol's text is.
Result PgSession::RunPrepared(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                              const AdjustColumns& adjust, const StatementFrame& frame) {
  if (preparedGeneration_ != SchemaGeneration()) {  // a column's type may have changed under a kept statement
    preparedGeneration_ = SchemaGeneration();
    ForgetPrepared(true);
  }
  const int n = static_cast<int>(params.size());
  std::vector<Oid> types(params.size(), 0);
  std::string key;
  key.reserve(params.size() + 1 + sql.size());
  for (size_t i = 0; i < params.size(); ++i) {
    // An integer literal is an int4 to the server; any other value goes untyped, so that the server infers
    // its type from its place, as it does for a quoted literal.
    const bool integer = opt.literals && params[i].Type() == com::VT::Long;
    types[i] = integer ? kInt4 : 0;
    key += integer ? 'i' : 'u';
  }
  key += '\n';
  key += sql;
  auto found = preparedByKey_.find(key);
  const bool known = found != preparedByKey_.end();
  const bool named = known || SeenBefore(key);
  const std::string name =
      known ? found->second->name : named ? "zeqo_p" + std::to_string(++preparedNames_) : std::string();
  if (known) prepared_.splice(prepared_.begin(), prepared_, found->second);

  std::vector<std::string> before = TakeDue();
  const bool reset = resetDue_;
  if (reset) {
    for (auto& r : ResetStatements()) before.push_back(std::move(r));
    timeout_ = kOpenedTimeout;
  }
  if (frame.begin) before.push_back("BEGIN");
  if (frame.group && !GroupControl(*frame.group).empty()) before.push_back(*frame.group);
  std::string set = TimeoutStatement(opt.timeoutSeconds);
  if (!set.empty()) before.push_back(set);
  if (frame.savepoint) before.push_back("SAVEPOINT zeqo_stmt");
  std::vector<std::string> after;
  const size_t following = opt.after && !opt.after->empty() ? 1 : 0;  // what fails with the statement, after it
  if (following) after.push_back(*opt.after);
  if (frame.savepoint) after.push_back("RELEASE SAVEPOINT zeqo_stmt");
  // Names pushed out of the session's statements are closed after a statement that succeeded (one that
  // fails ends the pipeline before them): a DEALLOCATE of a name the session prepared cannot fail.
  const size_t closing = std::min<size_t>(closing_.size(), 8);
  for (size_t i = 0; i < closing; ++i) after.push_back("DEALLOCATE " + closing_[i]);

  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  for (size_t i = 0; i < params.size(); ++i) {
    const com::Variant& v = params[i];
    if (v.IsNull() || v.IsEmpty() || v.IsMissing()) continue;
    texts[i] = ParamText(v);
    values[i] = texts[i].c_str();
  }
  const PqLibrary& pq = Pq();
  auto command = [&](const std::string& text) {
    return pq.PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
  };
  if (!pq.PQenterPipelineMode(conn_)) RaiseResult(nullptr, opt.timeoutSeconds);
  bool sent = true;
  for (const auto& b : before) sent = sent && command(b);
  if (!known) sent = sent && pq.PQsendPrepare(conn_, name.c_str(), sql.c_str(), n, types.data());
  sent = sent && pq.PQsendQueryPrepared(conn_, name.c_str(), n, values.data(), nullptr, nullptr, 0);
  for (const auto& a : after) sent = sent && command(a);
  sent = sent && pq.PQpipelineSync(conn_);
  CountRoundTrip();
  // One result per command (the first failure aborts the ones after it, up to the sync), then the sync's.
  const size_t commands = before.size() + (known ? 0 : 1) + 1 + after.size();
  std::vector<PGresult*> results;
  struct Clear {
    std::vector<PGresult*>& v;
    ~Clear() {
      for (PGresult* r : v)
        if (r) Pq().PQclear(r);
    }
  } clear{results};
  if (sent) {
    for (size_t i = 0; i < commands; ++i) {
      PGresult* first = nullptr;
      for (PGresult* r; (r = pq.PQgetResult(conn_)) != nullptr;) {
        if (!first) first = r;
        else pq.PQclear(r);
      }
      results.push_back(first);
      if (!first) break;  // the connection is gone
    }
    if (results.size() == commands && results.back()) {
      if (PGresult* sync = pq.PQgetResult(conn_)) pq.PQclear(sync);
    }
  }
  if (!pq.PQexitPipelineMode(conn_)) {
    for (PGresult* r; (r = pq.PQgetResult(conn_)) != nullptr;) pq.PQclear(r);
    pq.PQexitPipelineMode(conn_);
  }
  auto ok = [&](size_t i) {
    if (i >= results.size() || !results[i]) return false;
    ExecStatusType st = pq.PQresultStatus(results[i]);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  };
  const size_t prepareAt = before.size(), execAt = before.size() + (known ? 0 : 1);
  if (!known && named && ok(prepareAt)) {
    prepared_.push_front(PreparedName{key, name});
    preparedByKey_.emplace(prepared_.front().key, prepared_.begin());
    if (prepared_.size() > kPreparedStatements) {
      closing_.push_back(prepared_.back().name);
      preparedByKey_.erase(prepared_.back().key);
      prepared_.pop_back();
    }
  }
  size_t closed = 0;
  while (closed < closing && ok(execAt + 1 + following + (frame.savepoint ? 1 : 0) + closed)) ++closed;
  closing_.erase(closing_.begin(), closing_.begin() + static_cast<std::ptrdiff_t>(closed));
  for (size_t i = 0; i <= execAt + following + (frame.savepoint ? 1 : 0); ++i) {
    if (ok(i)) continue;
    timeout_ = -1;  // a failed pipeline undoes its SET outside a transaction as well
    PGresult* r = i < results.size() ? results[i] : nullptr;
    const char* state = r ? pq.PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (r && i == execAt && known && state && std::strcmp(state, "0A000") == 0) {
      // Another process changed a table under a kept statement so that its columns differ ("cached plan must
      // not change result type"): the statement is prepared anew, and this call runs again once undone.
      ForgetPrepared(key);
      retryText_ = true;
    }
    if (r && i == prepareAt && !known && opt.literals && pq.PQresultStatus(r) == PGRES_FATAL_ERROR) {
      // The statement cannot be prepared whatever its values: the server could not type an untyped value
      // where it types the literal, or the statement is wrong, and then the literal may be the first thing
      // the server finds wrong in its text (it reads a literal's value before it checks what follows, a bound
      // value only when it runs). The text runs instead, now and for this shape from now on.
      if (TextOnly().size() >= 1000) TextOnly().clear();
      TextOnly().insert(sql);
      retryText_ = true;
    }
    RaiseResult(r, opt.timeoutSeconds);
  }
  if (!set.empty()) timeout_ = opt.timeoutSeconds < 0 ? 0 : opt.timeoutSeconds;
  NoteReset(reset, frame);
  return Read(results[execAt], opt, adjust);
}

void PgSession::ForgetPrepared(const std::string& key) {
  auto it = preparedByKey_.find(key);
  if (it == preparedByKey_.end()) return;
  closing_.push_back(it->second->name);
  auto node = it->second;
  preparedByKey_.erase(it);
  prepared_.erase(node);
}

void PgSession::ForgetPrepared(bool close) {
  for (auto& p : prepared_)
    if (close) closing_.push_back(p.name);
  prepared_.clear();
  preparedByKey_.clear();
}

// The rows of one result, which stays the caller's to clear.
Result PgSession::Read(PGresult* res, const RunOptions& opt, const AdjustColumns& adjust) {
  struct {
    PGresult* r;
  } g{res};
  ExecStatusType st = Pq().PQresultStatus(g.r);
  Result r;
  if (st == PGRES_EMPTY_QUERY) return r;
  if (st == PGRES_COMMAND_OK) {
    const char* n = Pq().PQcmdTuples(g.r);
    r.rowsAffected = n && *n ? std::atoll(n) : 0;
    return r;
  }
  if (st != PGRES_TUPLES_OK) RaiseResult(g.r, opt.timeoutSeconds);
  const PqLibrary& pq = Pq();
  r.isQuery = true;
  r.readOnly = std::strncmp(pq.PQcmdStatus(g.r), "SELECT ", 7) == 0;
  const char* n = pq.PQcmdTuples(g.r);
  r.rowsAffected = n && *n ? std::atoll(n) : 0;
  int ncol = pq.PQnfields(g.r);
  // The columns once per result, made in place.
  r.columns.reserve(static_cast<size_t>(ncol));
  for (int i = 0; i < ncol; ++i) {
    ColumnMeta& m = r.columns.emplace_back();
    m.name = pq.PQfname(g.r, i);
    m.kind = KindOfType(pq.PQftype(g.r, i));
    int mod = pq.PQfmod(g.r, i);
    if (m.kind == Kind::String && mod >= 4) m.definedSize = mod - 4;
    if (opt.baseNames) {
      Oid rel = pq.PQftable(g.r, i);
      if (rel != InvalidOid) {
        m.baseTable = RelationName(rel);
        m.baseColumn = ColumnName(rel, pq.PQftablecol(g.r, i));
      }
    }
  }
  if (adjust) adjust(r.columns);
  int rows = pq.PQntuples(g.r);
  if (opt.maxRows > 0 && rows > opt.maxRows) rows = static_cast<int>(opt.maxRows);
  r.rows.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    std::vector<com::Variant>& row = r.rows.emplace_back();
    row.reserve(static_cast<size_t>(ncol));
    for (int c = 0; c < ncol; ++c) {
      if (pq.PQgetisnull(g.r, i, c)) row.push_back(com::Variant::Null());
      else
        row.push_back(Convert(std::string_view(pq.PQgetvalue(g.r, i, c), static_cast<size_t>(pq.PQgetlength(g.r, i, c))),
                              r.columns[static_cast<size_t>(c)].kind));
    }
  }
  return r;
}

const TableInfo& PgSession::Table(const std::string& name) {
  CheckTablesGeneration();
  std::string key = name;
  key = com::Upper(key);
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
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
  // A table that does not exist yet is asked for again next time (another process may create it).
  if (!info.exists) {
    missing_ = std::move(info);
    return missing_;
  }
  return tables_.emplace(key, std::move(info)).first->second;
}

// timestamp +/- a whole number of days, as the components write "date column minus n days".
void EnsureDayArithmetic(PGconn* c, const std::string& databaseKey) {
  static std::mutex mu;
  static std::set<std::string> done;
  {
    std::lock_guard lock(mu);
    if (done.count(databaseKey)) return;
  }
  auto exec = [&](const char* sql) {
    ResultGuard g{Pq().PQexec(c, sql)};
    ExecStatusType st = Pq().PQresultStatus(g.r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK
               ? std::string(st == PGRES_TUPLES_OK && Pq().PQntuples(g.r) > 0 ? "1" : "0")
               : std::string();
  };
  const char* probe =
      "SELECT 1 FROM pg_operator WHERE oprname = '-' AND oprleft = 'timestamp'::regtype AND oprright = "
      "'integer'::regtype";
  bool ok = exec(probe) == "1";
  if (!ok) {
    exec("BEGIN");
    exec("SELECT pg_advisory_xact_lock(717053101)");
    bool created = exec(probe) == "1";
    if (!created) {
      const char* ddl[] = {
          "CREATE FUNCTION public.zeqo_timestamp_minus_days(timestamp, integer) RETURNS timestamp LANGUAGE sql "
          "IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1 - make_interval(days => $2)'",
          "CREATE FUNCTION public.zeqo_timestamp_plus_days(timestamp, integer) RETURNS timestamp LANGUAGE sql "
          "IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1 + make_interval(days => $2)'",
          "CREATE FUNCTION public.zeqo_days_plus_timestamp(integer, timestamp) RETURNS timestamp LANGUAGE sql "
          "IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $2 + make_interval(days => $1)'",
          "CREATE OPERATOR public.- (LEFTARG = timestamp, RIGHTARG = integer, FUNCTION = "
          "public.zeqo_timestamp_minus_days)",
          "CREATE OPERATOR public.+ (LEFTARG = timestamp, RIGHTARG = integer, FUNCTION = "
          "public.zeqo_timestamp_plus_days)",
          "CREATE OPERATOR public.+ (LEFTARG = integer, RIGHTARG = timestamp, FUNCTION = "
          "public.zeqo_days_plus_timestamp)"};
      created = true;
      for (const char* d : ddl)
        if (exec(d).empty()) {
          created = false;
          break;
        }
    }
    // Without the right to create them, statements with day arithmetic fail with the server's message.
    exec(created ? "COMMIT" : "ROLLBACK");
    ok = created;
  }
  if (ok) {
    std::lock_guard lock(mu);
    done.insert(databaseKey);
  }
}

PGconn* Connect(const ConnectionSettings& s, int32_t connectTimeout) {
  std::vector<const char*> keys, values;
  std::string timeout = std::to_string(connectTimeout > 0 ? connectTimeout : 0);
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  add("host", s.host);
  add("port", s.port);
  add("dbname", s.database);
  add("user", s.user);
  add("password", s.password);
  add("connect_timeout", timeout);
  // Standard-conforming strings from the start, so that a backslash in a literal is never an escape: the
  // literals the components write double quotes only. No JIT: the generated statements are short-running and
  // compiling one can take seconds and ignores cancel. No parallel append: it starts a worker per branch of a
  // union, and starting one costs more than a branch of these statements takes (the price of 100 products: a
  // third of the time without). A reset returns the session to these settings.
  // The schema and the usual statement time-out are settings of the start too: a reset (RESET ALL) returns
  // to them, so the reset in front of the next caller's statement needs no SET after it.
  static const std::string utf8 = "UTF8", app = "zeqo";
  std::string options = "-c standard_conforming_strings=on -c jit=off -c enable_parallel_append=off -c statement_timeout=" +
                        std::to_string(static_cast<long long>(kOpenedTimeout) * 1000);
  if (!s.schema.empty()) options += " -c search_path=" + s.schema + ",public";
  add("client_encoding", utf8);
  add("application_name", app);
  add("options", options);
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* c = Pq().PQconnectdbParams(keys.data(), values.data(), 0);
  if (!c || Pq().PQstatus(c) != CONNECTION_OK) {
    std::string msg = c ? Trim(Pq().PQerrorMessage(c)) : "out of memory";
    if (c) Pq().PQfinish(c);
    com::Raise(errors::Unspecified, kSourcePostgreSQL, "Cannot connect to the " + s.Describe() + ": " + msg);
  }
  Pq().PQsetNoticeProcessor(c, &NoNotices, nullptr);
  return c;
}

thread_local bool t_recovering = false;

// The first value of the first row of a query; empty when the query failed or found no row.
std::string Value(PGconn* c, const std::string& sql) {
  ResultGuard g{Pq().PQexec(c, sql.c_str())};
  return Pq().PQresultStatus(g.r) == PGRES_TUPLES_OK && Pq().PQntuples(g.r) > 0
             ? std::string(Pq().PQgetvalue(g.r, 0, 0))
             : std::string();
}

// Finishes the prepared part gid (on part) as its decider (on decider, not the same connection) recorded,
// once the decider's transaction has ended, which its advisory lock tells: committed when the decision record
// is there, else rolled back. A read that fails decides nothing: the part stays for a later session. The
// record goes once no part of gid is left prepared on either server.
void FinishAsDecided(PGconn* part, PGconn* decider, const std::string& gid, unsigned long long lock) {
  ResultGuard begin{Pq().PQexec(decider, "BEGIN")};
  struct End {
    PGconn* c;
    ~End() { ResultGuard g{Pq().PQexec(c, "ROLLBACK")}; }  // after a COMMIT: nothing to end
  } end{decider};
  if (Value(decider, "SELECT pg_try_advisory_xact_lock(" + std::to_string(static_cast<long long>(lock)) + ")") != "t")
    return;  // the decision is still being made
  const std::string table = Value(decider, "SELECT to_regclass('" + std::string(kDecisionTable) + "') IS NOT NULL");
  if (table.empty()) return;
  const std::string recorded =
      table == "t"
          ? Value(decider, "SELECT COUNT(*) FROM " + std::string(kDecisionTable) + " WHERE gid = '" + gid + "'")
          : std::string("0");
  if (recorded.empty()) return;
  const bool commit = recorded != "0";
  ResultGuard done{Pq().PQexec(part, ((commit ? "COMMIT PREPARED '" : "ROLLBACK PREPARED '") + gid + "'").c_str())};
  if (Pq().PQresultStatus(done.r) != PGRES_COMMAND_OK) {
    const char* state = done.r ? Pq().PQresultErrorField(done.r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state || std::strcmp(state, "42704") != 0) return;  // not finished by another session either
  }
  if (!commit) return;
  const std::string left = "SELECT COUNT(*) FROM pg_prepared_xacts WHERE gid = '" + gid + "'";
  if (Value(part, left) != "0" || Value(decider, left) != "0") return;
  ResultGuard forget{
      Pq().PQexec(decider, ("DELETE FROM " + std::string(kDecisionTable) + " WHERE gid = '" + gid + "'").c_str())};
  ResultGuard commitForget{Pq().PQexec(decider, "COMMIT")};
}

// Ends the two-phase commits that a crash left prepared, before the session opened on c serves anything: those
// prepared in this database, and those of this server that this database decided. The other database of each
// is found among the databases the process knows (opened or configured for); a decider it does not know, or
// one of SQLite (which records no decision), is left to a process that does.
void RecoverPrepared(PGconn* c, const ConnectionSettings& s) {
  if (t_recovering) return;
  t_recovering = true;
  struct Clear {
    ~Clear() { t_recovering = false; }
  } clear;
  ResultGuard list{Pq().PQexec(c,
                               "SELECT gid, database, database = current_database() FROM pg_prepared_xacts WHERE "
                               "gid LIKE 'zeqo\\_%'")};
  if (Pq().PQresultStatus(list.r) != PGRES_TUPLES_OK) return;
  const unsigned long long self = IdentityOf(s);
  struct Owned {
    PGconn* c = nullptr;
    ~Owned() {
      if (c) Pq().PQfinish(c);
    }
  };
  for (int i = 0; i < Pq().PQntuples(list.r); ++i) {
    const std::string gid = Pq().PQgetvalue(list.r, i, 0), database = Pq().PQgetvalue(list.r, i, 1);
    const bool here = Pq().PQgetvalue(list.r, i, 2)[0] == 't';
    unsigned long long lock = 0, decider = 0;
    if (!ParseGid(gid, lock, decider) || (!here && decider != self)) continue;
    ConnectionSettings ds;
    if (!FindKnown(decider, ds)) continue;
    Owned part, own;
    PGconn* d = c;
    try {
      if (!here) part.c = Connect(OnSameServer(s, database), 15);
      else d = own.c = Connect(ds, 15);
    } catch (const com::Error&) {
      continue;
    }
    FinishAsDecided(here ? c : part.c, d, gid, lock);
  }
}

}  // namespace

std::string NewPreparedId(const ConnectionSettings& decider) {
  static std::atomic<unsigned long long> counter{0};
  std::random_device rd;
  unsigned long long lock = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^ (counter++ * 0x9e3779b97f4a7c15ull);
  return "zeqo_" + Hex16(lock) + "_" + Hex16(IdentityOf(decider));
}

bool SetFailuresEndTransaction(Session& s, bool on) {
  auto* pg = dynamic_cast<PgSession*>(&s);
  return pg && pg->SetFailuresEndTransaction(on);
}

std::unique_ptr<Session> OpenPostgresSession(const ConnectionSettings& s, int32_t connectTimeout) {
  PGconn* c = Connect(s, connectTimeout);
  auto session = std::make_unique<PgSession>(s, c);
  EnsureDayArithmetic(c, s.host + "\n" + s.port + "\n" + s.database);
  Know(s);
  RecoverPrepared(c, s);
  return session;
}

}  // namespace ado::detail

namespace ado {

void KnowDatabase(const std::string& connectionString) {
  try {
    detail::Know(detail::ParseConnectionString(connectionString));
  } catch (const com::Error&) {}
}

}  // namespace ado
