// Deletion and batch changes of "ZeqoGeneralMTS.Attachment". Rows go with the caller's transaction; central
// copies and local folders go when that transaction commits, and stay when it aborts.
#include <string>

#include "AttachmentImpl.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

using com::Variant;

void Attachment::DeleteDocument(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  com::ObjectPtr oCnn;
  try {
    const int32_t lLine = OptLong(i_lLineid);
    SweepInterrupted();
    com::SafeArray ids = GetAttachmentIdsForDocument(i_nObjectType, i_lHeaderid, 0);
    oCnn = Lib::GetQuorConnection();
    for (int32_t i = ids.LBound(); i <= ids.UBound(); ++i)
      if (!ids.At(i).IsEmpty()) Delete(i_nObjectType, i_lHeaderid, ids.At(i).ToLong(), oCnn, lLine);
    Lib::CloseConnection(oCnn);
  } catch (...) {
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.DeleteDocument");
    throw;
  }
}

void Attachment::DeleteBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_aAttachmentId,
                             const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  com::ObjectPtr oCnn;
  try {
    const int32_t lLine = OptLong(i_lLineid);
    const com::SafeArray& ids = i_aAttachmentId.Arr();
    SweepInterrupted();
    oCnn = Lib::GetQuorConnection();
    for (int32_t i = ids.LBound(); i <= ids.UBound(); ++i)
      Delete(i_nObjectType, i_lHeaderid, ids.At(i).ToLong(), oCnn, lLine);
    Lib::CloseConnection(oCnn);
  } catch (...) {
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.DeleteBatch");
    throw;
  }
}

void Attachment::Delete(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID, com::ObjectPtr& io_oCnn,
                        int32_t i_lLineid) {
  std::shared_ptr<ZeqoUtility::IString> oSql;
  com::ObjectPtr oRs;
  try {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    int32_t lLine = i_lLineid;
    auto condition = [&](const std::shared_ptr<ZeqoUtility::IString>& s, int32_t line) {
      s->Add(" WHERE ATTACHMENTID=");
      s->Add(f.Long(i_lAttachmentID));
      s->Add(" AND OBJECTTYPE=");
      s->Add(f.Long(i_nObjectType));
      s->Add(" AND HEADERID=");
      s->Add(f.Long(i_lHeaderid));
      if (line > 0) {
        s->Add(" AND LINEID=");
        s->Add(f.Long(line));
      }
    };
    oSql = NewBuilder();
    oSql->Add("SELECT FILENAME, LINEID FROM ATTACHMENT");
    condition(oSql, i_lLineid);
    auto cn = std::dynamic_pointer_cast<ado::Connection>(io_oCnn);
    if (!cn->IsOpen()) cn->Open();
    oRs = Lib::OpenReadOnly(oSql->Value(), io_oCnn, 1);
    oSql.reset();
    std::string sFileName;
    auto rs = AsRecordset(oRs);
    if (!rs->EOF_()) {
      const Variant vName = rs->Collect(Variant("FILENAME"));
      sFileName = vName.IsNull() ? std::string() : vName.ToString();
      const Variant vLine = rs->Collect(Variant("LINEID"));
      if (!vLine.IsNull()) lLine = vLine.ToLong();
    }
    Lib::CloseRecordset(oRs);
    if (!sFileName.empty()) {
      CheckFileName(sFileName);
      // A folder reached through a link is refused before its row goes.
      const std::string sFolder = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, true, Variant(lLine));
      CheckFolderReachable(sFolder);
      if (CentralFileStorage() == ECentralFileStorage::NetworkFileSystem)
        CheckFolderReachable(FileStoragePath() +
                             ToPhysical(GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, false, Variant(lLine))));
      oSql = NewBuilder();
      oSql->Add("DELETE FROM ATTACHMENT");
      condition(oSql, lLine);  // the row's own line from here on
      cn->Execute(oSql->Value());
      oSql.reset();
      cn->Close();
      DeleteFileFromCentralStorage(i_nObjectType, i_lHeaderid, i_lAttachmentID, sFileName, lLine);
      AfterCommit("ZeqoGeneralMTS.Attachment.Delete", [where = Locate(sFolder)](Attachment& a) { a.DeleteFolder(where); });
    }
  } catch (...) {
    oSql.reset();
    Lib::CloseRecordset(oRs);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.Delete");
    throw;
  }
}

com::SafeArray Attachment::GetAttachmentIdsForDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid) {
  return Lib::Query::Run("ZeqoGeneralMTS.Attachment", "GetAttachmentIdsForDocument", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    sql.Add("SELECT ATTACHMENTID FROM ATTACHMENT WHERE OBJECTTYPE=");
    sql.Add(f.Long(i_nObjectType));
    sql.Add(" AND HEADERID=");
    sql.Add(f.Long(i_lHeaderid));
    if (i_lLineid > 0) {
      sql.Add(" AND LINEID=");
      sql.Add(f.Long(i_lLineid));
    }
    auto rs = q.Open(sql.Value(), Lib::Cursor::ForwardOnly);
    // Room for three, growing by two; entries after the last identifier stay empty.
    com::SafeArray ids = com::SafeArray::Vector(0, 2);
    int32_t n = 0;
    while (!rs->EOF_()) {
      if (n > ids.UBound()) ids.RedimPreserve(ids.UBound() + 2);
      ids.At(n++) = rs->FieldValue(0);
      rs->MoveNext();
    }
    return ids;
  });
}

void Attachment::UpdateBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const com::DictionaryPtr& i_oDicAttDetails,
                             const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  std::shared_ptr<ZeqoUtility::IString> oSql;
  com::ObjectPtr oCnn, oRs;
  try {
    if (!i_oDicAttDetails) com::Raise(com::err::ObjectNotSet);
    const int32_t lLine = OptLong(i_lLineid);
    if (i_oDicAttDetails->Count() == 0) {  // nothing to change
      Lib::SetComplete();
      return;
    }
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    oSql = NewBuilder();
    oSql->Add("SELECT ATTACHMENTID, ATTACHMENTTYPECODE, INTERNAL FROM ATTACHMENT");
    oSql->Add(" WHERE OBJECTTYPE = ");
    oSql->Add(f.Long(i_nObjectType));
    oSql->Add(" AND HEADERID = ");
    oSql->Add(f.Long(i_lHeaderid));
    if (lLine <= 0) {
      oSql->Add(" AND LINEID IS NULL ");
    } else {
      oSql->Add(" AND LINEID = ");
      oSql->Add(f.Long(lLine));
    }
    oSql->Add(" AND ATTACHMENTID IN (");
    bool first = true;
    for (const auto& e : i_oDicAttDetails->Entries()) {
      if (!first) oSql->Add(",");
      first = false;
      oSql->Add(f.Long(e.key.ToLong()));
    }
    oSql->Add(")");

    oCnn = Lib::GetQuorConnection();
    oRs = com::CreateObject("ADODB.Recordset");
    auto rs = AsRecordset(oRs);
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(Variant(oSql->Value()), Variant(oCnn), Variant(ado::adOpenStatic), Variant(ado::adLockBatchOptimistic),
             Variant(ado::adCmdText));
    oSql.reset();
    rs->SetActiveConnection(Variant::Nothing());
    Lib::CloseConnection(oCnn);

    while (!rs->EOF_()) {
      const int32_t lId = rs->Collect(Variant("ATTACHMENTID")).ToLong();
      // Keys are the identifiers as Long values.
      const Variant* item = i_oDicAttDetails->Find(Variant(lId));
      if (item) {
        const com::SafeArray& a = item->Arr();
        const std::string sCode = a.At(a.LBound()).IsNull() ? std::string() : a.At(a.LBound()).ToString();
        rs->SetCollect(Variant("ATTACHMENTTYPECODE"), sCode.empty() ? Variant::Null() : Variant(sCode));
        rs->SetCollect(Variant("INTERNAL"), a.At(a.LBound() + 1));
      }
      rs->MoveNext();
    }
    oCnn = Lib::GetQuorConnection();
    rs->SetActiveConnection(Variant(oCnn));
    rs->UpdateBatch();
    Lib::SetComplete();
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
  } catch (...) {
    Lib::SetAbort();
    oSql.reset();
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.UpdateBatch");
    throw;
  }
}

}  // namespace ZeqoGeneralMTS
