/*
 * Implements "ADODB.Connection" over the layer's sessions. Open parses the connection string,
 * takes the session of the caller's transaction when there is one and a pooled session otherwise.
 * Execute translates the command text through the cache, runs it on Session() and returns a
 * Recordset that holds rows only for queries. Session() moves a connection opened outside any
 * transaction onto another session once its shared one is inside a transaction. By-name calls run
 * through the dispatch table in the caller's context.
 */
#include "ado/Connection.h"

#include "CallerContext.h"
#include "ConnectionString.h"
#include "Dialect.h"
#include "RecordsetImpl.h"
#include "SessionPool.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace ado {

// Held behind a unique_ptr owned by the Connection.
struct Connection::Data {
  std::string connectionString;  // as set, secrets included
  int32_t commandTimeout = 30;
  int32_t connectionTimeout = 15;
  int32_t cursorLocation = adUseServer;
  detail::ConnectionSettings settings;
  // Non-null exactly while open: State, IsOpen and every open-only check test it.
  detail::SessionPtr session;  // while open
  // Decides whether Session() may move the connection to another session.
  bool outside = false;  // opened outside a transaction
};

namespace {

// Execute and Session raise this when closed; Close raises ObjectClosed instead.
[[noreturn]] void RaiseClosed() {
  com::Raise(
      errors::ConnectionInvalid, kSourceConnection,
      "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
}

// Missing, Empty and Null all give empty text, which Open takes as "keep the stored value".
std::string TextArg(const com::Variant& v) {
  if (v.IsMissing() || v.IsEmpty() || v.IsNull()) return {};
  return v.ToString();
}

// Unlike TextArg, Null is not treated as missing and goes to ToLong.
int32_t LongArg(const com::Variant& v, int32_t fallback) {
  if (v.IsMissing() || v.IsEmpty()) return fallback;
  return v.ToLong();
}

// Registers the class by its programmatic identifier when the runtime loads.
const bool g_registered = [] {
  // Every object comes from New, so it is owned by a shared_ptr, as Execute's shared_from_this
  // requires.
  com::RegisterFactory("ADODB.Connection", [] { return com::ObjectPtr(Connection::New()); });
  return true;
}();

}  // namespace

Connection::Connection() : d_(std::make_unique<Data>()) {}
Connection::~Connection() = default;
std::shared_ptr<Connection> Connection::New() { return std::make_shared<Connection>(); }

// The password is never shown, whether the connection opened, failed to open or never tried.
std::string Connection::ConnectionString() const { return detail::WithoutPassword(d_->connectionString); }

// Refused while open, as the session was made from the string set earlier.
void Connection::SetConnectionString(const std::string& text) {
  if (d_->session)
    com::Raise(errors::ObjectOpen, kSourceConnection, "Operation is not allowed when the object is open.");
  d_->connectionString = text;
}

int32_t Connection::CommandTimeout() const { return d_->commandTimeout; }
// Zero is accepted; the value goes into each Execute's RunOptions, so a change takes effect on the
// next statement even while open.
void Connection::SetCommandTimeout(int32_t seconds) {
  if (seconds < 0) com::Raise(errors::InvalidArgument, kSourceConnection, "The command time-out cannot be negative.");
  d_->commandTimeout = seconds;
}
int32_t Connection::ConnectionTimeout() const { return d_->connectionTimeout; }
// Only Open reads this, so a change is refused while open.
void Connection::SetConnectionTimeout(int32_t seconds) {
  if (d_->session)
    com::Raise(errors::ObjectOpen, kSourceConnection, "Operation is not allowed when the object is open.");
  if (seconds < 0)
    com::Raise(errors::InvalidArgument, kSourceConnection, "The connection time-out cannot be negative.");
  d_->connectionTimeout = seconds;
}
int32_t Connection::CursorLocation() const { return d_->cursorLocation; }
void Connection::SetCursorLocation(int32_t location) {
  if (location != adUseServer && location != adUseClient && location != adUseNone)
    com::Raise(errors::InvalidArgument, kSourceConnection,
               "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  // adUseNone is stored as adUseServer, so CursorLocation never reads back adUseNone.
  d_->cursorLocation = location == adUseNone ? adUseServer : location;
}
int32_t Connection::IsolationLevel() const { return adXactReadCommitted; }
int32_t Connection::State() const { return d_->session ? adStateOpen : adStateClosed; }
bool Connection::IsOpen() const { return d_->session != nullptr; }

// Empty text when the stored string does not parse.
std::string Connection::Provider() const {
  try {
    return detail::EngineName(detail::ParseConnectionString(d_->connectionString).engine);
  } catch (const com::Error&) {
    return {};
  }
}

std::string Connection::Version() const { return "2.8"; }

// True only for a PostgreSQL connection string; false when it does not parse.
bool Connection::PlansFromStatistics() const {
  try {
    return detail::ParseConnectionString(d_->connectionString).engine == detail::Engine::PostgreSQL;
  } catch (const com::Error&) {
    return false;
  }
}

// False while closed; otherwise the session's own answer.
bool Connection::SetFailuresEndTransaction(bool on) {
  return d_->session && d_->session->SetFailuresEndTransaction(on);
}

void Connection::Open(const com::Variant& connectionString, const com::Variant& userId, const com::Variant& password,
                      const com::Variant& options) {
  if (d_->session)
    com::Raise(errors::ObjectOpen, kSourceConnection, "Operation is not allowed when the object is open.");
  // A non-empty argument replaces the stored string; an empty or missing one keeps the string set
  // earlier.
  std::string cs = TextArg(connectionString);
  if (!cs.empty()) {
    d_->connectionString = cs;
  }
  // Only the asynchronous bit is refused; other option bits are ignored.
  int32_t opts = LongArg(options, adConnectUnspecified);
  if (opts != adConnectUnspecified && (opts & adAsyncConnect) != 0)
    com::Raise(errors::NotSupported, kSourceConnection, "Connections open synchronously only.");
  if (d_->connectionString.empty())
    com::Raise(errors::Unspecified, kSourceConnection, "The connection string is empty.");
  detail::ConnectionSettings s =
      detail::ParseConnectionString(d_->connectionString, TextArg(userId), TextArg(password));
  // Null when the caller is not inside a transaction; outside records that case.
  detail::SessionPtr session = detail::TransactionSession(s, d_->connectionTimeout, d_->commandTimeout);
  d_->outside = !session;
  if (!session) session = detail::AcquireSession(s, d_->connectionTimeout);
  // Settings and session are stored only after both calls succeed, so a failed Open leaves the
  // connection closed.
  d_->settings = std::move(s);
  d_->session = std::move(session);
}

std::shared_ptr<Recordset> Connection::Execute(const std::string& commandText, com::Variant& recordsAffected,
                                               const com::Variant& options) {
  if (!d_->session) RaiseClosed();
  int32_t opts = LongArg(options, adCmdUnspecified);
  if (opts == adCmdUnspecified) opts = adCmdText;
  std::string sql = commandText;
  // A table option without the text bit wraps the name: "ORDERS" with adCmdTable runs "SELECT *
  // FROM ORDERS".
  if ((opts & (adCmdTable | adCmdTableDirect)) != 0 && (opts & adCmdText) == 0) sql = "SELECT * FROM " + commandText;
  std::shared_ptr<const detail::Statement> st = detail::TranslateCached(sql, d_->settings.engine);
  detail::RunOptions ro;
  ro.timeoutSeconds = d_->commandTimeout;
  // Goes through Session() rather than d_->session so that a connection opened outside a
  // transaction moves first.
  detail::Result r = Session().Execute(*st, ro);
  auto rs = Recordset::New();
  // A query gives -1 affected and a forward-only, read-only recordset over its rows, described by
  // the original command text; with adExecuteNoRecords, or for any other statement, the count of
  // affected rows and an empty Recordset are returned.
  if (r.isQuery && (opts & adExecuteNoRecords) == 0) {
    recordsAffected = com::Variant(int32_t{-1});
    auto self = std::static_pointer_cast<Connection>(shared_from_this());
    detail::Populate(*rs, self, std::move(r), commandText, adOpenForwardOnly, adLockReadOnly, d_->cursorLocation, {},
                     {});
  } else {
    recordsAffected = com::Variant(static_cast<int32_t>(r.rowsAffected));
  }
  return rs;
}

std::shared_ptr<Recordset> Connection::Execute(const std::string& commandText) {
  com::Variant affected;
  // The affected count is discarded and options take the declared default.
  return Execute(commandText, affected);
}

void Connection::Close() {
  if (!d_->session)
    com::Raise(errors::ObjectClosed, kSourceConnection, "Operation is not allowed when the object is closed.");
  d_->session.reset();  // back to the pool, or kept by the transaction that holds it
}

// Every statement path of this class reaches the session through here.
detail::Session& Connection::Session() {
  if (!d_->session) RaiseClosed();
  // The session is shared with a nested call whose transaction it serves now: a connection opened outside every
  // transaction must not join it, and goes on on another session (each of its statements commits on its own).
  if (d_->outside && d_->session->InTransaction())
    d_->session = detail::AcquireSession(d_->settings, d_->connectionTimeout);
  return *d_->session;
}

const com::DispatchTable* Connection::Dispatch() const {
  using C = Connection;
  // Built once on first use; the cast picks the three-argument Execute. IsOpen,
  // PlansFromStatistics and SetFailuresEndTransaction are not reachable by name.
  static const com::DispatchTable t =
      com::DispatchBuilder<C>()
          .Get("ConnectionString", &C::ConnectionString)
          .Put("ConnectionString", &C::SetConnectionString)
          .Get("CommandTimeout", &C::CommandTimeout)
          .Put("CommandTimeout", &C::SetCommandTimeout)
          .Get("ConnectionTimeout", &C::ConnectionTimeout)
          .Put("ConnectionTimeout", &C::SetConnectionTimeout)
          .Get("CursorLocation", &C::CursorLocation)
          .Put("CursorLocation", &C::SetCursorLocation)
          .Get("IsolationLevel", &C::IsolationLevel)
          .Get("State", &C::State)
          .Get("Provider", &C::Provider)
          .Get("Version", &C::Version)
          .Method("Open", &C::Open)
          .Method(
              "Execute",
              static_cast<std::shared_ptr<Recordset> (C::*)(const std::string&, com::Variant&, const com::Variant&)>(
                  &C::Execute))
          .Method("Close", &C::Close)
          .Build();
  return &t;
}

// Every by-name call, get, put or method, goes through InvokeInCallerContext.
com::Variant Connection::Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) {
  return detail::InvokeInCallerContext(*Dispatch(), *this, name, kind, args);
}

}  // namespace ado
