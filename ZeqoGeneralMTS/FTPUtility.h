#pragma once
// The module FTPUtility: one FTP connection per thread, made for one file operation and closed after it.
// Parameters FTP_SERVER_ADDRESS, FTP_PORT, FTP_USERID, FTP_PASSWORD and FTP_TRANSFERTYPE are read at each
// InitializeConnection. Remote paths are the relative folder taken from the server's root.
#include <string>

namespace ZeqoGeneralMTS::FTPUtility {

void InitializeConnection();
// Creates the local folder when missing, then fetches the file over any local file of that name.
void GetFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName);
// Makes the folder's missing levels (one change of directory when the folder exists), then stores the file.
void PutFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void DeleteFile(const std::string& i_sRelativeFolder, const std::string& i_sFileName);
void DeleteDir(const std::string& i_sRelativeFolder);
void TerminateConnection();

}  // namespace ZeqoGeneralMTS::FTPUtility
