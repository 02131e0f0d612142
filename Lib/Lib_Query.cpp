/*
 * Query gathers what a data member uses: one connection, a current recordset, further held
 * recordsets and an SQL builder. It releases them together. A connection is opened and owned,
 * adopted from the caller without ownership, or handed over. Finish votes commit and closes. Fail
 * votes abort, runs the undo callback, closes, and passes the error to HandleError with the stored
 * info. Free functions open read-only or detached recordsets for code without a Query.
 */
#include "Lib/Lib_Query.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace Lib {

using com::ObjectPtr;
using com::Variant;

Builder NewBuilder() { return GetComponentAs<IString>("ZeqoUtility.String"); }

std::shared_ptr<ado::Recordset> AsRecordset(const ObjectPtr& o) {
  auto rs = std::dynamic_pointer_cast<ado::Recordset>(o);
  if (!rs) com::Raise(com::err::TypeMismatch, "", "Not an ADODB.Recordset");
  return rs;
}

// Keyset and Static map to their cursors, and anything else is forward-only. The lock is always
// read-only and the command is always text. A maxRecords of 0 or less leaves the limit unset.
ObjectPtr OpenRecordset(const std::string& sql, const ObjectPtr& cn, Cursor cursor, bool client, int32_t maxRecords) {
  ObjectPtr o = com::CreateObject("ADODB.Recordset");
  auto rs = AsRecordset(o);
  if (client) rs->SetCursorLocation(ado::adUseClient);
  if (maxRecords > 0) rs->SetMaxRecords(maxRecords);
  const int32_t type = cursor == Cursor::Keyset   ? ado::adOpenKeyset
                       : cursor == Cursor::Static ? ado::adOpenStatic
                                                  : ado::adOpenForwardOnly;
  rs->Open(Variant(sql), Variant(cn), Variant(type), Variant(ado::adLockReadOnly), Variant(ado::adCmdText));
  return o;
}

// Opened with a client cursor, so the rows stay in the recordset after it is cut from the
// connection.
ObjectPtr OpenDetached(const std::string& sql, const ObjectPtr& cn, Cursor cursor) {
  ObjectPtr o = OpenRecordset(sql, cn, cursor, true);
  AsRecordset(o)->SetActiveConnection(Variant::Nothing());
  return o;
}

// pendingAtEntry_ records a pending error only under Trap::UnlessPending; under any other trap it
// is false.
Query::Query(const char* className, const char* member, Trap trap, Vote vote)
    : className_(className),
      member_(member),
      trap_(trap),
      vote_(vote),
      pendingAtEntry_(trap == Trap::UnlessPending && com::ErrorPending()) {}

Query::Query(std::string source, Trap trap, Vote vote)
    : className_(nullptr),
      member_(nullptr),
      source_(std::move(source)),
      trap_(trap),
      vote_(vote),
      pendingAtEntry_(trap == Trap::UnlessPending && com::ErrorPending()) {}

// Closes only if something is still held. Errors are swallowed because a destructor must not
// throw.
Query::~Query() {
  try {
    if (rs_ || cn_ || !held_.empty()) Close();
  } catch (...) {}
}

// Class and member form the source when given; for example, "Lib_General" and "GetComponent" give
// "Lib_General.GetComponent". Otherwise the given string is used.
std::string Query::Source() const { return className_ ? std::string(className_) + "." + member_ : source_; }

IString& Query::Sql() {
  if (!sql_) sql_ = NewBuilder();
  return *sql_;
}

void Query::ReleaseSql() { sql_.reset(); }

// Opens a connection lazily on first use.
const ObjectPtr& Query::Connection() {
  if (!cn_) OpenConnection();
  return cn_;
}

const ObjectPtr& Query::OpenConnection() {
  cn_ = GetQuorConnection();
  own_ = true;
  return cn_;
}

// A non-null object from the caller is adopted without ownership, so CloseConnection drops the
// reference but leaves it open. Anything else makes the query open its own connection.
const ObjectPtr& Query::Use(const Variant& given) {
  if (given.IsObject() && given.Obj()) {
    cn_ = given.Obj();
    own_ = false;
    return cn_;
  }
  return OpenConnection();
}

const ObjectPtr& Query::Own(ObjectPtr cn) {
  cn_ = std::move(cn);
  own_ = true;
  return cn_;
}

ado::Connection& Query::Ado() {
  auto c = std::dynamic_pointer_cast<ado::Connection>(Connection());
  if (!c) com::Raise(com::err::ObjectNotSet);
  return *c;
}

// Closes only a connection the query owns and that is open; an adopted one is left as it is.
void Query::Disconnect() {
  if (cn_ && own_ && Ado().State() == ado::adStateOpen) Ado().Close();
}

void Query::Reopen() {
  if (Ado().State() != ado::adStateOpen) Ado().Open();
}

// The shared procedures close in a scope of their own: one that holds nothing calls none of them.
void Query::CloseConnection() {
  // The reference is dropped in every case, but only an owned connection is closed.
  if (own_ && cn_) Lib::CloseConnection(cn_);
  cn_.reset();
}

// After the move cn_ is empty and ownership passes to the caller, so Close no longer touches this
// connection.
ObjectPtr Query::TakeConnection() {
  own_ = false;
  return std::move(cn_);
}

void Query::Execute(const std::string& sql) { Ado().Execute(sql); }

// The previous current recordset is closed before it is replaced, so a Query keeps at most one
// current recordset.
std::shared_ptr<ado::Recordset> Query::Open(const std::string& sql, Cursor cursor, bool client, int32_t maxRecords) {
  CloseRecordset();
  rs_ = OpenRecordset(sql, Connection(), cursor, client, maxRecords);
  return AsRecordset(rs_);
}

std::shared_ptr<ado::Recordset> Query::OpenDetached(const std::string& sql, Cursor cursor) {
  CloseRecordset();
  rs_ = Lib::OpenDetached(sql, Connection(), cursor);
  return AsRecordset(rs_);
}

void Query::CloseRecordset() {
  if (rs_) Lib::CloseRecordset(rs_);
}

// Each Read adds a recordset to held_, and it stays open until Close. The returned reference stays
// valid until then.
ado::Recordset& Query::Read(const std::string& sql, int32_t maxRecords) {
  held_.push_back(OpenReadOnly(sql, Connection(), maxRecords));
  return *AsRecordset(held_.back());
}

// The batch-optimistic lock with a client cursor lets the rows be edited while detached and then
// written together by WriteBatch.
std::shared_ptr<ado::Recordset> Query::OpenBatch(const std::string& sql, bool detach, int32_t maxRecords) {
  const ObjectPtr& cn = Connection();
  held_.push_back(com::CreateObject("ADODB.Recordset"));
  auto rs = AsRecordset(held_.back());
  // A client cursor keeps its rows while detached from the connection.
  rs->SetCursorLocation(ado::adUseClient);
  if (maxRecords > 0) rs->SetMaxRecords(maxRecords);
  rs->Open(Variant(sql), Variant(cn), Variant(ado::adOpenStatic), Variant(ado::adLockBatchOptimistic),
           Variant(ado::adCmdText));
  if (detach) rs->SetActiveConnection(Variant::Nothing());
  return rs;
}

std::shared_ptr<ado::Recordset> Query::OpenImmediate(const std::string& sql) {
  const ObjectPtr& cn = Connection();
  held_.push_back(com::CreateObject("ADODB.Recordset"));
  auto rs = AsRecordset(held_.back());
  rs->Open(Variant(sql), Variant(cn), Variant(ado::adOpenStatic), Variant(ado::adLockOptimistic),
           Variant(ado::adCmdText));
  return rs;
}

// The recordset is attached back to this query's connection, reopened first if it was closed,
// before its changes are sent in one batch.
void Query::WriteBatch(ado::Recordset& rs) {
  Reopen();
  rs.SetActiveConnection(Variant(cn_));
  rs.UpdateBatch();
}

void Query::Hold(ObjectPtr rs) { held_.push_back(std::move(rs)); }

void Query::SetInfo(Variant info) { info_ = std::move(info); }

void Query::OnFailure(std::function<void()> undo) { undo_ = std::move(undo); }

// Closes in this order: current recordset, held recordsets, connection, builder. Recordsets close
// before the connection they read from.
void Query::Close() {
  CloseRecordset();
  for (auto& o : held_)
    if (o) Lib::CloseRecordset(o);
  held_.clear();
  CloseConnection();
  sql_.reset();
}

// Votes only under Vote::Commit; closing happens either way.
void Query::Finish() {
  if (vote_ == Vote::Commit) SetComplete();
  Close();
}

// Must be called inside a catch handler: the bare throws rethrow the active exception, and with
// none std::terminate is called. An error already pending on entry under UnlessPending is rethrown
// without logging. Otherwise HandleError logs it and raises its own error. If HandleError returns,
// because no error is pending or its number is 0, the original exception is rethrown.
void Query::Fail() {
  if (vote_ == Vote::Commit) SetAbort();
  // Undoing and closing run while the member's error is pending: their own failures are dropped, not raised in
  // its place.
  if (undo_) {
    try {
      undo_();
    } catch (...) {}
  }
  try {
    Close();
  } catch (...) {}
  if (trap_ == Trap::UnlessPending && pendingAtEntry_) throw;
  HandleError(Source(), info_);
  throw;  // the handler raises while an error is pending
}

}  // namespace Lib
