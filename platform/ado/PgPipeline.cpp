// Statements with their session control before and after them, in one text or one pipeline.
#include <algorithm>
#include <cstring>

#include "PgSession.h"
#include "ado/Ado.h"

namespace ado::detail::pg {

// The named prepared statements each session keeps.
constexpr size_t kPreparedStatements = 32;

std::set<std::string>& TextOnly() {
  thread_local std::set<std::string> shapes;
  return shapes;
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

}  // namespace ado::detail::pg
