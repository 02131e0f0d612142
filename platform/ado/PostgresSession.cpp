// The server provider: libpq, timestamp(0) dates, a savepoint around each statement of a transaction but the
// first (none while the caller's failures end the transaction). Statements without parameters go by the simple protocol, with their session control (the reset of a
// session back from the pool among it) in the same round trip.

#include <poll.h>

#include <charconv>
#include <climits>
#include <cstdio>

#include "ColumnValue.h"
#include "PgSession.h"
#include "SqlDate.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace ado::detail::pg {

// The SET statement for a statement timeout in seconds (0: none).
std::string TimeoutText(int32_t seconds) {
  long long ms = static_cast<long long>(seconds < 0 ? 0 : seconds) * 1000;
  if (ms > INT_MAX) ms = INT_MAX;
  return "SET statement_timeout = " + std::to_string(ms);
}

bool PgSession::UnsentSavepoint(const std::string& sql) {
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

bool PgSession::Readable() const {
  pollfd p{Pq().PQsocket(conn_), POLLIN, 0};
  return p.fd >= 0 && ::poll(&p, 1, 0) > 0;
}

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

void BoundTypes(const std::vector<com::Variant>& params, bool literals, const std::string& sql, std::vector<Oid>& types,
                std::string& key) {
  types.assign(params.size(), 0);
  key.reserve(params.size() + 1 + sql.size());
  for (size_t i = 0; i < params.size(); ++i) {
    // An integer literal is an int4 to the server; any other value goes untyped, so that the server infers
    // its type from its place, as it does for a quoted literal.
    const bool integer = literals && params[i].Type() == com::VT::Long;
    types[i] = integer ? kInt4 : 0;
    key += integer ? 'i' : 'u';
  }
  key += '\n';
  key += sql;
}

}  // namespace ado::detail::pg
