// A session's statements: counted, subject to the injected fault, and kept from spoiling their transaction.
#include "Session.h"

#include <atomic>
#include <optional>

#include "ColumnValue.h"
#include "SessionTyping.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

std::atomic<uint64_t> g_schemaGeneration{1};
std::atomic<uint64_t> g_sessions{0};

bool SameName(const std::string& a, const std::string& b) { return com::SameTextIgnoringCase(a, b); }

// The kinds that a write-back gives its returned columns.
AdjustColumns KindsOf(const std::vector<Kind>* kinds) {
  if (!kinds) return {};
  return [kinds](std::vector<ColumnMeta>& cols) {
    for (size_t i = 0; i < cols.size() && i < kinds->size(); ++i)
      if ((*kinds)[i] != Kind::Unknown) cols[i].kind = (*kinds)[i];
  };
}

}  // namespace

void SchemaChanged() { ++g_schemaGeneration; }
uint64_t SchemaGeneration() { return g_schemaGeneration.load(); }

const TableColumn* TableInfo::Find(const std::string& column) const {
  if (!byName_.empty()) {
    char buf[64];
    std::string spill;
    auto it = byName_.find(com::LowerView(column, buf, spill));
    return it == byName_.end() ? nullptr : &columns[it->second];
  }
  for (auto& c : columns)
    if (SameName(c.name, column)) return &c;
  return nullptr;
}

void TableInfo::Index() {
  byName_.clear();
  for (size_t i = 0; i < columns.size(); ++i) {
    byName_.emplace(com::Lower(columns[i].name), i);
    ReadWidth(columns[i]);
  }
}

Session::Session(ConnectionSettings settings, const Capabilities& can)
    : settings_(std::move(settings)), can_(can), serial_(++g_sessions) {}
Session::~Session() = default;

void Session::Fail(int32_t number, const std::string& text) const { com::Raise(number, Source(), text); }

const TableInfo& Session::Table(const std::string& name) {
  if (const uint64_t g = SchemaGeneration(); g != tablesGeneration_) {
    tables_.clear();
    asked_.clear();
    lastTable_ = nullptr;
    tablesGeneration_ = g;
  }
  if (lastTable_ && lastName_ == name) return *lastTable_;
  auto remember = [&](const TableInfo& t) -> const TableInfo& {
    lastName_ = name;
    return *(lastTable_ = &t);
  };
  if (auto it = asked_.find(name); it != asked_.end()) return remember(*it->second);
  auto known = [&](const TableInfo& t) -> const TableInfo& {
    asked_.emplace(name, &t);
    return remember(t);
  };
  std::string key = com::Upper(name);
  if (auto it = tables_.find(key); it != tables_.end()) return known(it->second);
  TableInfo info = ReadTable(name);
  // A table that does not exist yet is asked for again next time (another process may create it).
  if (!info.exists) {
    missing_ = std::move(info);
    return missing_;
  }
  info.Index();
  return known(tables_.emplace(std::move(key), std::move(info)).first->second);
}

void Session::CheckUsable() const {
  if (tx_ == TxState::Retired)
    Fail(errors::ConnectionInvalid,
         "The connection belonged to a transaction that has ended; open it again to use it.");
  if (tx_ == TxState::Lost)
    Fail(errors::Unspecified, "The database ended the transaction after an earlier error; it can only be rolled back.");
}

Result Session::Guarded(StatementRun run, int32_t timeoutSeconds, bool plainRead, bool* retry) {
  // A plain read before anything else of the transaction runs ahead of its BEGIN, on its own: at read
  // committed it reads what it would read as the transaction's first statement (each statement reads the
  // database as it is when it starts, and nothing of the transaction is written yet), and a transaction that
  // only reads then sends nothing of its own, neither BEGIN nor COMMIT. A failure there leaves nothing to undo.
  if (plainRead && tx_ == TxState::BeginDue && groupDepth_ == 0 && can_.lateBegin) {
    try {
      return run(StatementFrame{});
    } catch (...) {
      if (retry) *retry = AfterFailure().retry;
      throw;
    }
  }
  StatementFrame frame;
  frame.begin = tx_ == TxState::BeginDue;
  // A failed statement must not spoil the transaction around it. The first statement of a transaction has
  // nothing before it to lose: when it fails, the transaction starts again instead.
  frame.savepoint = groupDepth_ == 0 && tx_ == TxState::Running && can_.statementSavepoints && !failuresEnd_;
  // Sent with this statement: whatever happens to it, the group has begun (a failure rolls the group back).
  const std::string groupControl = std::move(groupControlDue_);
  groupControlDue_.clear();
  if (!groupControl.empty()) frame.group = &groupControl;
  try {
    Result r = run(frame);
    Move(r.readOnly ? TxMove::Ran : TxMove::Wrote);
    return r;
  } catch (...) {
    const FailureLeft left = AfterFailure();
    if (retry) *retry = left.retry;
    StatementFailed(frame, left, timeoutSeconds);
    throw;
  }
}

void Session::StatementFailed(const StatementFrame& frame, const FailureLeft& left, int32_t timeoutSeconds) {
  const bool inTx = InTransaction() && groupDepth_ == 0;
  const bool first = tx_ == TxState::BeginDue || tx_ == TxState::Begun;
  Move(TxMove::Failed);
  if (frame.savepoint) {
    try {
      Control("ROLLBACK TO SAVEPOINT zeqo_stmt; RELEASE SAVEPOINT zeqo_stmt", timeoutSeconds);
    } catch (...) {
      Move(TxMove::Lose);
    }
  } else if (inTx && first && can_.lateBegin) {
    try {
      Control("ROLLBACK", 0);
    } catch (...) {}
    RolledBack();
    Move(TxMove::Restart);
  } else if (inTx && left.lost) {
    Move(TxMove::Lose);
  }
}

// Every statement sent for a caller counts for the fault injection, whatever path it takes.
void Session::StartStatement() {
  CheckUsable();
  uint64_t number;
  if (CountStatement(number))
    Fail(errors::Unspecified, "Injected failure of statement " + std::to_string(number) + ".");
}

Result Session::Execute(const Statement& given, const RunOptions& opt) {
  StartStatement();
  if (given.type == Statement::Type::Select && given.items.size() > kMostFields) RefuseFieldCount(Source());
  std::optional<Statement> rewritten;
  const Statement& st = given.targets.empty() ? given : StoredLiterals(*this, given, rewritten);
  // PostgreSQL refuses such text wherever it stands; SQLite would keep it.
  CheckUtf8(st.text, "The statement's text", Source());
  if (joined_ && st.type == Statement::Type::Ddl)
    Fail(errors::CommandError,
         "Schema changes are not accepted on a database that takes part in another database's transaction.");
  if (st.type == Statement::Type::NoOp) return Result{};
  if (st.type == Statement::Type::Ddl || st.type == Statement::Type::Other) leftState_ = true;
  if (!st.plain) callerState_ = true;
  if (st.type == Statement::Type::Other && !st.tokens.empty() && st.tokens.front().Is("DEALLOCATE"))
    CallerClosedPrepared();
  // None where nothing would change: an engine then answers a kept statement's columns without a copy.
  AdjustColumns adjust;
  if (HasHints(st)) adjust = [&](std::vector<ColumnMeta>& cols) { ApplyHints(*this, st, cols); };
  const bool bind = !st.bound.empty() && LiteralBinding() && Binds(st.bound);
  RunOptions own = opt;
  std::string after;
  if (st.type == Statement::Type::Insert) {
    std::string table;
    std::vector<std::string> columns;
    bool every = false;
    if (InsertTarget(st, table, columns, every)) after = AfterInsert(table, columns, every);
    own.after = &after;
  }
  RunOptions bound = own;
  bound.literals = true;
  auto run = [&](bool withValues) {
    return [&, withValues](const StatementFrame& f) {
      Result out = withValues ? Run(st.bound, st.values, bound, adjust, f) : Run(st.text, {}, own, adjust, f);
      out.readOnly = out.readOnly && st.readsOnly;
      return out;
    };
  };
  const bool plainRead = st.readsOnly && !(opt.baseNames && can_.writeBackReadBegins);
  Result r = bind ? Retried(run(true), run(false), opt.timeoutSeconds, plainRead)
                  : Guarded(run(false), opt.timeoutSeconds, plainRead);
  if (st.type == Statement::Type::Ddl) SchemaChanged();
  return r;
}

Result Session::Retried(StatementRun run, StatementRun again, int32_t timeoutSeconds, bool plainRead) {
  bool retry = false;
  try {
    return Guarded(run, timeoutSeconds, plainRead, &retry);
  } catch (const com::Error&) {
    // Only where the failure is undone: a statement of a group (no savepoint of its own) has spoilt the group.
    if (!retry || tx_ == TxState::Lost || groupDepth_ > 0) throw;
  }
  return Guarded(again, timeoutSeconds, plainRead);
}

Result Session::ExecuteGenerated(const std::string& sql, const std::vector<com::Variant>& params, const RunOptions& opt,
                                 const std::vector<Kind>* kinds) {
  StartStatement();
  const AdjustColumns adjust = KindsOf(kinds);
  auto run = [&](const StatementFrame& f) { return Run(sql, params, opt, adjust, f); };
  return Retried(run, run, opt.timeoutSeconds, false);
}

Result Session::ExecuteInsert(const std::string& table, const std::string& insert, const std::string& columns,
                              const std::vector<com::Variant>& params, const RunOptions& opt,
                              const std::vector<Kind>* kinds) {
  StartStatement();
  const AdjustColumns adjust = KindsOf(kinds);
  RunOptions own = opt;
  const std::string after = AfterInsert(QuoteName(table), GeneratedInsertColumns(insert), false);
  own.after = &after;
  auto run = [&](const StatementFrame& f) { return RunInsert(table, insert, columns, params, own, adjust, f); };
  return Retried(run, run, opt.timeoutSeconds, false);
}

Result Session::RunInsert(const std::string&, const std::string& insert, const std::string& columns,
                          const std::vector<com::Variant>& params, const RunOptions& opt, const AdjustColumns& adjust,
                          const StatementFrame& frame) {
  return Run(columns.empty() ? insert : insert + " RETURNING " + columns, params, opt, adjust, frame);
}

}  // namespace ado::detail
