/*
 * Gives each call a Held that gathers the builder, the connection and one recordset, and Frame
 * runs the call's body around it. Read and OpenBatch close the recordset held before, so a call
 * holds at most one. Frame closes everything whether the body returns or throws, then reports a
 * failure to Lib::HandleError and rethrows it unchanged.
 */
#include "Frame.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace ZeqoGeneral {

using com::Variant;

// A null object, or one that is not an ADO connection, fails with ObjectNotSet before any text is
// run.
void Execute(const com::ObjectPtr& cn, const std::string& sql) {
  auto c = std::dynamic_pointer_cast<ado::Connection>(cn);
  if (!c) com::Raise(com::err::ObjectNotSet);
  c->Execute(sql);
}

ZeqoUtility::IString& Held::Sql() {
  if (!sql_) sql_ = Lib::NewBuilder();
  return *sql_;
}

const com::ObjectPtr& Held::Open() {
  cn_ = Lib::GetQuorConnection();
  own_ = true;
  return cn_;
}

// A Variant that holds an object that is null also falls through to Open, so the call then owns
// the connection and Close shuts it.
const com::ObjectPtr& Held::Use(const Variant& given) {
  if (given.IsObject() && given.Obj()) {
    cn_ = given.Obj();
    own_ = false;
    return cn_;
  }
  return Open();
}

void Held::Execute(const std::string& sql) { ZeqoGeneral::Execute(cn_, sql); }

ado::Recordset& Held::Read(const std::string& sql, int32_t maxRecords) {
  Lib::CloseRecordset(rs_);
  rs_ = Lib::OpenReadOnly(sql, cn_, maxRecords);
  return *Lib::AsRecordset(rs_);
}

ado::Recordset& Held::OpenBatch(const std::string& sql, bool detach) {
  Lib::CloseRecordset(rs_);
  rs_ = com::CreateObject("ADODB.Recordset");
  auto& rs = *Lib::AsRecordset(rs_);
  // A client cursor keeps its rows while detached from the connection.
  rs.SetCursorLocation(ado::adUseClient);
  rs.Open(Variant(sql), Variant(cn_), Variant(ado::adOpenStatic), Variant(ado::adLockBatchOptimistic),
          Variant(ado::adCmdText));
  if (detach) rs.SetActiveConnection(Variant::Nothing());
  return rs;
}

void Held::Close() {
  sql_.reset();
  Lib::CloseRecordset(rs_);
  if (own_) Lib::CloseConnection(cn_);
  cn_.reset();
}

void Frame(const char* source, const std::function<void(Held&)>& body, const Variant& info) {
  Held held;
  try {
    body(held);
    held.Close();
  } catch (...) {
    held.Close();
    Lib::HandleError(source, info);
    throw;
  }
}

}  // namespace ZeqoGeneral
