// Upload of a posted file into a new attachment of "ZeqoGeneralMTS.Attachment", through the framework's upload
// component "VylLibrary.Upload".
#include <string>

#include "AttachmentImpl.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "ZeqoUtility/FileSystem.h"
#include "ado/Ado.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace ZeqoGeneralMTS {

using com::Variant;

namespace {

// The folder as its parts say, without following anything.
std::string Lexical(const std::string& dir) {
  // A relative folder is prefixed with "/" so PartsBelow can parse it, and is rebuilt under "."
  // afterwards. If PartsBelow yields nothing, the input comes back unchanged.
  const bool absolute = !dir.empty() && dir[0] == '/';
  const auto parts = com::PartsBelow("/", absolute ? dir : "/" + dir);
  if (!parts) return dir;
  std::string s = absolute ? "" : ".";
  for (const auto& p : *parts) s += "/" + p;
  return s;
}

}  // namespace

// Reads the posted form fields, inserts the attachment row and stores its name as "<id>_<name>".
// It saves the posted file into a newly created folder, renames the saved file there, and copies
// it to central storage.
void Attachment::Upload(int32_t i_nObjectType, int32_t i_lHeaderid, const std::string& i_sInstallDir,
                        const Variant& i_lLineid, const Variant&) {
  ZEQO_CALL_SCOPE;
  const RootsOfCall roots;
  Lib::Query::Run(kClass, "Upload", Lib::Vote::Commit, [&](Lib::Query&) {
    HoldContractHeader(i_nObjectType, i_lHeaderid);
    const int32_t lLine = OptLong(i_lLineid);
    com::ObjectPtr oUpload = Lib::GetComponent("VylLibrary.Upload");
    const std::string sPosted = com::CallMethod(oUpload, "GetFormValue", {Variant("TXT_ATTACHFILE")}).ToString();
    // An empty posted file name raises AttachmentMandatory before any row is written.
    if (sPosted.empty()) Lib::RaiseProductError(EProductError::AttachmentMandatory);
    const std::string sTypeCode = com::CallMethod(oUpload, "GetFormValue", {Variant("LST_ATTACHMENTTYPE")}).ToString();
    // Any non-empty value of the checkbox marks the attachment as internal.
    const bool bInternal = !com::CallMethod(oUpload, "GetFormValue", {Variant("CHK_INTERNAL")}).ToString().empty();
    const std::string sFileName = BrowserFileName(sPosted);
    CheckFileName(sFileName);
    SweepInterrupted();
    // The tree that every reader and the central copy use lies under the configured directory only.
    if (Lexical(i_sInstallDir) != Lexical(InstallDirectory()))
      com::Raise(com::err::InvalidCall, "",
                 "The installation directory '" + i_sInstallDir + "' is not the one configured for the attachments");

    // Raises FileAlreadyLinked when the same name is already linked to this object, header and
    // line.
    const int32_t lId = Insert(i_nObjectType, i_lHeaderid, sFileName, sTypeCode, bInternal, lLine);
    // For example, id 57 and "plan.pdf" give "57_plan.pdf", which replaces the row's FILENAME.
    const std::string sStored = std::to_string(lId) + "_" + sFileName;
    auto oValues = com::Dictionary::New();
    oValues->Add(Variant("FILENAME"), Variant(sStored));
    UpdateAttachment(lId, oValues);

    const std::string sFolder =
        WithSeparator(i_sInstallDir) + ToPhysical(GetAttachmentDir(i_nObjectType, i_lHeaderid, lId, false, Variant(lLine)));
    // The upload component saves into the folder opened here, whatever is swapped in on its path meanwhile.
    const com::Dir folder = NewAttachmentFolder("ZeqoGeneralMTS.Attachment.Upload", i_nObjectType, i_lHeaderid, lLine, lId);
    // The component saves the file under its posted name, here "plan.pdf".
    com::CallMethod(oUpload, "SaveFormFile", {Variant("TXT_ATTACHFILE"), Variant(folder.Through(""))});
    // The upload component is released before the file is renamed.
    oUpload.reset();

    auto oFs = Lib::GetComponentAs<ZeqoUtility::IFileSystem>("ZeqoUtility.FileSystem");
    // Renaming is done as a copy to the stored name followed by deletion of the posted name. This
    // leaves only "57_plan.pdf" in the folder.
    oFs->CopyFiles(Variant(WithSeparator(sFolder) + sFileName), Variant(WithSeparator(sFolder) + sStored));
    oFs->DeleteFile(WithSeparator(sFolder) + sFileName);
    oFs.reset();

    CopyFileToCentralStorage(i_nObjectType, i_lHeaderid, lId, sStored, lLine);
  });
}

// Adds one ATTACHMENT row and returns its ATTACHMENTID. A line id of 0 is matched as a null LINEID
// in the duplicate check, and LINEID is set only for ids above 0.
int32_t Attachment::Insert(int32_t i_nObjectType, int32_t i_lHeaderid, const std::string& i_sFileName,
                           const std::string& i_sTypeCode, bool i_bInternal, int32_t i_lLineid) {
  return Lib::Query::Run(kClass, "Insert", Lib::Vote::Commit, [&](Lib::Query& q) {
    q.OpenConnection();
    if (Lib::CheckIfExistsInTable(
            "ATTACHMENT", com::ArrayOf({"OBJECTTYPE", "HEADERID", "LINEID", "FILENAME"}),
            com::ArrayOf({Variant(i_nObjectType), Variant(i_lHeaderid),
                          i_lLineid == 0 ? Variant::Null() : Variant(i_lLineid), Variant(i_sFileName)}),
            com::ArrayOf({Variant(false), Variant(false), Variant(false), Variant(true)})))
      Lib::RaiseProductError(EProductError::FileAlreadyLinked,
                             "The file '" + i_sFileName + "' is already linked to the object");
    // The condition matches no rows, so this opens an empty recordset carrying the table's
    // columns, ready for AddNew.
    auto rs = q.OpenImmediate("SELECT * FROM ATTACHMENT WHERE 0=1");
    rs->AddNew();
    rs->SetCollect(Variant("OBJECTTYPE"), Variant(i_nObjectType));
    rs->SetCollect(Variant("HEADERID"), Variant(i_lHeaderid));
    rs->SetCollect(Variant("INTERNAL"), Variant(i_bInternal ? 1 : 0));
    rs->SetCollect(Variant("FILENAME"), Variant(i_sFileName));
    // This is the time that SyncStoredFile later compares against a local file's modification
    // time.
    rs->SetCollect(Variant("CREATEDON"), Variant(com::Date::Now()));
    if (i_lLineid > 0) rs->SetCollect(Variant("LINEID"), Variant(i_lLineid));
    if (!i_sTypeCode.empty()) rs->SetCollect(Variant("ATTACHMENTTYPECODE"), Variant(i_sTypeCode));
    rs->Update();
    // The id is read back after Update has written the row.
    return rs->Collect(Variant("ATTACHMENTID")).ToLong();
  });
}

// Writes the given column values to the single row keyed by ATTACHMENTID, then votes complete and
// closes the connection.
void Attachment::UpdateAttachment(int32_t i_lAttachmentID, const com::DictionaryPtr& i_oDicValues) {
  // No handler of its own: a failure reaches the caller's.
  com::ObjectPtr oCnn = Lib::GetQuorConnection();
  auto oKeys = com::Dictionary::New();
  oKeys->Add(Variant("ATTACHMENTID"), Variant(i_lAttachmentID));
  Lib::UpdateTable("ATTACHMENT", i_oDicValues, oKeys, oCnn);
  Lib::SetComplete();
  Lib::CloseConnection(oCnn);
}

}  // namespace ZeqoGeneralMTS
