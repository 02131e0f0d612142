#include "SessionPool.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "ado/Ado.h"
#include "ado/Diagnostics.h"
#include "com/Error.h"
#include "mts/ObjectContext.h"
#include "mts/Transaction.h"

namespace ado::detail {

namespace {

constexpr size_t kMaxIdlePerString = 16;

struct Pool {
  std::mutex mu;
  std::map<std::string, std::vector<std::unique_ptr<Session>>> idle;
};

Pool& ThePool() {
  static Pool* p = new Pool;  // never destroyed: sessions may come back during exit
  return *p;
}

std::atomic<uint64_t> g_lent{0};

// The sessions lent on this thread: by pool key, with the call (object context) that took each. A process
// forked from this thread holds copies of them that are not its own: it forgets them.
struct Lent {
  std::string key;
  const void* call;  // compared only
  std::weak_ptr<Session> session;
};
thread_local std::vector<Lent> t_lent;
const bool g_forgetInChild = [] {
  pthread_atfork(nullptr, nullptr, [] { t_lent.clear(); });
  return true;
}();

const void* CurrentCall() { return mts::GetObjectContext().get(); }

// A session that a connection of another call of this thread (the caller of a nested call) holds and that could
// serve the current call now. Connections of one call keep sessions of their own, as they always had. A session
// in a transaction is never handed on: a connection outside it must not join it, and a transaction's own
// connections find its session through the transaction.
SessionPtr HeldOnThisThread(const std::string& key, const void* call) {
  SessionPtr found;
  for (auto it = t_lent.begin(); it != t_lent.end();) {
    SessionPtr s = it->session.lock();
    if (!s) {
      it = t_lent.erase(it);
      continue;
    }
    if (!found && it->key == key && it->call != call && s->Idle()) found = std::move(s);
    ++it;
  }
  return found;
}

void GiveBack(const std::string& key, Session* raw) {
  std::unique_ptr<Session> s(raw);
  bool reusable = false;
  try {
    reusable = s->Reset();
  } catch (...) {}
  if (!reusable) return;
  s->ResetDone();
  Pool& p = ThePool();
  std::lock_guard lock(p.mu);
  auto& v = p.idle[key];
  if (v.size() < kMaxIdlePerString) v.push_back(std::move(s));
}

// The transaction's hold on its sessions, one per connection string, ended together when it completes. A
// SQLite database joins the connection of the transaction's first SQLite session (attached to it), so that
// one commit writes both; PostgreSQL sessions that wrote commit in two phases.
class TransactionSessions final : public mts::IResource {
 public:
  struct Entry {
    std::string key;
    SessionPtr session;
  };

  SessionPtr Find(const std::string& key) const {
    for (auto& e : entries_)
      if (e.key == key) return e.session;
    return nullptr;
  }
  SessionPtr SqliteHost() const { return SqliteHostOf(entries_); }
  void Add(std::string key, SessionPtr s) { entries_.push_back({std::move(key), std::move(s)}); }

  // The SQLite session whose connection the transaction's other SQLite databases join.
  static SessionPtr SqliteHostOf(const std::vector<Entry>& entries) {
    for (auto& e : entries)
      if (e.session->engine() == Engine::SQLite && !e.session->Joined()) return e.session;
    return nullptr;
  }

  void Commit() override {
    auto entries = Take();
    std::vector<SessionPtr> writers;
    try {
      // A write through an attached database is a write of the connection's transaction.
      for (auto& e : entries)
        if (e.session->Joined() && e.session->WroteInTransaction()) SqliteHostOf(entries)->NoteWrite();
      // What only read has nothing to lose: it ends first, and what wrote decides.
      for (auto& e : entries) {
        if (e.session->Joined()) continue;
        if (e.session->WroteInTransaction()) writers.push_back(e.session);
        else e.session->CommitTransaction();
      }
    } catch (...) {
      RollbackAll(entries);
      throw;
    }
    try {
      if (writers.size() == 1) writers[0]->CommitTransaction();
      else if (writers.size() > 1) CommitInTwoPhases(writers);
    } catch (...) {
      RollbackAll(entries);
      throw;
    }
    Detach(entries);
  }

  void Rollback() override { RollbackAll(Take()); }

 private:
  std::vector<Entry> Take() {
    auto e = std::move(entries_);
    entries_.clear();
    return e;
  }

  static void RollbackAll(const std::vector<Entry>& entries) {
    for (auto& e : entries) {
      try {
        e.session->RollbackTransaction();
      } catch (...) {}
    }
    Detach(entries);
  }

  static void Detach(const std::vector<Entry>& entries) {
    SessionPtr host = SqliteHostOf(entries);
    for (auto& e : entries)
      if (e.session->Joined()) DetachSqliteSession(*host, *e.session);
  }

  // Every writer but the decider prepares; the decider's commit (with the decision record, when it can hold
  // one) decides; the prepared ones then commit. A database that cannot prepare (SQLite beside PostgreSQL)
  // decides.
  static void CommitInTwoPhases(std::vector<SessionPtr>& writers) {
    auto decider = writers.end() - 1;
    for (auto it = writers.begin(); it != writers.end(); ++it)
      if (!(*it)->CanPrepare()) decider = it;
    SessionPtr d = *decider;
    writers.erase(decider);
    for (auto& w : writers)
      if (!w->CanPrepare()) {
        w->Fail(errors::Unspecified, "Two databases that cannot prepare their commits take part in one transaction.");
      }
    const std::string gid = NewPreparedId(d->settings());
    const bool record = d->CanPrepare();
    if (record) d->HoldDecision(gid);
    std::vector<SessionPtr> prepared;
    auto undo = [&] {
      for (auto& p : prepared) {
        try {
          p->FinishPrepared(gid, false);
        } catch (...) {}  // left prepared: recovery rolls it back, as no decision was recorded
      }
    };
    try {
      for (auto& w : writers) {
        w->PrepareTransaction(gid);
        prepared.push_back(w);
      }
    } catch (...) {
      undo();
      throw;
    }
    CommitStep("prepared");
    try {
      d->CommitTransaction(record ? &gid : nullptr);
    } catch (...) {
      // A refused commit rolled back; a connection lost on the way leaves the outcome to the decision record,
      // which recovery reads once the decider's transaction has ended.
      if (d->Healthy()) undo();
      throw;
    }
    CommitStep("decided");
    bool all = true;
    for (auto& p : prepared) {
      try {
        p->FinishPrepared(gid, true);
      } catch (...) {
        all = false;  // committed by recovery: the decision is recorded
      }
    }
    if (record && all) {
      try {
        d->ForgetDecision(gid);
      } catch (...) {}
    }
  }

  std::vector<Entry> entries_;
};

}  // namespace

SessionPtr AcquireSession(const ConnectionSettings& s, int32_t connectTimeout) {
  const void* call = CurrentCall();
  if (SessionPtr held = HeldOnThisThread(s.poolKey, call)) return held;
  std::unique_ptr<Session> session;
  {
    Pool& p = ThePool();
    std::lock_guard lock(p.mu);
    auto it = p.idle.find(s.poolKey);
    if (it != p.idle.end() && !it->second.empty()) {
      session = std::move(it->second.back());
      it->second.pop_back();
    }
  }
  if (session && !session->Healthy()) session.reset();
  if (!session)
    session =
        s.engine == Engine::SQLite ? OpenSqliteSession(s, connectTimeout) : OpenPostgresSession(s, connectTimeout);
  std::string key = s.poolKey;
  SessionPtr lent(session.release(), [key](Session* raw) { GiveBack(key, raw); });
  t_lent.push_back({key, call, lent});
  g_lent.fetch_add(1, std::memory_order_relaxed);
  return lent;
}

SessionPtr TransactionSession(const ConnectionSettings& s, int32_t connectTimeout, int32_t commandTimeout) {
  auto tx = mts::CurrentTransaction();
  if (!tx) return nullptr;
  static const std::string kKey = "ado";
  auto r = std::dynamic_pointer_cast<TransactionSessions>(tx->FindResource(kKey));
  if (!r) {
    r = std::make_shared<TransactionSessions>();
    tx->Enlist(kKey, r);
  }
  if (SessionPtr known = r->Find(s.poolKey)) return known;
  SessionPtr session;
  if (SessionPtr host = s.engine == Engine::SQLite ? r->SqliteHost() : nullptr) {
    std::vector<std::string> tables = SqliteTableNames(*AcquireSession(s, connectTimeout));
    session = AttachSqliteSession(host, s, SqliteTableNames(*host), tables, commandTimeout);
  } else {
    session = AcquireSession(s, connectTimeout);
    session->BeginTransaction(commandTimeout);
  }
  r->Add(s.poolKey, session);
  return session;
}

void ClosePooled(const std::string& poolKey) {
  std::vector<std::unique_ptr<Session>> closing;
  {
    Pool& p = ThePool();
    std::lock_guard lock(p.mu);
    for (auto it = p.idle.begin(); it != p.idle.end();) {
      if (poolKey.empty() || it->first == poolKey) {
        for (auto& s : it->second) closing.push_back(std::move(s));
        it = p.idle.erase(it);
      } else {
        ++it;
      }
    }
  }
}

size_t PooledCount() {
  Pool& p = ThePool();
  std::lock_guard lock(p.mu);
  size_t n = 0;
  for (auto& [k, v] : p.idle) n += v.size();
  return n;
}

}  // namespace ado::detail

namespace ado {

void ClosePooledSessions(const std::string& connectionString) {
  if (connectionString.empty()) return detail::ClosePooled({});
  detail::ClosePooled(detail::ParseConnectionString(connectionString).poolKey);
}

size_t PooledSessionCount() { return detail::PooledCount(); }

uint64_t SessionsLentCount() { return detail::g_lent.load(std::memory_order_relaxed); }

}  // namespace ado
