#include "Frame.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace ZeqoGeneral {

using com::Variant;

std::shared_ptr<ado::Recordset> AsRecordset(const com::ObjectPtr& o) {
  auto rs = std::dynamic_pointer_cast<ado::Recordset>(o);
  if (!rs) com::Raise(com::err::TypeMismatch, "", "Not an ADODB.Recordset");
  return rs;
}

ZeqoUtility::IString& Held::Sql() {
  if (!sql_) {
    sql_ = std::dynamic_pointer_cast<ZeqoUtility::IString>(Lib::GetComponent("ZeqoUtility.String"));
    if (!sql_) com::Raise(com::err::TypeMismatch, "", "ZeqoUtility.String does not offer the string builder");
  }
  return *sql_;
}

const com::ObjectPtr& Held::Open() {
  cn_ = Lib::GetQuorConnection();
  own_ = true;
  return cn_;
}

const com::ObjectPtr& Held::Use(const Variant& given) {
  if (given.IsObject() && given.Obj()) {
    cn_ = given.Obj();
    own_ = false;
    return cn_;
  }
  return Open();
}

void Held::Execute(const std::string& sql) {
  auto cn = std::dynamic_pointer_cast<ado::Connection>(cn_);
  if (!cn) com::Raise(com::err::ObjectNotSet);
  cn->Execute(sql);
}

ado::Recordset& Held::Read(const std::string& sql, int32_t maxRecords) {
  Lib::CloseRecordset(rs_);
  rs_ = Lib::OpenReadOnly(sql, cn_, maxRecords);
  return *AsRecordset(rs_);
}

ado::Recordset& Held::OpenBatch(const std::string& sql, bool detach) {
  Lib::CloseRecordset(rs_);
  rs_ = com::CreateObject("ADODB.Recordset");
  auto& rs = *AsRecordset(rs_);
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

[[noreturn]] void NotImplemented(const char* className, const char* member) {
  com::Raise(com::err::InvalidCall, std::string(className) + "." + member,
             std::string(member) + " is not implemented yet");
}

}  // namespace ZeqoGeneral
