#include "Lib/Lib_Query.h"

#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace Lib {

using com::ObjectPtr;
using com::Variant;

Builder NewBuilder() {
  auto builder = std::dynamic_pointer_cast<ZeqoUtility::IString>(GetComponent("ZeqoUtility.String"));
  if (!builder) com::Raise(com::err::TypeMismatch, "", "ZeqoUtility.String does not offer the string builder");
  return builder;
}

std::shared_ptr<ado::Recordset> AsRecordset(const ObjectPtr& o) {
  auto rs = std::dynamic_pointer_cast<ado::Recordset>(o);
  if (!rs) com::Raise(com::err::TypeMismatch, "", "Not an ADODB.Recordset");
  return rs;
}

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

ObjectPtr OpenDetached(const std::string& sql, const ObjectPtr& cn, Cursor cursor) {
  ObjectPtr o = OpenRecordset(sql, cn, cursor, true);
  AsRecordset(o)->SetActiveConnection(Variant::Nothing());
  return o;
}

Query::Query(const char* className, const char* member, Trap trap)
    : className_(className),
      member_(member),
      trap_(trap),
      pendingAtEntry_(trap == Trap::UnlessPending && com::ErrorPending()) {}

Query::~Query() {
  try {
    if (rs_ || cn_) {
      CloseRecordset();
      CloseConnection();
    }
  } catch (...) {}
}

ZeqoUtility::IString& Query::Sql() {
  if (!sql_) sql_ = NewBuilder();
  return *sql_;
}

void Query::ReleaseSql() { sql_.reset(); }

const ObjectPtr& Query::Connection() {
  if (!cn_) cn_ = GetQuorConnection();
  return cn_;
}

void Query::CloseConnection() { Lib::CloseConnection(cn_); }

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

void Query::CloseRecordset() { Lib::CloseRecordset(rs_); }

void Query::Close() {
  CloseRecordset();
  CloseConnection();
  sql_.reset();
}

void Query::Fail() {
  Close();
  if (trap_ == Trap::UnlessPending && pendingAtEntry_) throw;
  HandleError(std::string(className_) + "." + member_);
  throw;  // the handler raises while an error is pending
}

}  // namespace Lib
