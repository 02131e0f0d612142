#pragma once
// The query scope of a component member: one object owns the member's SQL builder ("ZeqoUtility.String"), its
// connection to the product database and its recordset, and closes them on every path.
//
//   return Lib::Query::Run("ZeqoContract.Contract", "GetContractUserData", [&](Lib::Query& q) {
//     q.Sql().Add("SELECT ...");
//     auto rs = q.Open(q.Sql().Value(), Lib::Cursor::ForwardOnly);
//     ...
//     return oDic;
//   });
//
// Success: when the body returns, the recordset, the connection and the builder are closed in that order (a
// failure to close is trapped like any other). Failure: the same three are closed in the same order, then the
// shared error handler wraps the error with "<class>.<member>" and raises it again.
//
// The trap rule, for every procedure of the product:
//   Trap::Always         a failure is always handed to the error handler (the members of a class);
//   Trap::UnlessPending  a failure is handed to the handler only when no error was pending when the procedure
//                        began; inside an error handler it propagates unwrapped (the shared library's
//                        procedures, which also run from other procedures' error paths).
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "com/Object.h"

namespace ado {
class Recordset;
}
namespace ZeqoUtility {
class IString;
}

namespace Lib {

using Builder = std::shared_ptr<ZeqoUtility::IString>;

// A new text builder; 13 when "ZeqoUtility.String" does not offer its interface.
Builder NewBuilder();
// The recordset behind an object; 13 when it is not an "ADODB.Recordset".
std::shared_ptr<ado::Recordset> AsRecordset(const com::ObjectPtr& o);

enum class Cursor { ForwardOnly, Keyset, Static };
enum class Trap { Always, UnlessPending };

// Opens a read-only recordset on command text. A client cursor (client) can be detached from its connection
// and knows its record count before the rows are read. maxRecords 0: no limit.
com::ObjectPtr OpenRecordset(const std::string& sql, const com::ObjectPtr& cn, Cursor cursor, bool client,
                             int32_t maxRecords = 0);
// Opens a client-side recordset and detaches it, so that its rows outlive the connection.
com::ObjectPtr OpenDetached(const std::string& sql, const com::ObjectPtr& cn, Cursor cursor);

class Query {
 public:
  // className and member name the procedure in errors; both must outlive the scope (literals).
  Query(const char* className, const char* member, Trap trap = Trap::Always);
  ~Query();  // closes what is still open, raising nothing
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // The builder, created on first use.
  ZeqoUtility::IString& Sql();
  void ReleaseSql();
  // The connection to the product database, opened on first use.
  const com::ObjectPtr& Connection();
  void CloseConnection();
  // Closes the scope's recordset, if any, and opens the next one on the scope's connection.
  std::shared_ptr<ado::Recordset> Open(const std::string& sql, Cursor cursor, bool client = false,
                                       int32_t maxRecords = 0);
  std::shared_ptr<ado::Recordset> OpenDetached(const std::string& sql, Cursor cursor);
  void CloseRecordset();

  // Recordset, connection, builder.
  void Close();
  // In a catch block: closes the three quietly, then applies the trap rule.
  [[noreturn]] void Fail();

  // Runs body(scope) inside the trap, closing the scope when it returns.
  template <class F>
  static auto Run(const char* className, const char* member, F&& body, Trap trap = Trap::Always)
      -> decltype(body(std::declval<Query&>()));

 private:
  const char* className_;
  const char* member_;
  Trap trap_;
  bool pendingAtEntry_;
  Builder sql_;
  com::ObjectPtr cn_, rs_;
};

template <class F>
auto Query::Run(const char* className, const char* member, F&& body, Trap trap)
    -> decltype(body(std::declval<Query&>())) {
  Query q(className, member, trap);
  try {
    if constexpr (std::is_void_v<decltype(body(q))>) {
      body(q);
      q.Close();
    } else {
      auto result = body(q);
      q.Close();
      return result;
    }
  } catch (...) {
    q.Fail();
  }
}

}  // namespace Lib
