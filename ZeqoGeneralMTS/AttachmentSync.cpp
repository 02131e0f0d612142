// Synchronisation and document copy of "ZeqoGeneralMTS.Attachment": a local file that is missing or older
// than its attachment is fetched from the central storage; a document's attachments are copied to another.
#include <cmath>
#include <string>

#include "AttachmentImpl.h"
#include "FTPUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ZeqoUtility/FileSystem.h"
#include "ado/Ado.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

using com::Variant;

namespace {

// Whole seconds: file times have no finer grain, and a value that went through the database may differ in
// its last bits.
long long Seconds(com::Date d) { return std::llround(d.value * 86400.0); }

}  // namespace

// The public entry point. It opens the call scope and the roots, then delegates with i_bFromRow
// false, so a file name supplied by the caller is checked against the attachment's stored FILENAME
// before anything is fetched.
void Attachment::SyncFile(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                          const std::string& i_sFileName, const Variant& i_lLineid, const Variant& i_dCreatedOn) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  SyncStoredFile(i_nObjectType, i_lHeaderid, i_lAttachmentID, i_sFileName, i_lLineid, i_dCreatedOn, false);
}

// A file is fetched when it is missing locally, or when its modification time in whole seconds is
// earlier than the attachment's creation time. For example, a file modified at 10:00:00 for an
// attachment created at 10:00:05 is fetched again. A file modified at 10:00:05 or later is kept.
void Attachment::SyncStoredFile(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                const std::string& i_sFileName, const Variant& i_lLineid, const Variant& i_dCreatedOn,
                                bool i_bFromRow) {
  Lib::Query::Run(kClass, "SyncFile", [&](Lib::Query&) {
    CheckFileName(i_sFileName);
    // Only the attachment's own file is fetched, into its own folder: a name that does not come from the
    // document's row itself is checked against it.
    if (!i_bFromRow) {
      // Looks up only FILENAME for this attachment under the given object type and header. A
      // result that is not an array, is null or names another file raises InvalidCall.
      const Variant vRow = GetAttachmentProperties(i_lAttachmentID, com::ArrayOf({"FILENAME"}),
                                                   Variant(i_nObjectType), Variant(i_lHeaderid), Variant(0));
      if (!vRow.IsArray() || vRow.Arr().At(0).IsNull() || vRow.Arr().At(0).ToString() != i_sFileName)
        com::Raise(com::err::InvalidCall, "",
                   "The file '" + i_sFileName + "' is not the stored file of attachment " +
                       std::to_string(i_lAttachmentID));
    }

    // The same line value feeds both folder lookups below, so the local folder and the central
    // path match.
    const int32_t lLine = OptLong(i_lLineid);
    const std::string sLocalFolder = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, true, Variant(lLine));
    const std::string sLocalFile = sLocalFolder + i_sFileName;
    auto oFs = Lib::GetComponentAs<ZeqoUtility::IFileSystem>("ZeqoUtility.FileSystem");
    bool bFetch = !oFs->CheckIfFileExists(sLocalFile);
    if (!bFetch) {
      // A creation date passed by the caller saves a lookup. Without one, the date is read through
      // GetCreationDate.
      const com::Date dCreated = (!i_dCreatedOn.IsMissing()) ? i_dCreatedOn.ToDate() : GetCreationDate(i_lAttachmentID);
      bFetch = Seconds(oFs->GetFileModificationDate(sLocalFile)) < Seconds(dCreated);
    }
    if (bFetch) {
      // Only the network-file-system and FTP modes fetch anything. In any other mode a stale or
      // missing file is left as it is.
      const int32_t nMode = CentralFileStorage();
      const std::string sRelative = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, false, Variant(lLine));
      if (nMode == ECentralFileStorage::NetworkFileSystem) {
        // The source is the configured storage path followed by the relative folder in physical
        // form. The file keeps its name in the local folder.
        CopyFileUsingFileSystem(FileStoragePath() + ToPhysical(sRelative), sLocalFolder, i_sFileName);
      } else if (nMode == ECentralFileStorage::FileTransferProtocol) {
        // Fetched into the local folder opened here (made when missing), never through a link on its way.
        int err = 0;
        // OpenInTree is asked to create missing levels. On failure its error code is raised
        // together with the folder's path.
        const TreePath where = Locate(sLocalFolder);
        const com::Dir folder = OpenInTree(where.root, where.parts, true, err);
        if (!folder) RaiseErrno(err, sLocalFolder);
        // InitializeConnection returns at once inside a ConnectionOfCall scope that is already
        // logged in. TerminateConnection then leaves that shared connection open for the call's
        // next file. If GetFile fails, its own handler ends the connection.
        FTPUtility::InitializeConnection();
        FTPUtility::GetFile(folder.Through(""), sRelative, i_sFileName);
        FTPUtility::TerminateConnection();
      }
    }
  });
}

// Syncs every attachment of a header. A line id above zero narrows the set to that line; zero or
// below takes all lines.
void Attachment::SyncDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid) {
  Lib::Query::Run(kClass, "SyncDocument", [&](Lib::Query& q) {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& sql = q.Sql();
    sql.Add("SELECT ATTACHMENTID, LINEID, FILENAME, CREATEDON FROM ATTACHMENT");
    sql.Add(" WHERE OBJECTTYPE=");
    sql.Add(f.Long(i_nObjectType));
    sql.Add(" AND HEADERID=");
    sql.Add(f.Long(i_lHeaderid));
    if (i_lLineid > 0) {
      sql.Add(" AND LINEID =");
      sql.Add(f.Long(i_lLineid));
    }
    // The statement text is captured before ReleaseSql frees the builder for the next query.
    auto rs = q.OpenBatch(sql.Value(), true);
    q.ReleaseSql();
    while (!rs->EOF_()) {
      const Variant vLine = rs->Collect(Variant("LINEID"));
      // A row's own LINEID is used, falling back to i_lLineid when it is null. The row's CREATEDON
      // is passed in, and true skips the name check because the name comes from the row itself.
      SyncStoredFile(i_nObjectType, i_lHeaderid, rs->Collect(Variant("ATTACHMENTID")).ToLong(),
                     rs->Collect(Variant("FILENAME")).ToString(), vLine.IsNull() ? Variant(i_lLineid) : vLine,
                     Variant(rs->Collect(Variant("CREATEDON")).ToDate()), true);
      rs->MoveNext();
    }
  });
}

// Duplicates a document's attachment rows onto the target header and renames each copy to carry
// its new id. It then copies each file into its own folder and to central storage, all inside one
// committing transaction.
void Attachment::CopyDocument(int32_t i_nObjectType, int32_t i_lSourceHeaderId, int32_t i_lTargetHeaderId,
                              const Variant& i_lSourceLineId, const Variant& i_lTargetLineId) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  // The fetches and the central copies of all the files share one FTP login (ended when the call ends).
  const FTPUtility::ConnectionOfCall ftp;
  Lib::Query::Run(kClass, "CopyDocument", Lib::Vote::Commit, [&](Lib::Query& q) {
    const int32_t lSourceLine = OptLong(i_lSourceLineId), lTargetLine = OptLong(i_lTargetLineId);
    // The source too: its deletion waits for the copy, or the copy finds nothing left to copy.
    HoldContractHeader(i_nObjectType, i_lTargetHeaderId, i_lSourceHeaderId);
    SweepInterrupted();
    // The source files must be present and current locally before they are copied.
    SyncDocument(i_nObjectType, i_lSourceHeaderId, lSourceLine);

    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    auto& insert = q.Sql();
    insert.Add("INSERT INTO ATTACHMENT(");
    insert.Add("OBJECTTYPE, HEADERID, LINEID, FILENAME,");
    insert.Add(" ATTACHMENTTYPECODE, INTERNAL, CREATEDON)");
    insert.Add(" (SELECT OBJECTTYPE,");
    insert.Add(f.Long(i_lTargetHeaderId));
    insert.Add(",");
    // A target line of 1 or more overrides every copied row's line. Otherwise each row keeps the
    // source's LINEID.
    insert.Add(lTargetLine >= 1 ? f.Long(lTargetLine) : std::string(" LINEID"));
    insert.Add(", FILENAME, ATTACHMENTTYPECODE, INTERNAL, CREATEDON FROM ATTACHMENT");
    insert.Add(" WHERE OBJECTTYPE=");
    insert.Add(f.Long(i_nObjectType));
    insert.Add(" AND HEADERID=");
    insert.Add(f.Long(i_lSourceHeaderId));
    if (lSourceLine > 0) {
      insert.Add(" AND LINEID=");
      insert.Add(f.Long(lSourceLine));
    }
    insert.Add(")");
    // INSERT…SELECT copies the rows with their source file names unchanged. The database assigns
    // new ATTACHMENTIDs, and those names are rewritten in the loop below.
    q.OpenConnection();
    q.Execute(insert.Value());
    q.ReleaseSql();

    // Both row sets are ordered by FILENAME. Because the copied rows start with the source names,
    // the Nth target row pairs with the Nth source row.
    auto select = [&](int32_t header, int32_t line) {
      auto& sql = q.Sql();
      sql.Add("SELECT LINEID, FILENAME, ATTACHMENTID FROM ATTACHMENT WHERE OBJECTTYPE=");
      sql.Add(f.Long(i_nObjectType));
      sql.Add(" AND HEADERID=");
      sql.Add(f.Long(header));
      if (line > 0) {
        sql.Add(" AND LINEID=");
        sql.Add(f.Long(line));
      }
      sql.Add(" ORDER BY FILENAME");
      std::string s = sql.Value();
      q.ReleaseSql();
      return s;
    };
    auto rsTarget = q.OpenBatch(select(i_lTargetHeaderId, lTargetLine), true);
    auto rsSource = q.OpenBatch(select(i_lSourceHeaderId, lSourceLine), true);

    // The loop stops at the end of the shorter set.
    while (!rsTarget->EOF_() && !rsSource->EOF_()) {
      const std::string sOld = rsTarget->Collect(Variant("FILENAME")).ToString();
      CheckFileName(OwnName(sOld));
      const int32_t lTargetId = rsTarget->Collect(Variant("ATTACHMENTID")).ToLong();
      const int32_t lSourceId = rsSource->Collect(Variant("ATTACHMENTID")).ToLong();
      // The new name is the target id, "_" and OwnName of the old name. For a target id of 40 it
      // begins with "40_".
      const std::string sNew = std::to_string(lTargetId) + "_" + OwnName(sOld);
      rsTarget->SetCollect(Variant("FILENAME"), Variant(sNew));
      const Variant vTargetRowLine = rsTarget->Collect(Variant("LINEID"));
      const Variant vSourceRowLine = rsSource->Collect(Variant("LINEID"));
      // An explicit line is used first, then the row's LINEID, and a null line becomes 0.
      const int32_t lTLine = lTargetLine >= 1 ? lTargetLine : (vTargetRowLine.IsNull() ? 0 : vTargetRowLine.ToLong());
      const int32_t lSLine = lSourceLine > 0 ? lSourceLine : (vSourceRowLine.IsNull() ? 0 : vSourceRowLine.ToLong());
      const std::string sSourceFolder = GetAttachmentDir(i_nObjectType, i_lSourceHeaderId, lSourceId, true, Variant(lSLine));
      const std::string sTargetFolder = GetAttachmentDir(i_nObjectType, i_lTargetHeaderId, lTargetId, true, Variant(lTLine));
      // A fetched source stays (it is the central copy's); the copy's own folder goes when the transaction aborts.
      const com::Dir target = NewAttachmentFolder("ZeqoGeneralMTS.Attachment.CopyDocument", i_nObjectType,
                                                  i_lTargetHeaderId, lTLine, lTargetId, sTargetFolder);
      // The copy is written through the target folder's handle, which was opened just above.
      CopyFiles(sSourceFolder + sOld, sTargetFolder + sNew, target);
      CopyFileToCentralStorage(i_nObjectType, i_lTargetHeaderId, lTargetId, sNew, lTLine);
      rsTarget->MoveNext();
      rsSource->MoveNext();
    }
    // The renamed FILENAMEs reach the database only here, after every file has been copied.
    q.WriteBatch(*rsTarget);
  });
}

}  // namespace ZeqoGeneralMTS
