// Opening a database file, and attaching another database to a session's connection for one transaction.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "SqliteSession.h"
#include "SqliteVfs.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Path.h"
#include "com/Text.h"

namespace ado::detail {

using sqlite::Handle;
using sqlite::SqliteSession;

std::unique_ptr<Session> OpenSqliteSession(const ConnectionSettings& s, int32_t connectTimeout) {
  const SqliteLibrary& sq = Sqlite();  // before the file is made: without the library nothing is left behind
  sqlite3* db = nullptr;
  // A new database file is made readable by its owner only; its journal file takes
  // the database file's permissions.
  if (const char* file = com::FilePath(s.dataSource, kSourceSQLite); *file && s.dataSource != ":memory:") {
    int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  // A database attached to the connection is opened with the connection's file layer.
  int rc = sq.sqlite3_open_v2(com::FilePath(s.dataSource, kSourceSQLite), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, UnsyncedVfs());
  if (rc != SQLITE_OK) {
    std::string msg = db ? sq.sqlite3_errmsg(db) : "out of memory";
    if (db) sq.sqlite3_close_v2(db);
    com::Raise(errors::Unspecified, kSourceSQLite, "Cannot open the " + s.Describe() + ": " + msg);
  }
  auto handle = std::make_shared<Handle>();
  handle->db = db;
  auto session = std::make_unique<SqliteSession>(s, handle);
  handle->busyMs = connectTimeout <= 0 ? INT_MAX : connectTimeout * 1000;
  sq.sqlite3_busy_handler(db, &sqlite::BusyWait, handle.get());
  char* err = nullptr;
  // A rollback journal, not WAL: a transaction that writes this database and another attached to it commits
  // both or neither only with one (WAL commits each file on its own), and only when both files are at a safety
  // level above OFF, which has SQLite write the super-journal that decides both (an attached file takes the
  // library's default, FULL). The file layer leaves the syncs out (SqliteVfs.h). A database left in WAL mode
  // changes over when no other connection has it open. The pragma answers a row, which exec ignores.
  rc = sq.sqlite3_exec(db, "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=NORMAL; PRAGMA case_sensitive_like=ON;",
                       nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sq.sqlite3_errmsg(db);
    if (err) sq.sqlite3_free(err);
    com::Raise((rc & 0xff) == SQLITE_BUSY ? errors::Timeout : errors::Unspecified, kSourceSQLite,
               "Cannot open the " + s.Describe() + ": " + msg);
  }
  return session;
}

std::shared_ptr<Session> AttachSqliteSession(const std::shared_ptr<Session>& host, const ConnectionSettings& s,
                                             const std::vector<std::string>& hostTables,
                                             const std::vector<std::string>& tables, int32_t timeoutSeconds) {
  auto& h = dynamic_cast<SqliteSession&>(*host);
  std::string clash;
  for (const auto& t : tables)
    for (const auto& ht : hostTables)
      if (com::SameTextIgnoringCase(t, ht)) clash += (clash.empty() ? "" : ", ") + t;
  if (!clash.empty())
    h.Fail(errors::Unspecified, "The " + h.settings().Describe() + " and the " + s.Describe() +
                                    " both hold the tables " + clash + ": one transaction cannot write both.");
  static std::atomic<uint64_t> next{1};
  const std::string schema = "zeqo_attached" + std::to_string(next++);
  // What the attached database runs is of the connection's transaction: it begins now, when the connection
  // has run only reads ahead of it.
  h.BeginPending(timeoutSeconds);
  h.ControlWith("ATTACH DATABASE ?1 AS " + schema, com::FilePath(s.dataSource, kSourceSQLite), timeoutSeconds);
  auto attached = std::make_shared<SqliteSession>(s, h.SharedHandle(), host, schema);
  try {
    auto mode = attached->Names("PRAGMA " + schema + ".journal_mode");
    if (!mode.empty() && com::SameTextIgnoringCase(mode[0], "wal"))
      h.Fail(errors::Unspecified,
             "The " + s.Describe() + " is in WAL mode and open elsewhere: it cannot commit with another database.");
    // The writer lock of the attached database, waited for as BEGIN IMMEDIATE waits for the first: a write of
    // nothing takes it.
    if (!tables.empty()) {
      const auto& t = tables.front();
      std::string quoted = "\"";
      for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      h.ControlInTurn("DELETE FROM " + schema + "." + quoted + "\" WHERE 0", timeoutSeconds, attached->Turn());
    }
  } catch (...) {
    DetachSqliteSession(*host, *attached);
    throw;
  }
  attached->JoinTransaction();
  return attached;
}

void DetachSqliteSession(Session& host, Session& attached) {
  auto& a = dynamic_cast<SqliteSession&>(attached);
  a.Retire();
  a.Turn().Released();  // the transaction that held its writer lock has ended
  auto& h = dynamic_cast<SqliteSession&>(host);
  try {
    h.ControlText("DETACH DATABASE " + a.Schema(), 0);
  } catch (...) {
    h.NoteLeftState();  // still attached: the pool closes the session instead of keeping it
  }
}

}  // namespace ado::detail
