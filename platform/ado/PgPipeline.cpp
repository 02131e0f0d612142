// Statements with their session control before and after them: in one text by the simple protocol, or as a
// prepared statement in one pipeline. Each command sent is tagged with what it is, so that a failure is told
// by the command that failed.
#include <algorithm>
#include <cstring>

#include "PgSession.h"
#include "ado/Ado.h"

namespace ado::detail::pg {

namespace {

// The names pushed out that one statement closes after it.
constexpr size_t kClosedPerStatement = 8;

bool Succeeded(const PqLibrary& pq, PGresult* r) {
  if (!r) return false;
  const ExecStatusType st = pq.PQresultStatus(r);
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

struct ClearResults {
  std::vector<PGresult*>& v;
  ~ClearResults() {
    for (PGresult* r : v)
      if (r) Pq().PQclear(r);
  }
};

}  // namespace

std::set<std::string>& TextOnly() {
  thread_local std::set<std::string> shapes;
  return shapes;
}

void PgSession::Pipeline::Add(Role role, std::string text) { commands.push_back(Command{role, std::move(text)}); }

size_t PgSession::Pipeline::At(Role role) const {
  for (size_t i = 0; i < commands.size(); ++i)
    if (commands[i].role == role) return i;
  return commands.size();
}

// What goes before the statement: the control due, the reset, the transaction's BEGIN, the group's control,
// the statement timeout and the statement's savepoint; then the statement, prepared first when prepare is
// set; then what fails with it (the statement of the layer that follows it), the savepoint's release and the
// names to close.
void PgSession::BuildPipeline(Pipeline& p, const RunOptions& opt, const StatementFrame& frame, bool prepare,
                              size_t closing) {
  p.commands.clear();
  for (std::string& d : due_) p.Add(Role::Due, std::move(d));
  due_.clear();
  p.reset = resetDue_;
  if (p.reset) {
    for (auto& r : ResetStatements()) p.Add(Role::Reset, std::move(r));
    timeout_ = kOpenedTimeout;  // what the server has after the reset (a failed text makes it unknown)
  }
  if (frame.begin) p.Add(Role::Begin, "BEGIN");
  if (frame.group && !GroupControl(*frame.group).empty()) p.Add(Role::Group, *frame.group);
  std::string set = TimeoutStatement(opt.timeoutSeconds);
  p.setsTimeout = !set.empty();
  if (p.setsTimeout) p.Add(Role::Timeout, std::move(set));
  if (frame.savepoint) p.Add(Role::Savepoint, "SAVEPOINT zeqo_stmt");
  if (prepare) p.Add(Role::Prepare, {});
  p.Add(Role::Execute, {});
  if (opt.after && !opt.after->empty()) p.Add(Role::Following, *opt.after);
  if (frame.savepoint) p.Add(Role::Release, "RELEASE SAVEPOINT zeqo_stmt");
  for (size_t i = 0; i < closing; ++i) p.Add(Role::Close, "DEALLOCATE " + closing_[i]);
}

// After every command of the pipeline went through: the timeout it set, and the reset it made.
void PgSession::PipelineDone(const Pipeline& p, const RunOptions& opt, const StatementFrame& frame) {
  if (p.setsTimeout) timeout_ = opt.timeoutSeconds < 0 ? 0 : opt.timeoutSeconds;
  NoteReset(p.reset, frame);
}

Result PgSession::Run(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                      const AdjustColumns& adjust, const StatementFrame& frame) {
  CollectCommit();
  if (!params.empty()) return RunPrepared(sql, params, opt, adjust, frame);
  // The simple protocol, with the session control before and after the statement in the same text. The
  // statement is one statement: the translation refuses more and renders every token itself.
  BuildPipeline(pipeline_, opt, frame, false, 0);
  CountRoundTrip();
  if (pipeline_.commands.size() == 1) {
    ResultGuard g{Pq().PQexec(conn_, sql.c_str())};
    return Read(g.r, opt, adjust);
  }
  std::string text;
  for (const Command& c : pipeline_.commands) {
    if (!text.empty()) text += "; ";
    text += c.role == Role::Execute ? sql : c.text;
  }
  if (!Pq().PQsendQuery(conn_, text.c_str())) RaiseResult(nullptr, opt.timeoutSeconds);
  // One result per statement of the text; the first failure ends the text.
  std::vector<PGresult*> results;
  ClearResults clear{results};
  for (PGresult* r; (r = Pq().PQgetResult(conn_)) != nullptr;) results.push_back(r);
  for (PGresult* r : results) {
    ExecStatusType st = Pq().PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
      timeout_ = -1;  // a failed text undoes its SET outside a transaction as well
      RaiseResult(r, opt.timeoutSeconds);
    }
  }
  const size_t statement = pipeline_.At(Role::Execute);
  if (results.size() <= statement) RaiseResult(nullptr, opt.timeoutSeconds);
  PipelineDone(pipeline_, opt, frame);
  return Read(results[statement], opt, adjust);
}

// The named statement a shape runs as: kept from before, a new name the second time the shape comes, or the
// unnamed statement the first time, so that a text that comes once (its literals kept in it: a time stamp, a
// select list's value) takes no name that must be closed again.
PgSession::KeptName PgSession::NameFor(std::string key) {
  if (preparedGeneration_ != SchemaGeneration()) {  // a column's type may have changed under a kept statement
    preparedGeneration_ = SchemaGeneration();
    ForgetPrepared(true);
  }
  KeptName k;
  if (KeptStatement* kept = prepared_.Find(key)) {
    k.known = k.named = true;
    k.name = kept->name;
    k.kept = kept;
  } else if (SeenBefore(key)) {
    k.named = true;
    k.name = "zeqo_p" + std::to_string(++preparedNames_);
  }
  k.key = std::move(key);
  return k;
}

// Sends the pipeline with one sync and collects one result per command (the first failure aborts the ones
// after it, up to the sync); a command without its result (the connection is gone) ends the list.
void PgSession::SendPipeline(const Pipeline& p, const std::string& sql, const KeptName& k,
                             const std::vector<Oid>& types, const std::vector<com::Variant>& params,
                             std::vector<PGresult*>& results) {
  const PqLibrary& pq = Pq();
  const int n = static_cast<int>(params.size());
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  for (size_t i = 0; i < params.size(); ++i) {
    const com::Variant& v = params[i];
    if (v.IsNull() || v.IsEmpty() || v.IsMissing()) continue;
    texts[i] = ParamText(v);
    values[i] = texts[i].c_str();
  }
  if (!pq.PQenterPipelineMode(conn_)) RaiseResult(nullptr, 0);
  bool sent = true;
  for (const Command& c : p.commands) {
    if (!sent) break;
    if (c.role == Role::Prepare) sent = pq.PQsendPrepare(conn_, k.name.c_str(), sql.c_str(), n, types.data());
    else if (c.role == Role::Execute)
      sent = pq.PQsendQueryPrepared(conn_, k.name.c_str(), n, values.data(), nullptr, nullptr, 0);
    else sent = pq.PQsendQueryParams(conn_, c.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  }
  sent = sent && pq.PQpipelineSync(conn_);
  CountRoundTrip();
  if (sent) {
    while (results.size() < p.commands.size()) {
      PGresult* first = nullptr;
      for (PGresult* r; (r = pq.PQgetResult(conn_)) != nullptr;) {
        if (!first) first = r;
        else pq.PQclear(r);
      }
      results.push_back(first);
      if (!first) break;
    }
    if (results.size() == p.commands.size() && results.back()) {
      if (PGresult* sync = pq.PQgetResult(conn_)) pq.PQclear(sync);
    }
  }
  if (!pq.PQexitPipelineMode(conn_)) {
    for (PGresult* r; (r = pq.PQgetResult(conn_)) != nullptr;) pq.PQclear(r);
    pq.PQexitPipelineMode(conn_);
  }
}

// After a failed command: whether the call is to run again once its failure is undone (FailureLeft::retry).
void PgSession::DecideRetry(Role failed, PGresult* r, const KeptName& k, const std::string& sql,
                            const RunOptions& opt) {
  if (!r) return;
  const char* state = Pq().PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (failed == Role::Execute && k.known && state && std::strcmp(state, "0A000") == 0) {
    // Another process changed a table under a kept statement so that its columns differ ("cached plan must
    // not change result type"): the statement is prepared anew, and this call runs again once undone.
    ForgetPrepared(k.key);
    retryText_ = true;
  }
  if (failed == Role::Prepare && opt.literals && Pq().PQresultStatus(r) == PGRES_FATAL_ERROR) {
    // The statement cannot be prepared whatever its values: the server could not type an untyped value
    // where it types the literal, or the statement is wrong, and then the literal may be the first thing
    // the server finds wrong in its text (it reads a literal's value before it checks what follows, a bound
    // value only when it runs). The text runs instead, now and for this shape from now on.
    if (TextOnly().size() >= 1000) TextOnly().clear();
    TextOnly().insert(sql);
    retryText_ = true;
  }
}

// A statement with parameters runs as a named prepared statement of the session, prepared the second time
// its shape comes (the first time as the unnamed statement). Its session control goes before and after it in
// one pipeline with one sync: one round trip, and one implicit transaction as the simple protocol's text is.
Result PgSession::RunPrepared(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                              const AdjustColumns& adjust, const StatementFrame& frame) {
  std::vector<Oid> types;
  std::string key;
  BoundTypes(params, opt.literals, sql, types, key);
  KeptName k = NameFor(std::move(key));
  // Names pushed out of the session's statements are closed after a statement that succeeded (one that
  // fails ends the pipeline before them): a DEALLOCATE of a name the session prepared cannot fail.
  const size_t closing = std::min(closing_.size(), kClosedPerStatement);
  BuildPipeline(pipeline_, opt, frame, !k.known, closing);
  std::vector<PGresult*> results;
  ClearResults clear{results};
  SendPipeline(pipeline_, sql, k, types, params, results);
  const PqLibrary& pq = Pq();
  auto result = [&](size_t i) { return i < results.size() ? results[i] : nullptr; };
  if (k.named && !k.known && Succeeded(pq, result(pipeline_.At(Role::Prepare))))
    k.kept = &prepared_.Put(k.key, KeptStatement{k.name, nullptr, nullptr});
  size_t closed = 0;
  for (size_t at = pipeline_.At(Role::Close); closed < closing && Succeeded(pq, result(at + closed));) ++closed;
  closing_.erase(closing_.begin(), closing_.begin() + static_cast<std::ptrdiff_t>(closed));
  for (size_t i = 0; i < pipeline_.commands.size(); ++i) {
    const Role role = pipeline_.commands[i].role;
    if (role == Role::Close || Succeeded(pq, result(i))) continue;
    timeout_ = -1;  // a failed pipeline undoes its SET outside a transaction as well
    DecideRetry(role, result(i), k, sql, opt);
    RaiseResult(result(i), opt.timeoutSeconds);
  }
  PipelineDone(pipeline_, opt, frame);
  return Read(result(pipeline_.At(Role::Execute)), opt, adjust,
              k.kept ? (opt.baseNames ? &k.kept->baseColumns : &k.kept->columns) : nullptr);
}

void PgSession::ForgetPrepared(const std::string& key) { prepared_.Erase(key); }

void PgSession::ForgetPrepared(bool close) { prepared_.Clear(close); }

}  // namespace ado::detail::pg
