#pragma once
// The query scope of a component member: one object owns what the member holds while it runs (its SQL builder
// "ZeqoUtility.String", its connection to the product database, its recordsets), votes for it, and closes
// what it holds on every path.
//
//   return Lib::Query::Run("ZeqoContract.Contract", "GetContractUserData", [&](Lib::Query& q) {
//     q.Sql().Add("SELECT ...");
//     auto rs = q.Open(q.Sql().Value(), Lib::Cursor::ForwardOnly);
//     ...
//     return oDic;
//   });
//
//   Lib::Query::Run(kClass, "UpdateWidget", Lib::Vote::Commit, [&](Lib::Query& q) {
//     q.Use(i_oCnn);                          // the caller's connection, left open; else one of its own
//     auto rs = q.OpenBatch(sql, true);       // held until the scope closes
//     ...
//     q.WriteBatch(*rs);
//   });
//
// Connection: one of the scope's own (opened on first use, by OpenConnection, or elsewhere and given to Own),
// closed with the scope unless TakeConnection hands it back; or the caller's (Use), used and left open.
// Recordsets: the current one (Open, OpenDetached), closed when the next one opens; and the held ones (Read,
// OpenBatch, OpenImmediate, Hold), each kept open until the scope closes.
// Vote: Vote::None leaves the vote to others; Vote::Commit votes SetComplete when the body returns and SetAbort
// when it fails.
//
// Success: the vote, then the recordsets, the connection and the builder are closed in that order (a failure to
// close is trapped like any other). Failure (one path): the vote to abort, then the same are closed quietly (a
// failure to close never replaces the member's error), then the trap rule: the shared error handler wraps the
// error with the source ("<class>.<member>") and the information text, logs it and raises it again.
//
// The trap rule, for every procedure of the product:
//   Trap::Always         a failure is always handed to the error handler (the members of a class);
//   Trap::UnlessPending  a failure is handed to the handler only when no error was pending when the procedure
//                        began; inside an error handler it propagates unwrapped (the shared library's
//                        procedures, which also run from other procedures' error paths).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Lib/Lib_String.h"
#include "com/Object.h"

namespace ado {
class Connection;
class Recordset;
}  // namespace ado

namespace Lib {

using Builder = std::shared_ptr<IString>;

// A new text builder; 13 when "ZeqoUtility.String" does not offer its interface.
Builder NewBuilder();
// The recordset behind an object; 13 when it is not an "ADODB.Recordset".
std::shared_ptr<ado::Recordset> AsRecordset(const com::ObjectPtr& o);

enum class Cursor { ForwardOnly, Keyset, Static };
enum class Trap { Always, UnlessPending };
enum class Vote { None, Commit };

// Opens a read-only recordset on command text. A client cursor (client) can be detached from its connection
// and knows its record count before the rows are read. maxRecords 0: no limit.
com::ObjectPtr OpenRecordset(const std::string& sql, const com::ObjectPtr& cn, Cursor cursor, bool client,
                             int32_t maxRecords = 0);
// Opens a client-side recordset and detaches it, so that its rows outlive the connection.
com::ObjectPtr OpenDetached(const std::string& sql, const com::ObjectPtr& cn, Cursor cursor);

class Query {
 public:
  // className and member name the procedure in errors; both must outlive the scope (literals).
  Query(const char* className, const char* member, Trap trap = Trap::Always, Vote vote = Vote::None);
  // A procedure whose error source is not "<class>.<member>".
  explicit Query(std::string source, Trap trap = Trap::Always, Vote vote = Vote::None);
  ~Query();  // closes what is still open, raising nothing
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // The builder, created on first use.
  IString& Sql();
  void ReleaseSql();

  // The connection: the caller's when Use took one, else the scope's own, opened on first use.
  const com::ObjectPtr& Connection();
  // Opens a connection of the scope's own (GetQuorConnection).
  const com::ObjectPtr& OpenConnection();
  // The caller's connection when given holds one (used and left open), else a connection of the scope's own.
  const com::ObjectPtr& Use(const com::Variant& given);
  // A connection opened elsewhere (another database), closed with the scope like one of its own.
  const com::ObjectPtr& Own(com::ObjectPtr cn);
  // The connection's data-layer interface; 91 when the scope's connection is not one.
  ado::Connection& Ado();
  // Closes the scope's own connection and keeps the object, for Reopen; the caller's stays open.
  void Disconnect();
  // The same connection object open again, with its settings.
  void Reopen();
  // Closes the own connection (the caller's is only let go).
  void CloseConnection();
  // Hands the connection back and forgets it, open: a member that returns the connection it opened owns it
  // only until it succeeds.
  com::ObjectPtr TakeConnection();
  // Runs command text on the connection.
  void Execute(const std::string& sql);

  // Closes the scope's current recordset, if any, and opens the next one on the scope's connection.
  std::shared_ptr<ado::Recordset> Open(const std::string& sql, Cursor cursor, bool client = false,
                                       int32_t maxRecords = 0);
  std::shared_ptr<ado::Recordset> OpenDetached(const std::string& sql, Cursor cursor);
  void CloseRecordset();

  // Held recordsets, on the scope's connection. A forward-only, read-only one (maxRecords 0: no limit):
  ado::Recordset& Read(const std::string& sql, int32_t maxRecords = 0);
  // A static, batch-optimistic client recordset, detached when asked; its edits are written by WriteBatch.
  std::shared_ptr<ado::Recordset> OpenBatch(const std::string& sql, bool detach, int32_t maxRecords = 0);
  // A static recordset with optimistic locking, whose additions and updates are written at once.
  std::shared_ptr<ado::Recordset> OpenImmediate(const std::string& sql);
  // Attaches a batch recordset to the connection (reopened when closed) and writes all its rows in one batch.
  void WriteBatch(ado::Recordset& rs);
  // A recordset opened elsewhere, closed with the scope's.
  void Hold(com::ObjectPtr rs);

  // The information text the error handler adds to the error (Missing: none).
  void SetInfo(com::Variant info);
  // Work done on the failure path only, after the vote and before the close (quietly, like the close); each
  // call replaces the previous one.
  void OnFailure(std::function<void()> undo);

  // Recordsets, connection, builder; the connection is forgotten, the caller's left open.
  void Close();
  // In a catch block: votes abort, closes quietly, then applies the trap rule.
  [[noreturn]] void Fail();

  // Runs body(scope) inside the trap, voting and closing the scope when it returns.
  template <class F>
  static auto Run(const char* className, const char* member, F&& body, Trap trap = Trap::Always)
      -> decltype(body(std::declval<Query&>())) {
    Query q(className, member, trap);
    return q.Inside(body);
  }
  template <class F>
  static auto Run(const char* className, const char* member, Vote vote, F&& body, Trap trap = Trap::Always)
      -> decltype(body(std::declval<Query&>())) {
    Query q(className, member, trap, vote);
    return q.Inside(body);
  }
  template <class F>
  static auto Run(std::string source, Vote vote, F&& body) -> decltype(body(std::declval<Query&>())) {
    Query q(std::move(source), Trap::Always, vote);
    return q.Inside(body);
  }
  template <class F>
  static auto Run(std::string source, F&& body, Trap trap = Trap::Always) -> decltype(body(std::declval<Query&>())) {
    Query q(std::move(source), trap);
    return q.Inside(body);
  }

 private:
  template <class F>
  auto Inside(F& body) -> decltype(body(*this)) {
    try {
      if constexpr (std::is_void_v<decltype(body(*this))>) {
        body(*this);
        Finish();
      } else {
        auto result = body(*this);
        Finish();
        return result;
      }
    } catch (...) {
      Fail();
    }
  }
  void Finish();  // the vote, then Close
  std::string Source() const;

  const char* className_;
  const char* member_;
  std::string source_;
  Trap trap_;
  Vote vote_;
  bool pendingAtEntry_;
  bool own_ = false;
  Builder sql_;
  com::ObjectPtr cn_, rs_;
  std::vector<com::ObjectPtr> held_;
  com::Variant info_ = com::Variant::Missing();
  std::function<void()> undo_;
};

}  // namespace Lib
