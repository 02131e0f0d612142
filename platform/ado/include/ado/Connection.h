#pragma once
// ADODB.Connection: a connection string, time-outs and cursor location, and one database session while open.
// Inside a transaction context every Open uses that transaction's session for the connection string.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ado/Ado.h"
#include "com/Dispatch.h"

namespace ado {

namespace detail {
class Session;
}
class Recordset;

class Connection : public com::Object {
 public:
  Connection();
  ~Connection() override;
  static std::shared_ptr<Connection> New();

  // The connection string as set; once opened, without its password.
  std::string ConnectionString() const;
  void SetConnectionString(const std::string& text);  // 3705 while open
  int32_t CommandTimeout() const;  // seconds, default 30; 0 waits without limit
  void SetCommandTimeout(int32_t seconds);
  int32_t ConnectionTimeout() const;  // seconds, default 15
  void SetConnectionTimeout(int32_t seconds);
  int32_t CursorLocation() const;  // adUseServer (default) or adUseClient
  void SetCursorLocation(int32_t location);
  int32_t IsolationLevel() const;  // adXactReadCommitted
  int32_t State() const;  // adStateClosed / adStateOpen
  std::string Provider() const;  // "SQLite" or "PostgreSQL" (from the connection string)
  std::string Version() const;
  // Whether the engine's planner chooses from table statistics (PostgreSQL; SQLite keeps none). The one engine
  // question a component may ask: whether to repeat a condition that only helps such a planner pick where to
  // start. The rows are the same either way; everything else an engine needs is the dialect's.
  bool PlansFromStatistics() const;
  // For a caller whose every statement fails the transaction when it fails (it votes abort then): from now until
  // it turns this off or the transaction ends, its statements need nothing that keeps the transaction usable
  // after a failure (PostgreSQL sends no savepoint around them; after a failure the transaction can only be
  // rolled back). Answers the setting before. Closed, or outside a transaction: nothing changes (false).
  bool SetFailuresEndTransaction(bool on);

  // Opens the connection synchronously. A connection string left out means the one set; an empty user or
  // password means those of the connection string. A closed connection opens again with its settings.
  void Open(const com::Variant& connectionString = com::Variant::Missing(),
            const com::Variant& userId = com::Variant::Missing(),
            const com::Variant& password = com::Variant::Missing(),
            const com::Variant& options = com::Variant::Missing());
  // Runs SQL text: a forward-only, read-only recordset for a query, a closed recordset for a command;
  // recordsAffected receives the rows a command changed (-1 for a query).
  std::shared_ptr<Recordset> Execute(const std::string& commandText, com::Variant& recordsAffected,
                                     const com::Variant& options = com::Variant::Missing());
  std::shared_ptr<Recordset> Execute(const std::string& commandText);
  void Close();

  const char* ClassName() const override { return "ADODB.Connection"; }
  const com::DispatchTable* Dispatch() const override;
  com::Variant Invoke(std::string_view name, com::DispKind kind, std::span<com::Variant> args) override;

  // For recordsets: the open session (3709 when the connection is closed).
  detail::Session& Session();
  bool IsOpen() const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};

// Tells the layer of a database the process is configured for, before anything opens it: a two-phase commit
// decided there and left unfinished by a crash is then finished by whichever of its databases the process opens
// first. A string that does not parse is ignored.
void KnowDatabase(const std::string& connectionString);

}  // namespace ado
