#include "Session.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include "ColumnValue.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

std::atomic<uint64_t> g_schemaGeneration{1};

using com::Upper;

bool SameName(const std::string& a, const std::string& b) { return com::SameTextIgnoringCase(a, b); }

}  // namespace

void SchemaChanged() { ++g_schemaGeneration; }
uint64_t SchemaGeneration() { return g_schemaGeneration.load(); }

const TableColumn* TableInfo::Find(const std::string& column) const {
  for (auto& c : columns)
    if (SameName(c.name, column)) return &c;
  return nullptr;
}

Session::Session(ConnectionSettings settings) : settings_(std::move(settings)) {}
Session::~Session() = default;

bool Session::Reset() {
  if (groupDepth_ > 0) {
    groupDepth_ = 1;
    RollbackGroup();
  }
  if (inTransaction_) RollbackTransaction();
  return Healthy();
}

void Session::Fail(int32_t number, const std::string& text) const { com::Raise(number, Source(), text); }

const TableInfo& Session::Table(const std::string& name) {
  if (const uint64_t g = SchemaGeneration(); g != tablesGeneration_) {
    tables_.clear();
    tablesGeneration_ = g;
  }
  std::string key = name;
  key = Upper(key);
  if (auto it = tables_.find(key); it != tables_.end()) return it->second;
  TableInfo info = ReadTable(name);
  // A table that does not exist yet is asked for again next time (another process may create it).
  if (!info.exists) {
    missing_ = std::move(info);
    return missing_;
  }
  return tables_.emplace(std::move(key), std::move(info)).first->second;
}

void Session::CheckUsable() const {
  if (retired_)
    Fail(errors::ConnectionInvalid,
         "The connection belonged to a transaction that has ended; open it again to use it.");
  if (transactionLost_)
    Fail(errors::Unspecified, "The database ended the transaction after an earlier error; it can only be rolled back.");
}

Result Session::Guarded(const std::function<Result(const StatementFrame&)>& run, int32_t timeoutSeconds,
                        bool plainRead) {
  // A plain read before anything else of the transaction runs ahead of its BEGIN, on its own: at read
  // committed it reads what it would read as the transaction's first statement (each statement reads the
  // database as it is when it starts, and nothing of the transaction is written yet), and a transaction that
  // only reads then sends nothing of its own, neither BEGIN nor COMMIT. A failure there leaves nothing to undo.
  if (plainRead && inTransaction_ && beginPending_ && groupDepth_ == 0 && LateBegin()) return run(StatementFrame{});
  StatementFrame frame;
  frame.begin = inTransaction_ && beginPending_;
  // A failed statement must not spoil the transaction around it. The first statement of a transaction has
  // nothing before it to lose: when it fails, the transaction starts again instead.
  const bool inTx = inTransaction_ && groupDepth_ == 0;
  frame.savepoint = inTx && NeedsStatementSavepoints() && statementsRun_ > 0;
  // Sent with this statement: whatever happens to it, the group has begun (a failure rolls the group back).
  const std::string groupControl = std::move(groupControlDue_);
  groupControlDue_.clear();
  if (!groupControl.empty()) frame.group = &groupControl;
  try {
    Result r = run(frame);
    beginPending_ = false;
    if (inTransaction_) {
      ++statementsRun_;
      if (!r.readOnly) transactionWrote_ = true;
    }
    return r;
  } catch (...) {
    if (inTransaction_) transactionWrote_ = true;
    if (frame.savepoint) {
      try {
        Control("ROLLBACK TO SAVEPOINT zeqo_stmt; RELEASE SAVEPOINT zeqo_stmt", timeoutSeconds);
      } catch (...) {
        transactionLost_ = true;
      }
    } else if (inTx && statementsRun_ == 0 && LateBegin()) {
      try {
        Control("ROLLBACK", 0);
      } catch (...) {}
      AfterRollback();
      beginPending_ = true;
    } else if (inTx && TransactionLost()) {
      transactionLost_ = true;
    }
    throw;
  }
}

namespace {

Kind ResolveColumn(Session& s, const Statement& st, const SelectItem& item) {
  if (item.column.empty()) return Kind::Unknown;
  for (auto& t : st.tables) {
    if (!item.qualifier.empty() && !SameName(item.qualifier, t.alias.empty() ? t.name : t.alias) &&
        !SameName(item.qualifier, t.name))
      continue;
    const TableInfo& info = s.Table(t.name);
    if (const TableColumn* c = info.Find(item.column)) return c->kind;
  }
  return Kind::Unknown;
}

// How many result columns a star item stands for; -1 when not known.
int StarWidth(Session& s, const Statement& st, const SelectItem& item) {
  int n = 0;
  for (auto& t : st.tables) {
    if (!item.qualifier.empty() && !SameName(item.qualifier, t.alias.empty() ? t.name : t.alias) &&
        !SameName(item.qualifier, t.name))
      continue;
    const TableInfo& info = s.Table(t.name);
    if (!info.exists) return -1;
    n += static_cast<int>(info.columns.size());
  }
  return n;
}

// Aggregates and date arithmetic come back with the same type on both engines.
void ApplyHints(Session& s, const Statement& st, std::vector<ColumnMeta>& cols) {
  if (st.type != Statement::Type::Select || st.items.empty()) return;
  bool hinted = false;
  for (auto& it : st.items)
    if (it.aggregate != Aggregate::None || it.dateArithmetic) hinted = true;
  if (!hinted) return;
  size_t col = 0;
  for (const SelectItem& it : st.items) {
    if (it.star) {
      int w = StarWidth(s, st, it);
      if (w < 0) return;  // positions of the later items are not known
      col += static_cast<size_t>(w);
      continue;
    }
    if (col >= cols.size()) return;
    switch (it.aggregate) {
      case Aggregate::Count: cols[col].kind = Kind::Long; break;
      case Aggregate::Sum:
      case Aggregate::Avg: cols[col].kind = Kind::Double; break;
      case Aggregate::Min:
      case Aggregate::Max:
        if (cols[col].kind == Kind::Unknown) cols[col].kind = ResolveColumn(s, st, it);
        break;
      case Aggregate::None:
        if (it.dateArithmetic && ResolveColumn(s, st, it) == Kind::Date) cols[col].kind = Kind::Date;
        else if (!it.dateArithmetic && !it.column.empty() && cols[col].kind == Kind::Unknown)
          cols[col].kind = ResolveColumn(s, st, it);
        break;
    }
    ++col;
  }
}

// Whether a literal must be written anew for its column to store value (what the platform's conversion made
// of it) as the other engine does: when its type changed, but for a whole number, which both engines store
// alike in a number column and as the same text in a text column.
bool Rewrite(const com::Variant& literal, const com::Variant& value) {
  if (value.Type() == literal.Type()) return false;
  return !(literal.Type() == com::VT::Long && (value.Type() == com::VT::Double || value.IsString()));
}

// The statement whose literals are what their columns store (ColumnValue.h): st itself, or its rewritten copy
// kept in out. A table or column the session does not know is left to the engine, which refuses the statement.
const Statement& StoredLiterals(Session& s, const Statement& st, std::optional<Statement>& out) {
  std::vector<std::pair<const ValueTarget*, com::Variant>> changed;
  const TableInfo* info = nullptr;
  for (const ValueTarget& target : st.targets) {
    if (!info || !SameName(info->name, target.table)) info = &s.Table(target.table);
    if (!info->exists) return st;
    const TableColumn* c = info->Find(target.column);
    if (!c) continue;
    com::Variant literal = TargetValue(st, target);
    com::Variant value = StoredValue(literal, RuleOf(*c), info->name, c->name, s.Source());
    if (Rewrite(literal, value)) changed.emplace_back(&target, std::move(value));
  }
  if (changed.empty()) return st;
  out.emplace(WithTargetValues(st, std::move(changed)));
  return *out;
}

// The table an INSERT writes (as its text names it) and the columns it names; every: it names none and gives
// each column a value in order.
bool InsertTarget(const Statement& st, std::string& table, std::vector<std::string>& columns, bool& every) {
  const auto& t = st.tokens;
  size_t i = t.size() > 1 && t[0].Is("INSERT") ? (t[1].Is("INTO") ? 2 : 1) : t.size();
  auto name = [](const Token& k) {
    return k.type == Token::Ident ? QuoteName(k.text) : k.type == Token::Word ? k.text : std::string();
  };
  if (i >= t.size() || (table = name(t[i])).empty()) return false;
  for (; i + 2 < t.size() && t[i + 1].IsOp("."); i += 2) table += "." + name(t[i + 2]);
  ++i;
  every = false;
  if (i < t.size() && t[i].IsOp("(")) {
    for (++i; i < t.size() && !t[i].IsOp(")"); ++i)
      if (t[i].type == Token::Word || t[i].type == Token::Ident) columns.push_back(t[i].text);
    return true;
  }
  every = i < t.size() && (t[i].Is("VALUES") || t[i].Is("SELECT"));
  return every;
}

// The columns the layer's own insert names: INSERT INTO "T" ("A", "B") VALUES (...), or DEFAULT VALUES.
std::vector<std::string> GeneratedInsertColumns(const std::string& insert) {
  std::vector<std::string> out;
  size_t i = insert.find('"');
  auto quoted = [&](std::string* into) {
    if (i >= insert.size() || insert[i] != '"') return false;
    for (++i; i < insert.size(); ++i) {
      if (insert[i] == '"') {
        if (i + 1 < insert.size() && insert[i + 1] == '"') ++i;
        else return ++i, true;
      }
      if (into) *into += insert[i];
    }
    return false;
  };
  if (!quoted(nullptr) || insert.compare(i, 2, " (") != 0) return out;
  for (i += 2;;) {
    std::string column;
    if (!quoted(&column)) return {};
    out.push_back(std::move(column));
    if (insert.compare(i, 2, ", ") != 0) break;
    i += 2;
  }
  return out;
}

}  // namespace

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
  AdjustColumns adjust = [&](std::vector<ColumnMeta>& cols) { ApplyHints(*this, st, cols); };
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
  const bool plainRead = st.readsOnly && !(opt.baseNames && WriteBackReadBegins());
  Result r = bind ? Retried(run(true), run(false), opt.timeoutSeconds, plainRead)
                  : Guarded(run(false), opt.timeoutSeconds, plainRead);
  if (st.type == Statement::Type::Ddl) SchemaChanged();
  return r;
}

namespace {

// The kinds that a write-back gives its returned columns.
AdjustColumns KindsOf(const std::vector<Kind>* kinds) {
  if (!kinds) return {};
  return [kinds](std::vector<ColumnMeta>& cols) {
    for (size_t i = 0; i < cols.size() && i < kinds->size(); ++i)
      if ((*kinds)[i] != Kind::Unknown) cols[i].kind = (*kinds)[i];
  };
}

}  // namespace

Result Session::Retried(const std::function<Result(const StatementFrame&)>& run,
                        const std::function<Result(const StatementFrame&)>& again, int32_t timeoutSeconds,
                        bool plainRead) {
  try {
    return Guarded(run, timeoutSeconds, plainRead);
  } catch (const com::Error&) {
    // Only where the failure is undone: a statement of a group (no savepoint of its own) has spoilt the group.
    if (!TakeRetry() || transactionLost_ || groupDepth_ > 0) throw;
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

void Session::BeginTransaction(int32_t timeoutSeconds) {
  if (!LateBegin()) Control(BeginText(), timeoutSeconds);
  inTransaction_ = true;
  transactionLost_ = false;
  beginPending_ = LateBegin();
  statementsRun_ = 0;
  transactionWrote_ = false;
}

void Session::BeginNow(int32_t timeoutSeconds) {
  if (!inTransaction_ || !beginPending_) return;
  Control(BeginText(), timeoutSeconds);
  beginPending_ = false;
  ++statementsRun_;
}

void Session::JoinTransaction() {
  joined_ = true;
  inTransaction_ = true;
  transactionLost_ = false;
  beginPending_ = false;
  statementsRun_ = 0;
  transactionWrote_ = false;
}

std::string Session::DecisionText(const std::string&) {
  Fail(errors::Unspecified, "This database cannot take part in a two-phase commit.");
}

void Session::HoldDecision(const std::string&) {
  Fail(errors::Unspecified, "This database cannot take part in a two-phase commit.");
}

void Session::ForgetDecision(const std::string&) {}

void Session::FinishPrepared(const std::string&, bool) {
  Fail(errors::Unspecified, "This database cannot take part in a two-phase commit.");
}

void Session::CommitTransaction(const std::string* decision) {
  if (!inTransaction_) return;
  if (joined_) {  // the session that began the transaction commits it
    inTransaction_ = false;
    return;
  }
  if (beginPending_) {  // nothing was sent: nothing to commit
    inTransaction_ = beginPending_ = false;
    return;
  }
  if (transactionLost_) {
    RollbackTransaction();
    Fail(errors::Unspecified, "The transaction cannot commit: the database ended it after an earlier error.");
  }
  const bool wrote = transactionWrote_ || groupDepth_ > 0;
  // Nothing written, so nothing the answer could report lost: the caller need not wait for it.
  if (!wrote && !decision && EndReadOnlyTransaction()) {
    inTransaction_ = false;
    return;
  }
  EndTransaction(decision ? DecisionText(*decision) + "COMMIT" : std::string("COMMIT"), wrote || decision);
}

// Sends the statement that ends the transaction (a COMMIT or a PREPARE TRANSACTION, counted as a commit when
// counted is set); when it fails, the transaction is rolled back and the failure raised.
void Session::EndTransaction(const std::string& text, bool counted) {
  try {
    uint64_t number;
    if (counted && CountCommit(number))
      Fail(errors::Unspecified, "Injected failure of commit " + std::to_string(number) + ".");
    Control(text, 0);
  } catch (...) {
    try {
      Control("ROLLBACK", 0);
    } catch (...) {}
    inTransaction_ = false;
    AfterRollback();
    throw;
  }
  inTransaction_ = false;
}

void Session::PrepareTransaction(const std::string& gid) {
  if (!inTransaction_ || joined_ || beginPending_) return CommitTransaction();
  if (transactionLost_) {
    RollbackTransaction();
    Fail(errors::Unspecified, "The transaction cannot commit: the database ended it after an earlier error.");
  }
  EndTransaction("PREPARE TRANSACTION '" + gid + "'", true);
  AfterRollback();  // the session's settings of the transaction went with it
}

void Session::RollbackTransaction() {
  if (!inTransaction_) return;
  if (joined_) {
    inTransaction_ = false;
    transactionLost_ = false;
    return;
  }
  if (beginPending_) {
    inTransaction_ = beginPending_ = false;
    transactionLost_ = false;
    return;
  }
  try {
    Control("ROLLBACK", 0);
  } catch (...) {}
  inTransaction_ = false;
  transactionLost_ = false;
  AfterRollback();
}

// A joined session shares its connection's savepoints with the session it joined: its names are its own.
std::string Session::GroupSavepoint(int depth) const {
  return (joined_ ? "zeqo_joined_group" : "zeqo_group") + std::to_string(depth);
}

void Session::BeginGroup(int32_t timeoutSeconds) {
  CheckUsable();
  // Nothing of the transaction has reached the database: a failure of the group rolls the whole transaction
  // back, which undoes all the group did (also a write that its caller then refuses, such as an update whose
  // key matched more than one row), and the transaction begins again with its next statement. So no
  // savepoint, and the BEGIN goes with the group's first statement.
  if (groupDepth_ == 0 && inTransaction_ && beginPending_ && LateBegin()) {
    groupAtStart_ = true;
    ++groupDepth_;
    return;
  }
  if (beginPending_) {
    Control(BeginText(), timeoutSeconds);
    beginPending_ = false;
  }
  // An engine that sends BEGIN late takes the group's BEGIN or SAVEPOINT with the group's first statement:
  // one round trip less, and none at all for a group that runs nothing.
  if (!groupControlDue_.empty()) {
    Control(groupControlDue_, timeoutSeconds);
    groupControlDue_.clear();
  }
  std::string control = groupDepth_ == 0 && !inTransaction_ ? BeginText() : "SAVEPOINT " + GroupSavepoint(groupDepth_ + 1);
  if (groupDepth_ == 0 && !inTransaction_) groupOwnsTransaction_ = true;
  if (LateBegin()) groupControlDue_ = std::move(control);
  else Control(control, timeoutSeconds);
  ++groupDepth_;
}

void Session::CommitGroup() {
  if (groupDepth_ == 0) return;
  int depth = groupDepth_;
  if (depth == 1 && groupAtStart_) {
    groupAtStart_ = false;
    --groupDepth_;
    return;
  }
  if (!groupControlDue_.empty()) {  // nothing ran in the group: nothing was begun
    groupControlDue_.clear();
    if (depth == 1) groupOwnsTransaction_ = false;
    --groupDepth_;
    return;
  }
  if (depth == 1 && groupOwnsTransaction_) {
    try {
      Control("COMMIT", 0);
    } catch (...) {
      try {
        Control("ROLLBACK", 0);
      } catch (...) {}
      groupDepth_ = 0;
      groupOwnsTransaction_ = false;
      AfterRollback();
      throw;
    }
    groupOwnsTransaction_ = false;
  } else {
    ControlLater("RELEASE SAVEPOINT " + GroupSavepoint(depth));
    ++statementsRun_;
  }
  --groupDepth_;
}

void Session::RollbackGroup() {
  if (groupDepth_ == 0) return;
  int depth = groupDepth_--;
  if (depth == 1 && groupAtStart_) {
    groupAtStart_ = false;
    if (beginPending_) return;  // nothing was sent
    try {
      Control("ROLLBACK", 0);
    } catch (...) {}
    AfterRollback();
    beginPending_ = true;
    transactionLost_ = false;
    statementsRun_ = 0;
    transactionWrote_ = false;
    return;
  }
  if (!groupControlDue_.empty()) {  // nothing ran in the group
    groupControlDue_.clear();
    if (depth == 1) groupOwnsTransaction_ = false;
    return;
  }
  try {
    if (depth == 1 && groupOwnsTransaction_) {
      groupOwnsTransaction_ = false;
      Control("ROLLBACK", 0);
    } else {
      Control("ROLLBACK TO SAVEPOINT " + GroupSavepoint(depth), 0);
      Control("RELEASE SAVEPOINT " + GroupSavepoint(depth), 0);
    }
  } catch (...) {
    if (inTransaction_) transactionLost_ = TransactionLost() || transactionLost_;
  }
  AfterRollback();
}

}  // namespace ado::detail
