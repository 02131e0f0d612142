#pragma once
// The class behind "ZeqoGeneralMTS.Attachment" with its dispatch table, and the helpers its files share. Its
// members live in one file per family: storage tree and copy rows (AttachmentStorage.cpp), central storage
// (AttachmentCentral.cpp), deletion and batch changes (AttachmentDelete.cpp), queries (AttachmentQueries.cpp),
// synchronisation and document copy (AttachmentSync.cpp), upload (AttachmentUpload.cpp), file effects that
// follow the transaction (AttachmentOutcome.cpp), folders of unfinished transactions (AttachmentPending.cpp);
// the shared helpers in Attachment.cpp. Every member runs in Lib::Query.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Lib_Query.h"
#include "ZeqoGeneralMTS/Attachment.h"
#include "ZeqoUtility/String.h"
#include "ado/Recordset.h"
#include "com/Path.h"
#include "com/SafeArray.h"

namespace ZeqoGeneralMTS {

// The class in error sources: "<kClass>.<member>".
inline constexpr const char* kClass = "ZeqoGeneralMTS.Attachment";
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
// InstallDirectory of "Vylenor.Configuration", created for the call and released after it (read once while a
// RootsOfCall lives).
std::string InstallDirectory();
// A product parameter through "ZeqoUtility.Parameter": read once while a RootsOfCall lives, afresh otherwise.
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
// A physical path of the class, split below the root of the tree it lies in: the installation directory (the
// local tree, whose parts begin with "Quor", "FILESTORAGE") or, in mode 2, FILESTORAGEPATH (the central tree).
// The split is lexical: every part is then opened from the root without following a link (com::OpenBelow).
struct TreePath {
  std::string root;
  std::vector<std::string> parts;  // the folder levels below root, then the file's name where it names a file
  std::string Folder() const;  // the path of all parts but the last
};
// While one lives on the thread (around a public member that stores, copies, fetches or deletes), each root is
// opened once and kept, and the installation directory and each product parameter read once, so that a call
// resolves them once however many files it moves; effects after the transaction's outcome read and open afresh.
class RootsOfCall {
 public:
  RootsOfCall();
  ~RootsOfCall();
  RootsOfCall(const RootsOfCall&) = delete;
  RootsOfCall& operator=(const RootsOfCall&) = delete;
};
// com::OpenBelow from root, through the root kept for the call when there is one.
com::Dir OpenInTree(const std::string& root, const std::vector<std::string>& parts, bool create, int& err);
// Refuses with 70 a path that lies in neither tree, with 52 one holding NUL.
TreePath Locate(const std::string& path);
// The same, nothing for a path in neither tree.
std::optional<TreePath> FindTree(const std::string& path);
// Refuses (error 70) a copy row's source that does not lie inside one of the trees.
void CheckInsideStorage(const std::string& path);
// The open folder of all parts but the last (created when create is set; empty when missing otherwise); 52
// for a link on the way, the file system's error for any other failure.
com::Dir OpenParent(const TreePath& where, bool create);
// Removes the folder (or file) at where with everything in it; a missing one is left as it is, a link is
// refused with 52. Raises without the error handler: the clean-ups after a transaction's outcome log once.
void RemoveFolder(const TreePath& where);
// Raises the file system's error err for path (76 path not found, 70 permission denied, 58 file exists, 75
// any other), with an empty source.
[[noreturn]] void RaiseErrno(int err, const std::string& path);

// Every writer of a contract's attachment rows holds the contract's header first, as every writer of a
// contract's rows does: a locking read of its CONTRACTHEADER row in the call's transaction (held until the
// transaction ends; on SQLite the writer lock), so that a header deletion either waits for the call or the call
// finds the header gone. header must exist (2528 "Contract Header does not exist" otherwise); also, when given
// (the source of a copy), is held when it exists. Both are taken in identifier order. Other documents are not
// held.
void HoldContractHeader(int32_t type, int32_t header, std::optional<int32_t> also = std::nullopt);

// Interrupted writes. The folders a call makes in a transaction, and the folders and central copies of the
// attachments it deletes, are listed, until the transaction has ended and every effect of its outcome has run,
// in a file under Quor/FILESTORAGE/PENDING that the writing process holds locked. NotePending adds one (nothing
// outside a transaction): a local or central folder, or kFtpEntry followed by the relative folder and the file
// name of a copy on the FTP server. SweepInterrupted, run by every call that writes or deletes a document's
// files, removes what the lists of processes that ended without finishing (killed) name where the database
// holds no row of the attachment (a copy that never committed, a deletion that did), and their lists. Lists of
// live processes, and of other databases, are left alone. made false takes an earlier entry of the folder
// back. A deletion notes its entries after it has asked for its removals, so that its list outlives them.
inline constexpr const char* kFtpEntry = "ftp:";
void NotePending(int32_t type, int32_t header, int32_t line, int32_t id, const std::string& folder, bool made = true);
void SweepInterrupted();
// Whether another live process lists the folder as made: one whose transaction aborted after it made the folder
// of an attachment whose identifier has come to this call, and whose clean-up is about to take the folder away.
// Waits, bounded, until that process's list is released.
bool AwaitAbortingMaker(const std::string& folder);

class Attachment final : public IAttachment {
 public:
  ZEQO_GENERALMTS_ATTACHMENT_MEMBERS(ZEQO_OVERRIDE_MEMBER)
  const char* ClassName() const override { return "ZeqoGeneralMTS.Attachment"; }
  ZEQO_DISPATCH_TABLE(Attachment, ZEQO_GENERALMTS_ATTACHMENT_MEMBERS)

 private:
  friend void SweepInterrupted();  // removes what a killed process left, centrally too
  int32_t Insert(int32_t i_nObjectType, int32_t i_lHeaderid, const std::string& i_sFileName,
                 const std::string& i_sTypeCode, bool i_bInternal, int32_t i_lLineid);
  void UpdateAttachment(int32_t i_lAttachmentID, const com::DictionaryPtr& i_oDicValues);
  // The insert table: (row, field) with fields new ATTACHMENTID, LINEID or Null, source folder, source name.
  com::SafeArray InsertBatch(int32_t i_nObjectType, int32_t i_lHeaderid, const com::Variant& i_aAttValues);
  // On the caller's connection, closed after the row's deletion (reopened for the next row).
  void Delete(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID, const com::ObjectPtr& i_oCnn,
              int32_t i_lLineid);
  com::SafeArray GetAttachmentIdsForDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid);
  com::Date GetCreationDate(int32_t i_lAttachmentID);
  void SyncDocument(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lLineid);
  // SyncFile's work; i_bFromRow: the name was read from the document's row (SyncDocument), so it is not read
  // again to be checked.
  void SyncStoredFile(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                      const std::string& i_sFileName, const com::Variant& i_lLineid, const com::Variant& i_dCreatedOn,
                      bool i_bFromRow);
  void CreateFolder(const std::string& i_sPath);
  void CopyFiles(const std::string& i_sSource, const std::string& i_sDestination);
  // The same into the destination's folder already opened (the new attachment's folder, just made).
  void CopyFiles(const std::string& i_sSource, const std::string& i_sDestination, const com::Dir& i_oTarget);
  void DeleteFolder(const std::string& i_sPath);
  // The same for a folder already located: the removals that follow the transaction's outcome need no
  // component then.
  void DeleteFolder(const TreePath& i_oWhere);
  // The folder of a new attachment, made here (with the levels above it): one that is already there and holds
  // another attachment's file is refused with 58, nothing in it touched; stray copies of an interrupted call
  // in it are removed. The folder is listed as pending (NotePending) and its removal armed for an abort, with
  // that of the levels above it that the call made.
  // folder is its physical path when the caller has it already (GetAttachmentDir with the installation).
  com::Dir NewAttachmentFolder(const char* source, int32_t type, int32_t header, int32_t line, int32_t id,
                               const std::string& folder = {});
  // Refuses with 52 a folder that a deletion would reach through a link, before any row is deleted.
  void CheckFolderReachable(const std::string& i_sPath);
  void CopyFileToCentralStorage(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                const std::string& i_sFileName, int32_t i_lLineid);
  void DeleteFileFromCentralStorage(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                    const std::string& i_sFileName, int32_t i_lLineid);
  void CopyFileUsingFileSystem(const std::string& i_sSourceFolder, const std::string& i_sDestinationFolder,
                               const std::string& i_sFileName);
  void CopyFileUsingFTP(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder,
                        const std::string& i_sFileName);
  void DeleteFileUsingFileSystem(const std::string& i_sNetworkFolder);
  void DeleteFileUsingFileSystem(const TreePath& i_oNetworkFolder);
  void DeleteFileUsingFTP(const std::string& i_sRelativeFolder, const std::string& i_sFileName);

  // File effects that follow the outcome of the transaction the call runs in (the caller's, or the call's
  // own): an AfterCommit effect (a deletion) happens once it commits, an OnAbort one (the undoing of a file
  // written) once it aborts, each on an attachment object of its own; a failure then is logged under source,
  // never raised. Outside any transaction an AfterCommit effect happens at once and an OnAbort one never.
  void AfterCommit(const char* source, std::function<void(Attachment&)> effect);
  void OnAbort(const char* source, std::function<void(Attachment&)> undo);
};

}  // namespace ZeqoGeneralMTS
