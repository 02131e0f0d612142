#pragma once
// The module FTPUtility: one FTP connection per thread, made for one file operation and closed after it, or,
// while a ConnectionOfCall lives, made once for all the files of the call. Parameters FTP_SERVER_ADDRESS,
// FTP_PORT, FTP_USERID, FTP_PASSWORD and FTP_TRANSFERTYPE are read when a connection is made. Remote paths are
// the relative folder taken from the server's root.
#include <string>

namespace ZeqoGeneralMTS::FTPUtility {

// While one lives on the thread (around a call that stores many files), the first InitializeConnection logs
// in and the later ones reuse that connection; TerminateConnection leaves it open and the scope's end closes
// it. A failure of a procedure of the module still closes it at once, as without the scope, and the next
// InitializeConnection of the call connects anew.
class ConnectionOfCall {
 public:
  ConnectionOfCall();
  ~ConnectionOfCall();
  ConnectionOfCall(const ConnectionOfCall&) = delete;
  ConnectionOfCall& operator=(const ConnectionOfCall&) = delete;
};

void InitializeConnection();
// Creates the local folder when missing, then fetches the file over any local file of that name.
void GetFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName);
// Makes the folder's missing levels (one change of directory when the folder exists), then stores the file.
void PutFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void DeleteFile(const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void DeleteDir(const std::string& i_sRelativeFolder);
// DeleteFile and DeleteDir on a connection of their own, for the clean-ups after a transaction's outcome: a
// failure is raised without the handler, so that the clean-up logs it once.
void RemoveCopy(const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void TerminateConnection();

}  // namespace ZeqoGeneralMTS::FTPUtility
