// Deletion and batch changes of "ZeqoGeneralMTS.Attachment". Rows go with the caller's transaction; central
// copies and local folders go when that transaction commits, and stay when it aborts.
#include <string>

#include "AttachmentImpl.h"
#include "FTPUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

using com::Variant;

// Asks for the identifiers of every line (0), then deletes each one on a single connection; empty
// slots are skipped because the identifier array keeps unused room at its end.
void Attachment::DeleteDocument(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  const FTPUtility::ConnectionOfCall ftp;  // the central removals of all the attachments share one connection
  Lib::Query::Run(kClass, "DeleteDocument", [&](Lib::Query& q) {
    const int32_t lLine = OptLong(i_lLineid);
    SweepInterrupted();
    com::SafeArray ids = GetAttachmentIdsForDocument(i_nObjectType, i_lHeaderid, 0);
    const com::ObjectPtr& cn = q.OpenConnection();
    for (int32_t i = ids.LBound(); i <= ids.UBound(); ++i)
      if (!ids.At(i).IsEmpty()) Delete(i_nObjectType, i_lHeaderid, ids.At(i).ToLong(), cn, lLine);
  });
}

// Every element of the caller's array is converted and deleted, with no check for empty entries.
void Attachment::DeleteBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const Variant& i_aAttachmentId,
                             const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  const FTPUtility::ConnectionOfCall ftp;  // the central removals of all the attachments share one connection
  Lib::Query::Run(kClass, "DeleteBatch", [&](Lib::Query& q) {
    const int32_t lLine = OptLong(i_lLineid);
    const com::SafeArray& ids = i_aAttachmentId.Arr();
    SweepInterrupted();
    const com::ObjectPtr& cn = q.OpenConnection();
    for (int32_t i = ids.LBound(); i <= ids.UBound(); ++i)
      Delete(i_nObjectType, i_lHeaderid, ids.At(i).ToLong(), cn, lLine);
  });
}

void Attachment::Delete(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                        const com::ObjectPtr& i_oCnn, int32_t i_lLineid) {
  Lib::Query::Run(kClass, "Delete", [&](Lib::Query& q) {
    q.Use(Variant(i_oCnn));
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    int32_t lLine = i_lLineid;
    auto condition = [&](Lib::IString& s, int32_t line) {
      s.Add(" WHERE ATTACHMENTID=");
      s.Add(f.Long(i_lAttachmentID));
      s.Add(" AND OBJECTTYPE=");
      s.Add(f.Long(i_nObjectType));
      s.Add(" AND HEADERID=");
      s.Add(f.Long(i_lHeaderid));
      if (line > 0) {
        s.Add(" AND LINEID=");
        s.Add(f.Long(line));
      }
    };
    q.Sql().Add("SELECT FILENAME, LINEID FROM ATTACHMENT");
    condition(q.Sql(), i_lLineid);
    q.Reopen();
    auto rs = q.Open(q.Sql().Value(), Lib::Cursor::ForwardOnly, false, 1);
    q.ReleaseSql();
    std::string sFileName;
    if (!rs->EOF_()) {
      const Variant vName = rs->Collect(Variant("FILENAME"));
      sFileName = vName.IsNull() ? std::string() : vName.ToString();
      const Variant vLine = rs->Collect(Variant("LINEID"));
      if (!vLine.IsNull()) lLine = vLine.ToLong();
    }
    q.CloseRecordset();
    if (sFileName.empty()) return;
    CheckFileName(sFileName);
    // A folder reached through a link is refused before its row goes.
    const std::string sFolder = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, true, Variant(lLine));
    // The local folder, and the central one in network file system mode, are checked before the
    // DELETE, so a refused folder leaves the row in place.
    CheckFolderReachable(sFolder);
    if (CentralFileStorage() == ECentralFileStorage::NetworkFileSystem)
      CheckFolderReachable(FileStoragePath() + ToPhysical(GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID,
                                                                           false, Variant(lLine))));
    q.Sql().Add("DELETE FROM ATTACHMENT");
    condition(q.Sql(), lLine);  // the row's own line from here on
    q.Execute(q.Sql().Value());
    q.ReleaseSql();
    q.Ado().Close();  // the caller's connection, reopened for its next row
    // The central copy and the local folder are only queued; they go after commit and stay if the
    // transaction aborts.
    DeleteFileFromCentralStorage(i_nObjectType, i_lHeaderid, i_lAttachmentID, sFileName, lLine);
    AfterCommit("ZeqoGeneralMTS.Attachment.Delete",
                [where = Locate(sFolder)](Attachment& a) { a.DeleteFolder(where); });
    // Until the folder is gone: a process killed after the commit leaves it to the next writer.
    NotePending(i_nObjectType, i_lHeaderid, lLine, i_lAttachmentID, sFolder);
  });
}

// A line of 0 or less returns the identifiers of every line of the document.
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
      // For example, with four rows the array grows from bounds 0..2 to 0..4 when the fourth
      // arrives, and slot 4 stays empty.
      if (n > ids.UBound()) ids.RedimPreserve(ids.UBound() + 2);
      ids.At(n++) = rs->FieldValue(0);
      rs->MoveNext();
    }
    return ids;
  });
}

// Keys are attachment identifiers and values are arrays holding the type code and then INTERNAL.
// Rows whose object type, header or line do not match are left alone, as are keys without a row.
void Attachment::UpdateBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const com::DictionaryPtr& i_oDicAttDetails,
                             const Variant& i_lLineid) {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(kClass, "UpdateBatch", Lib::Vote::Commit, [&](Lib::Query& q) {
    if (!i_oDicAttDetails) com::Raise(com::err::ObjectNotSet);
    // Runs before the empty check, so even an empty dictionary locks the contract header and
    // checks that it exists.
    HoldContractHeader(i_nObjectType, i_lHeaderid);
    const int32_t lLine = OptLong(i_lLineid);
    if (i_oDicAttDetails->Count() == 0) return;  // nothing to change
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    sql.Add("SELECT ATTACHMENTID, ATTACHMENTTYPECODE, INTERNAL FROM ATTACHMENT");
    sql.Add(" WHERE OBJECTTYPE = ");
    sql.Add(f.Long(i_nObjectType));
    sql.Add(" AND HEADERID = ");
    sql.Add(f.Long(i_lHeaderid));
    // Unlike deletion, a line of 0 here selects only the rows without a line, not all lines.
    if (lLine <= 0) {
      sql.Add(" AND LINEID IS NULL ");
    } else {
      sql.Add(" AND LINEID = ");
      sql.Add(f.Long(lLine));
    }
    sql.Add(" AND ATTACHMENTID IN (");
    bool first = true;
    for (const auto& e : i_oDicAttDetails->Entries()) {
      if (!first) sql.Add(",");
      first = false;
      sql.Add(f.Long(e.key.ToLong()));
    }
    sql.Add(")");

    auto rs = q.OpenBatch(sql.Value(), true);
    q.ReleaseSql();
    // The batch recordset is edited with the connection closed, then reopened only to write the
    // changes back.
    q.CloseConnection();
    while (!rs->EOF_()) {
      const int32_t lId = rs->Collect(Variant("ATTACHMENTID")).ToLong();
      // Keys are the identifiers as Long values.
      const Variant* item = i_oDicAttDetails->Find(Variant(lId));
      if (item) {
        const com::SafeArray& a = item->Arr();
        const std::string sCode = a.At(a.LBound()).IsNull() ? std::string() : a.At(a.LBound()).ToString();
        // An empty or Null code is stored as NULL.
        rs->SetCollect(Variant("ATTACHMENTTYPECODE"), sCode.empty() ? Variant::Null() : Variant(sCode));
        rs->SetCollect(Variant("INTERNAL"), a.At(a.LBound() + 1));
      }
      rs->MoveNext();
    }
    q.OpenConnection();
    q.WriteBatch(*rs);
  });
}

}  // namespace ZeqoGeneralMTS
