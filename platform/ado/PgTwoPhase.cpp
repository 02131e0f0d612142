// The two-phase commit: the decision record, finishing a prepared part, and the recovery of what a crash left
// prepared.
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "PgSession.h"
#include "com/Error.h"

namespace ado::detail::pg {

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
              kDecisionTable +
              " (gid VARCHAR(200) PRIMARY KEY, decided TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0))",
          0);
}

void PgSession::ForgetDecision(const std::string& gid) {
  Control("DELETE FROM " + std::string(kDecisionTable) + " WHERE gid = '" + gid + "'", 0);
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

}  // namespace ado::detail::pg

namespace ado::detail {

std::string NewPreparedId(const ConnectionSettings& decider) {
  static std::atomic<unsigned long long> counter{0};
  std::random_device rd;
  unsigned long long lock = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^ (counter++ * 0x9e3779b97f4a7c15ull);
  return "zeqo_" + pg::Hex16(lock) + "_" + pg::Hex16(pg::IdentityOf(decider));
}

}  // namespace ado::detail

namespace ado {

void KnowDatabase(const std::string& connectionString) {
  try {
    detail::pg::Know(detail::ParseConnectionString(connectionString));
  } catch (const com::Error&) {}
}

}  // namespace ado
