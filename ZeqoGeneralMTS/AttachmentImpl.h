#pragma once
// The class behind "ZeqoGeneralMTS.Attachment", shared by the files of its families: storage tree and copy
// rows (AttachmentStorage.cpp), central storage (AttachmentCentral.cpp), deletion and batch changes
// (AttachmentDelete.cpp), queries (AttachmentQueries.cpp), synchronisation and document copy
// (AttachmentSync.cpp), upload (AttachmentUpload.cpp), file effects that follow the transaction
// (AttachmentOutcome.cpp); the frame and the table of members in Attachment.cpp.
#include <functional>
#include <memory>
#include <string>

#include "Lib/Lib_Query.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/SafeArray.h"

namespace ZeqoGeneralMTS {

// The separator of physical paths; the relative form of the storage tree always uses "/".
inline constexpr char kPathSeparator = '/';
// A relative folder in the physical form (every "/" becomes the path separator).
std::string ToPhysical(const std::string& relative);
// The folder with one separator at its end.
std::string WithSeparator(const std::string& folder);

// An optional long argument: 0 when left out.
int32_t OptLong(const com::Variant& v);
using Lib::AsRecordset;
using Lib::NewBuilder;
// InstallDirectory of "Vylenor.Configuration", created for the call and released after it.
std::string InstallDirectory();
// A product parameter through "ZeqoUtility.Parameter", read afresh on every call.
std::string Parameter(const std::string& name);
// CENTRALFILESTORAGE as a whole number (type mismatch when it is not a number).
int32_t CentralFileStorage();
// FILESTORAGEPATH, read as ending with a separator.
std::string FileStoragePath();

// The name rules for every name that becomes part of a path: refused (error 5, nothing written) when empty,
// "." or "..", or holding "/", "\", NUL or another control character.
void CheckFileName(const std::string& name);
// The browser's file name: the text after its last "\" or "/".
std::string BrowserFileName(const std::string& posted);
// The file's own name in a stored name: everything after the first "_" (the whole name without one).
std::string OwnName(const std::string& stored);
// Refuses (error 70) a path whose canonical form does not lie inside the installation's attachment tree or,
// in mode 2, inside the central folder.
void CheckInsideStorage(const std::string& path);

class Attachment final : public IAttachment {
 public:
  ZEQO_ATTACHMENT_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return "ZeqoGeneralMTS.Attachment"; }
  ZEQO_DISPATCH_TABLE(Attachment, ZEQO_ATTACHMENT_MEMBERS)

 private:
  int32_t Insert(int32_t i_nObjectType, int32_t i_lHeaderid, const std::string& i_sFileName,
                 const std::string& i_sTypeCode, bool i_bInternal, int32_t i_lLineid);
  void UpdateAttachment(int32_t i_lAttachmentID, const com::DictionaryPtr& i_oDicValues);
  // The insert table: (row, field) with fields new ATTACHMENTID, LINEID or Null, source folder, source name.
  com::SafeArray InsertBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_aAttValues);
  void Delete(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID, com::ObjectPtr& io_oCnn,
              int32_t i_lLineid);
  com::SafeArray GetAttachmentIdsForDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid);
  com::Date GetCreationDate(int32_t i_lAttachmentID);
  void SyncDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid);
  void CreateFolder(const std::string& i_sPath);
  void CopyFiles(const std::string& i_sSource, const std::string& i_sDestination);
  void DeleteFolder(const std::string& i_sPath);
  void CopyFileToCentralStorage(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                const std::string& i_sFileName, int32_t i_lLineid);
  void DeleteFileFromCentralStorage(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                    const std::string& i_sFileName, int32_t i_lLineid);
  void CopyFileUsingFileSystem(const std::string& i_sSourceFolder, const std::string& i_sDestinationFolder,
                               const std::string& i_sFileName);
  void CopyFileUsingFTP(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder,
                        const std::string& i_sFileName);
  void DeleteFileUsingFileSystem(const std::string& i_sNetworkFolder);
  void DeleteFileUsingFTP(const std::string& i_sRelativeFolder, const std::string& i_sFileName);

  // File effects that follow the outcome of the transaction the call runs in (the caller's, or the call's
  // own): an AfterCommit effect (a deletion) happens once it commits, an OnAbort one (the undoing of a file
  // written) once it aborts, each on an attachment object of its own; a failure then is logged under source,
  // never raised. Outside any transaction an AfterCommit effect happens at once and an OnAbort one never.
  void AfterCommit(const char* source, std::function<void(Attachment&)> effect);
  void OnAbort(const char* source, std::function<void(Attachment&)> undo);
};

}  // namespace ZeqoGeneralMTS
