// Connecting: the session's settings of its start, and the day arithmetic a database is given once.
#include <mutex>
#include <set>

#include "PgSession.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail::pg {

void NoNotices(void*, const char*) {}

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
  std::string options =
      "-c standard_conforming_strings=on -c jit=off -c enable_parallel_append=off -c statement_timeout=" +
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

}  // namespace ado::detail::pg

namespace ado::detail {

std::unique_ptr<Session> OpenPostgresSession(const ConnectionSettings& s, int32_t connectTimeout) {
  PGconn* c = pg::Connect(s, connectTimeout);
  auto session = std::make_unique<pg::PgSession>(s, c);
  pg::EnsureDayArithmetic(c, s.host + "\n" + s.port + "\n" + s.database);
  pg::Know(s);
  pg::RecoverPrepared(c, s);
  return session;
}

}  // namespace ado::detail
