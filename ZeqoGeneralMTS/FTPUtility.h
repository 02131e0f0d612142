#pragma once
// The module FTPUtility: one FTP connection per thread, made for one file operation and closed after it, or,
// while a ConnectionOfCall lives, made once for all the files of the call. Parameters FTP_SERVER_ADDRESS,
// FTP_PORT, FTP_USERID, FTP_PASSWORD, FTP_TRANSFERTYPE and FTP_TIMEOUT (seconds any one wait may take) are read
// when a connection is made. Remote paths are the relative folder taken from the server's root.
#include <memory>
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

// The removals of one call's central copies after its transaction's outcome (what its copies left when it
// aborted, what its deletions removed when it committed): DELE of each file and RMD of its folder, all on one
// connection of their own, made at the first removal and closed with the object (when the outcome's last effect
// has run). A connection that cannot be made fails the later removals
// at once with the same error, so that the clean-up waits for a server once, not once per file. A failure is
// raised without the handler, so that the clean-up logs it once.
class Removals {
 public:
  Removals();
  ~Removals();
  Removals(const Removals&) = delete;
  Removals& operator=(const Removals&) = delete;
  void Remove(const std::string& i_sRelativeFolder, const std::string& i_sFileName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The call's Removals while a ConnectionOfCall lives (every copy of the call shares it), else a new one.
std::shared_ptr<Removals> RemovalsOfCall();

void InitializeConnection();
// Whether the thread's last InitializeConnection failed because the server refused the login.
bool LoginRefused();
// Creates the local folder when missing, then fetches the file over any local file of that name.
void GetFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName);
// Makes the folder's missing levels (one change of directory when the folder exists), then stores the file.
void PutFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void DeleteFile(const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void DeleteDir(const std::string& i_sRelativeFolder);
void TerminateConnection();

}  // namespace ZeqoGeneralMTS::FTPUtility
