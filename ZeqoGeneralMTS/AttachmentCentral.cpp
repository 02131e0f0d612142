// Central storage of "ZeqoGeneralMTS.Attachment": the mirror of the storage tree on a mounted folder
// (CENTRALFILESTORAGE 2, root FILESTORAGEPATH) or an FTP server (3). Other values leave it alone. The setting
// is read when the copy or deletion is asked for; a copy is taken away again when the transaction aborts,
// a deletion waits for its commit.
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "AttachmentImpl.h"
#include "FTPUtility.h"
#include "com/Error.h"

namespace ZeqoGeneralMTS {

using com::Variant;

namespace {

// A regular file at path, reached without following a link.
bool FileExists(const std::string& path) {
  const TreePath where = Locate(path);
  const com::Dir parent = OpenParent(where, false);
  struct stat st {};
  return parent && !where.parts.empty() &&
         ::fstatat(parent.Fd(), where.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void Attachment::CopyFileToCentralStorage(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                          const std::string& i_sFileName, int32_t i_lLineid) {
  Lib::Query::Run(kClass, "CopyFileToCentralStorage", [&](Lib::Query&) {
    const int32_t nMode = CentralFileStorage();
    if (nMode != ECentralFileStorage::NetworkFileSystem && nMode != ECentralFileStorage::FileTransferProtocol) return;
    const std::string sLocal = GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, true, Variant(i_lLineid));
    static const char* const kSource = "ZeqoGeneralMTS.Attachment.CopyFileToCentralStorage";
    if (nMode == ECentralFileStorage::NetworkFileSystem) {
      const std::string sRelative =
          GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, false, Variant(i_lLineid));
      const std::string sCentral = FileStoragePath() + ToPhysical(sRelative);
      // Armed first, so that a copy that fails half way is taken away too.
      OnAbort(kSource, [where = Locate(sCentral)](Attachment&) { RemoveFolder(where); });
      NotePending(i_nObjectType, i_lHeaderid, i_lLineid, i_lAttachmentID, sCentral);
      CopyFileUsingFileSystem(sLocal, sCentral, i_sFileName);
    } else if (nMode == ECentralFileStorage::FileTransferProtocol) {
      // A local file that is missing has nothing to mirror, as the network copy skips it too.
      if (!FileExists(sLocal + i_sFileName)) return;
      const std::string sRelative =
          GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, false, Variant(i_lLineid));
      // The copies of the call are taken back on one connection; a copy whose login the server refused left
      // nothing there, and its clean-up would only log in again.
      auto reached = std::make_shared<bool>(true);
      OnAbort(kSource, [sRelative, i_sFileName, removals = FTPUtility::RemovalsOfCall(), reached](Attachment&) {
        if (*reached) removals->Remove(sRelative, i_sFileName);
      });
      NotePending(i_nObjectType, i_lHeaderid, i_lLineid, i_lAttachmentID, kFtpEntry + sRelative + i_sFileName);
      try {
        CopyFileUsingFTP(sLocal, sRelative, i_sFileName);
      } catch (...) {
        *reached = !FTPUtility::LoginRefused();
        throw;
      }
    }
  });
}

void Attachment::DeleteFileFromCentralStorage(int32_t i_nObjectType, int32_t i_lHeaderid, int32_t i_lAttachmentID,
                                              const std::string& i_sFileName, int32_t i_lLineid) {
  Lib::Query::Run(kClass, "DeleteFileFromCentralStorage", [&](Lib::Query&) {
    const int32_t nMode = CentralFileStorage();
    if (nMode != ECentralFileStorage::NetworkFileSystem && nMode != ECentralFileStorage::FileTransferProtocol) return;
    const std::string sRelative =
        GetAttachmentDir(i_nObjectType, i_lHeaderid, i_lAttachmentID, false, Variant(i_lLineid));
    static const char* const kSource = "ZeqoGeneralMTS.Attachment.DeleteFileFromCentralStorage";
    if (nMode == ECentralFileStorage::NetworkFileSystem) {
      const std::string sCentral = FileStoragePath() + ToPhysical(sRelative);
      AfterCommit(kSource, [where = Locate(sCentral)](Attachment& a) { a.DeleteFileUsingFileSystem(where); });
      NotePending(i_nObjectType, i_lHeaderid, i_lLineid, i_lAttachmentID, sCentral);
    } else {
      // The removals of the call share one connection, and one attempt to make it.
      AfterCommit(kSource, [sRelative, i_sFileName, removals = FTPUtility::RemovalsOfCall()](Attachment&) {
        removals->Remove(sRelative, i_sFileName);
      });
      NotePending(i_nObjectType, i_lHeaderid, i_lLineid, i_lAttachmentID, kFtpEntry + sRelative + i_sFileName);
    }
  });
}

void Attachment::CopyFileUsingFileSystem(const std::string& i_sSourceFolder, const std::string& i_sDestinationFolder,
                                         const std::string& i_sFileName) {
  Lib::Query::Run(kClass, "CopyFileUsingFileSystem", [&](Lib::Query&) {
    if (!CheckIfFolderExists(i_sDestinationFolder)) CreateFolder(i_sDestinationFolder);
    CopyFiles(i_sSourceFolder + i_sFileName, i_sDestinationFolder + i_sFileName);
  });
}

void Attachment::CopyFileUsingFTP(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder,
                                  const std::string& i_sFileName) {
  Lib::Query::Run(kClass, "CopyFileUsingFTP", [&](Lib::Query&) {
    // The file is read through the local folder opened here, never through a link on its way.
    const TreePath where = Locate(WithSeparator(i_sLocalFolder) + i_sFileName);
    const com::Dir folder = OpenParent(where, false);
    if (!folder) RaiseErrno(ENOENT, i_sLocalFolder);
    FTPUtility::InitializeConnection();
    FTPUtility::PutFile(folder.Through(""), i_sRelativeFolder, i_sFileName);
    FTPUtility::TerminateConnection();
  });
}

void Attachment::DeleteFileUsingFileSystem(const std::string& i_sNetworkFolder) {
  Lib::Query::Run(kClass, "DeleteFileUsingFileSystem",
                  [&](Lib::Query&) { DeleteFileUsingFileSystem(Locate(i_sNetworkFolder)); });
}

void Attachment::DeleteFileUsingFileSystem(const TreePath& i_oNetworkFolder) {
  Lib::Query::Run(kClass, "DeleteFileUsingFileSystem", [&](Lib::Query&) {
    DeleteFolder(i_oNetworkFolder);  // a missing folder is left as it is
  });
}

void Attachment::DeleteFileUsingFTP(const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kClass, "DeleteFileUsingFTP", [&](Lib::Query&) {
    FTPUtility::InitializeConnection();
    FTPUtility::DeleteFile(i_sRelativeFolder, i_sFileName);
    FTPUtility::DeleteDir(i_sRelativeFolder);
    FTPUtility::TerminateConnection();
  });
}

}  // namespace ZeqoGeneralMTS
