// Synchronisation and document copy of "ZeqoGeneralMTS.Attachment": a local file that is missing or older
// than its attachment is fetched from the central storage; a document's attachments are copied to another.
#include <cmath>
#include <string>

#include "AttachmentImpl.h"
#include "FTPUtility.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_ErrorHandler.h"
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

void Attachment::SyncFile(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                          const std::string& i_sFileName, const Variant& i_lLineid, const Variant& i_dCreatedOn) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  std::shared_ptr<ZeqoUtility::IFileSystem> oFs;
  try {
    CheckFileName(i_sFileName);
    // Only the attachment's own file is fetched, into its own folder.
    const Variant vRow = GetAttachmentProperties(i_lAttachmentID, Variant(com::SafeArray::Vector({Variant("FILENAME")})),
                                                 Variant(i_nObjectType), Variant(i_lHeaderid), Variant(0));
    if (!vRow.IsArray() || vRow.Arr().At(0).IsNull() || vRow.Arr().At(0).ToString() != i_sFileName)
      com::Raise(com::err::InvalidCall, "",
                 "The file '" + i_sFileName + "' is not the stored file of attachment " + std::to_string(i_lAttachmentID));

    const int32_t lLine = OptLong(i_lLineid);
    const std::string sLocalFolder = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, true, Variant(lLine));
    const std::string sLocalFile = sLocalFolder + i_sFileName;
    oFs = std::dynamic_pointer_cast<ZeqoUtility::IFileSystem>(Lib::GetComponent("ZeqoUtility.FileSystem"));
    if (!oFs) com::Raise(com::err::TypeMismatch, "", "ZeqoUtility.FileSystem does not offer its interface");
    bool bFetch = !oFs->CheckIfFileExists(sLocalFile);
    if (!bFetch) {
      const com::Date dCreated = (!i_dCreatedOn.IsMissing()) ? i_dCreatedOn.ToDate() : GetCreationDate(i_lAttachmentID);
      bFetch = Seconds(oFs->GetFileModificationDate(sLocalFile)) < Seconds(dCreated);
    }
    if (bFetch) {
      const int32_t nMode = CentralFileStorage();
      const std::string sRelative = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, false, Variant(lLine));
      if (nMode == ECentralFileStorage::NetworkFileSystem) {
        CopyFileUsingFileSystem(FileStoragePath() + ToPhysical(sRelative), sLocalFolder, i_sFileName);
      } else if (nMode == ECentralFileStorage::FileTransferProtocol) {
        // Fetched into the local folder opened here (made when missing), never through a link on its way.
        int err = 0;
        const TreePath where = Locate(sLocalFolder);
        const com::Dir folder = OpenInTree(where.root, where.parts, true, err);
        if (!folder) RaiseErrno(err, sLocalFolder);
        FTPUtility::InitializeConnection();
        FTPUtility::GetFile(folder.Through(""), sRelative, i_sFileName);
        FTPUtility::TerminateConnection();
      }
    }
    oFs.reset();
  } catch (...) {
    oFs.reset();
    Lib::HandleError("ZeqoGeneralMTS.Attachment.SyncFile");
    throw;
  }
}

void Attachment::SyncDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid) {
  std::shared_ptr<ZeqoUtility::IString> oSql;
  com::ObjectPtr oCnn, oRs;
  try {
    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    oSql = NewBuilder();
    oSql->Add("SELECT ATTACHMENTID, LINEID, FILENAME, CREATEDON FROM ATTACHMENT");
    oSql->Add(" WHERE OBJECTTYPE=");
    oSql->Add(f.Long(i_nObjectType));
    oSql->Add(" AND HEADERID=");
    oSql->Add(f.Long(i_lHeaderid));
    if (i_lLineid > 0) {
      oSql->Add(" AND LINEID =");
      oSql->Add(f.Long(i_lLineid));
    }
    oCnn = Lib::GetQuorConnection();
    oRs = com::CreateObject("ADODB.Recordset");
    auto rs = AsRecordset(oRs);
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(Variant(oSql->Value()), Variant(oCnn), Variant(ado::adOpenForwardOnly),
             Variant(ado::adLockBatchOptimistic), Variant(ado::adCmdText));
    oSql.reset();
    rs->SetActiveConnection(Variant::Nothing());
    while (!rs->EOF_()) {
      const Variant vLine = rs->Collect(Variant("LINEID"));
      SyncFile(i_nObjectType, i_lHeaderid, rs->Collect(Variant("ATTACHMENTID")).ToLong(),
               rs->Collect(Variant("FILENAME")).ToString(), vLine.IsNull() ? Variant(i_lLineid) : vLine,
               Variant(rs->Collect(Variant("CREATEDON")).ToDate()));
      rs->MoveNext();
    }
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
  } catch (...) {
    oSql.reset();
    Lib::CloseRecordset(oRs);
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.SyncDocument");
    throw;
  }
}

void Attachment::CopyDocument(int32_t i_nObjectType, int32_t i_lSourceHeaderId, int32_t i_lTargetHeaderId,
                              const Variant& i_lSourceLineId, const Variant& i_lTargetLineId) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  std::shared_ptr<ZeqoUtility::IString> oSql;
  com::ObjectPtr oCnn, oTarget, oSource;
  try {
    const int32_t lSourceLine = OptLong(i_lSourceLineId), lTargetLine = OptLong(i_lTargetLineId);
    SweepInterrupted();
    SyncDocument(i_nObjectType, i_lSourceHeaderId, lSourceLine);

    const Lib::SqlFormatter& f = Lib::ThreadFormatter();
    oSql = NewBuilder();
    oSql->Add("INSERT INTO ATTACHMENT(");
    oSql->Add("OBJECTTYPE, HEADERID, LINEID, FILENAME,");
    oSql->Add(" ATTACHMENTTYPECODE, INTERNAL, CREATEDON)");
    oSql->Add(" (SELECT OBJECTTYPE,");
    oSql->Add(f.Long(i_lTargetHeaderId));
    oSql->Add(",");
    oSql->Add(lTargetLine >= 1 ? f.Long(lTargetLine) : std::string(" LINEID"));
    oSql->Add(", FILENAME, ATTACHMENTTYPECODE, INTERNAL, CREATEDON FROM ATTACHMENT");
    oSql->Add(" WHERE OBJECTTYPE=");
    oSql->Add(f.Long(i_nObjectType));
    oSql->Add(" AND HEADERID=");
    oSql->Add(f.Long(i_lSourceHeaderId));
    if (lSourceLine > 0) {
      oSql->Add(" AND LINEID=");
      oSql->Add(f.Long(lSourceLine));
    }
    oSql->Add(")");
    oCnn = Lib::GetQuorConnection();
    auto cn = std::dynamic_pointer_cast<ado::Connection>(oCnn);
    cn->Execute(oSql->Value());
    oSql.reset();

    auto select = [&](int32_t header, int32_t line) {
      oSql = NewBuilder();
      oSql->Add("SELECT LINEID, FILENAME, ATTACHMENTID FROM ATTACHMENT WHERE OBJECTTYPE=");
      oSql->Add(f.Long(i_nObjectType));
      oSql->Add(" AND HEADERID=");
      oSql->Add(f.Long(header));
      if (line > 0) {
        oSql->Add(" AND LINEID=");
        oSql->Add(f.Long(line));
      }
      oSql->Add(" ORDER BY FILENAME");
      std::string s = oSql->Value();
      oSql.reset();
      return s;
    };
    oTarget = com::CreateObject("ADODB.Recordset");
    auto rsTarget = AsRecordset(oTarget);
    rsTarget->SetCursorLocation(ado::adUseClient);
    rsTarget->Open(Variant(select(i_lTargetHeaderId, lTargetLine)), Variant(oCnn), Variant(ado::adOpenStatic),
                   Variant(ado::adLockBatchOptimistic), Variant(ado::adCmdText));
    rsTarget->SetActiveConnection(Variant::Nothing());
    oSource = com::CreateObject("ADODB.Recordset");
    auto rsSource = AsRecordset(oSource);
    rsSource->SetCursorLocation(ado::adUseClient);
    rsSource->Open(Variant(select(i_lSourceHeaderId, lSourceLine)), Variant(oCnn), Variant(ado::adOpenForwardOnly),
                   Variant(ado::adLockBatchOptimistic), Variant(ado::adCmdText));
    rsSource->SetActiveConnection(Variant::Nothing());

    while (!rsTarget->EOF_() && !rsSource->EOF_()) {
      const std::string sOld = rsTarget->Collect(Variant("FILENAME")).ToString();
      CheckFileName(OwnName(sOld));
      const int32_t lTargetId = rsTarget->Collect(Variant("ATTACHMENTID")).ToLong();
      const int32_t lSourceId = rsSource->Collect(Variant("ATTACHMENTID")).ToLong();
      const std::string sNew = std::to_string(lTargetId) + "_" + OwnName(sOld);
      rsTarget->SetCollect(Variant("FILENAME"), Variant(sNew));
      const Variant vTargetRowLine = rsTarget->Collect(Variant("LINEID"));
      const Variant vSourceRowLine = rsSource->Collect(Variant("LINEID"));
      const int32_t lTLine = lTargetLine >= 1 ? lTargetLine : (vTargetRowLine.IsNull() ? 0 : vTargetRowLine.ToLong());
      const int32_t lSLine = lSourceLine > 0 ? lSourceLine : (vSourceRowLine.IsNull() ? 0 : vSourceRowLine.ToLong());
      const std::string sSourceFolder = GetAttachmentDir(i_nObjectType, i_lSourceHeaderId, lSourceId, true, Variant(lSLine));
      const std::string sTargetFolder = GetAttachmentDir(i_nObjectType, i_lTargetHeaderId, lTargetId, true, Variant(lTLine));
      // A fetched source stays (it is the central copy's); the copy's own folder goes when the transaction aborts.
      NewAttachmentFolder("ZeqoGeneralMTS.Attachment.CopyDocument", i_nObjectType, i_lTargetHeaderId, lTLine,
                          lTargetId);
      CopyFiles(sSourceFolder + sOld, sTargetFolder + sNew);
      CopyFileToCentralStorage(i_nObjectType, i_lTargetHeaderId, lTargetId, sNew, lTLine);
      rsTarget->MoveNext();
      rsSource->MoveNext();
    }
    rsTarget->SetActiveConnection(Variant(oCnn));
    rsTarget->UpdateBatch();
    Lib::SetComplete();
    Lib::CloseRecordset(oTarget);
    Lib::CloseRecordset(oSource);
    Lib::CloseConnection(oCnn);
  } catch (...) {
    Lib::SetAbort();
    oSql.reset();
    Lib::CloseRecordset(oTarget);
    Lib::CloseRecordset(oSource);
    Lib::CloseConnection(oCnn);
    Lib::HandleError("ZeqoGeneralMTS.Attachment.CopyDocument");
    throw;
  }
}

}  // namespace ZeqoGeneralMTS
