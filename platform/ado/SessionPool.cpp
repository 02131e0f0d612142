#include "SessionPool.h"

#include <map>
#include <mutex>
#include <vector>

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

void GiveBack(const std::string& key, Session* raw) {
  std::unique_ptr<Session> s(raw);
  bool reusable = false;
  try {
    reusable = s->Reset();
  } catch (...) {}
  if (!reusable) return;
  Pool& p = ThePool();
  std::lock_guard lock(p.mu);
  auto& v = p.idle[key];
  if (v.size() < kMaxIdlePerString) v.push_back(std::move(s));
}

// The transaction's hold on its session: the engine transaction ends when the transaction completes.
class TransactionResource final : public mts::IResource {
 public:
  explicit TransactionResource(SessionPtr s) : session_(std::move(s)) {}
  void Commit() override {
    SessionPtr s = std::move(session_);
    if (s) s->CommitTransaction();
  }
  void Rollback() override {
    SessionPtr s = std::move(session_);
    if (s) s->RollbackTransaction();
  }
  const SessionPtr& session() const { return session_; }

 private:
  SessionPtr session_;
};

}  // namespace

SessionPtr AcquireSession(const ConnectionSettings& s, int32_t connectTimeout) {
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
  return SessionPtr(session.release(), [key](Session* raw) { GiveBack(key, raw); });
}

SessionPtr TransactionSession(const ConnectionSettings& s, int32_t connectTimeout, int32_t commandTimeout) {
  auto tx = mts::CurrentTransaction();
  if (!tx) return nullptr;
  std::string key = "ado\n" + s.poolKey;
  if (auto r = std::dynamic_pointer_cast<TransactionResource>(tx->FindResource(key)); r && r->session())
    return r->session();
  SessionPtr session = AcquireSession(s, connectTimeout);
  session->BeginTransaction(commandTimeout);
  tx->Enlist(key, std::make_shared<TransactionResource>(session));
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

}  // namespace ado
