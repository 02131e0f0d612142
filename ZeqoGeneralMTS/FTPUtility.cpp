// The module FTPUtility on the platform's FTP session calls. The password goes to the connection only: no
// error text or log entry names it.
#include "FTPUtility.h"

#include <cstdint>

#include "AttachmentImpl.h"
#include "Lib/Lib_Enum.h"
#include "Lib/Lib_ErrorHandler.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "ftp/Ftp.h"

namespace ZeqoGeneralMTS::FTPUtility {

namespace {

struct State {
  ftp::HINTERNET_SESSION hInternet;
  ftp::HINTERNET_CONNECTION hConnect;
  uint32_t transferType = ftp::FTP_TRANSFER_TYPE_BINARY;
};
thread_local State t_state;

std::string Joined(const std::string& folder, const std::string& name) {
  return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

// "/" + folder unless it begins with one.
std::string Absolute(const std::string& path) { return (!path.empty() && path[0] == '/') ? path : "/" + path; }

constexpr const char* kModule = "ZeqoGeneralMTS.FTPUtility";

}  // namespace

void InitializeConnection() {
  Lib::Query::Run(kModule, "InitializeConnection", [&](Lib::Query& q) {
    q.OnFailure(TerminateConnection);
    const std::string sServer = Parameter("FTP_SERVER_ADDRESS");
    const std::string sUser = Parameter("FTP_USERID");
    const std::string sPassword = Parameter("FTP_PASSWORD");
    const com::Variant vPort(Parameter("FTP_PORT"));
    int32_t lPort = ftp::INTERNET_DEFAULT_FTP_PORT;
    if (vPort.LooksNumeric()) {
      const double d = vPort.ToDouble();
      if (d >= 1 && d <= 65535) lPort = vPort.ToLong();
    }
    t_state.transferType = ftp::FTP_TRANSFER_TYPE_BINARY;
    const com::Variant vType(Parameter("FTP_TRANSFERTYPE"));
    if (vType.LooksNumeric() && vType.ToDouble() == 1) t_state.transferType = ftp::FTP_TRANSFER_TYPE_ASCII;

    t_state.hInternet = ftp::InternetOpen(Lib::GetApplicationIdentifier(), ftp::INTERNET_OPEN_TYPE_DIRECT);
    if (!t_state.hInternet) Lib::RaiseProductError(EProductError::InternetSessionFailed);
    t_state.hConnect = ftp::InternetConnect(t_state.hInternet, sServer, static_cast<uint16_t>(lPort), sUser, sPassword);
    if (!t_state.hConnect)
      Lib::RaiseProductError(EProductError::FtpConnectionFailed,
                             std::string("FTP Connection failed. ") + Lib::kLineBreak + "Server : " + sServer +
                                 Lib::kLineBreak + "Port : " + std::to_string(lPort) + Lib::kLineBreak +
                                 "User Id : " + sUser);
  });
}

void GetFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kModule, "GetFile", [&](Lib::Query& q) {
    q.OnFailure(TerminateConnection);
    const std::string sLocal = Joined(i_sLocalFolder, i_sFileName);
    const std::string sRemote = Absolute(Joined(i_sRelativeFolder, i_sFileName));
    auto oFs = Lib::GetComponent("ZeqoUtility.FileSystem");
    if (!com::CallMethod(oFs, "CheckIfFolderExists", {com::Variant(i_sLocalFolder)}).ToBool())
      com::CallMethod(oFs, "CreateFolder", {com::Variant(i_sLocalFolder)});
    oFs.reset();
    if (!ftp::FtpGetFile(t_state.hConnect, sRemote, sLocal, false, t_state.transferType))
      Lib::RaiseProductError(EProductError::FtpFileNotRetrieved, "File '" + sRemote + "' could not be retrieved");
  });
}

void PutFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kModule, "PutFile", [&](Lib::Query& q) {
    q.OnFailure(TerminateConnection);
    std::string rest = i_sRelativeFolder;
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    const std::string sAbsolute = "/" + rest;
    std::string sPath;
    size_t start = 0;
    while (start < rest.size()) {
      size_t cut = rest.find('/', start);
      if (cut == std::string::npos) cut = rest.size();
      sPath += "/" + rest.substr(start, cut - start);
      start = cut + 1;
      if (ftp::FtpSetCurrentDirectory(t_state.hConnect, sPath)) continue;
      // Another caller may have made it since the change failed: only a second failure counts.
      if (!ftp::FtpCreateDirectory(t_state.hConnect, sPath) && !ftp::FtpSetCurrentDirectory(t_state.hConnect, sPath))
        Lib::RaiseProductError(EProductError::FtpUploadFailed,
                               "The directory '" + sPath + "' could not be created on the file server");
    }
    if (!ftp::FtpPutFile(t_state.hConnect, i_sLocalFolder + i_sFileName, Joined(sAbsolute, i_sFileName),
                         t_state.transferType))
      Lib::RaiseProductError(EProductError::FtpUploadFailed,
                             "The file '" + i_sFileName + "' could not be uploaded on to the file server");
  });
}

void DeleteFile(const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kModule, "DeleteFile", [&](Lib::Query& q) {
    q.SetInfo(com::Variant("FTP File:" + i_sRelativeFolder + i_sFileName));
    q.OnFailure(TerminateConnection);
    ftp::FtpDeleteFile(t_state.hConnect, Absolute(Joined(i_sRelativeFolder, i_sFileName)));  // outcome not examined
  });
}

void DeleteDir(const std::string& i_sRelativeFolder) {
  Lib::Query::Run(kModule, "DeleteDir", [&](Lib::Query& q) {
    q.SetInfo(com::Variant("FTP Path:" + i_sRelativeFolder));
    q.OnFailure(TerminateConnection);
    std::string sDir = Absolute(i_sRelativeFolder);
    if (sDir.size() > 1 && sDir.back() == '/') sDir.pop_back();
    ftp::FtpRemoveDirectory(t_state.hConnect, sDir);  // outcome not examined
  });
}

void TerminateConnection() {
  if (t_state.hConnect) ftp::InternetCloseHandle(t_state.hConnect);
  if (t_state.hInternet) ftp::InternetCloseHandle(t_state.hInternet);
}

}  // namespace ZeqoGeneralMTS::FTPUtility
