// The module FTPUtility on the platform's FTP session calls. The password goes to the connection only: no
// error text or log entry names it. Each error carries, after its own text, the reason the FTP layer gives (the
// client library's words and the server's last reply).
#include "FTPUtility.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
  int shared = 0;  // ConnectionOfCall scopes alive on the thread
  // Directories entered or made on this connection: a parent known to be there is not entered again.
  std::set<std::string> known;
  // Directories this connection made itself: nothing can be in them that it did not put there.
  std::set<std::string> made;
  std::weak_ptr<Removals> removals;  // the clean-up of the ConnectionOfCall's copies, once one asked for it
};
thread_local State t_state;

void Forget(State& s) {
  s.known.clear();
  s.made.clear();
}

void EndConnection(State& s) {
  if (s.hConnect) ftp::InternetCloseHandle(s.hConnect);
  if (s.hInternet) ftp::InternetCloseHandle(s.hInternet);
  Forget(s);
}

// Closes the connection whatever scope is alive: the end of a shared connection, and every failure path.
void EndConnection() { EndConnection(t_state); }

// A step's text followed by the FTP layer's reason for its failure; the text stays as it is, first.
std::string WithReason(std::string text, std::string why) {
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();  // the handler ends it with "."
  return why.empty() ? text : text + ". Reason: " + why;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

// "/" + folder unless it begins with one.
std::string Absolute(const std::string& path) { return (!path.empty() && path[0] == '/') ? path : "/" + path; }

constexpr const char* kModule = "ZeqoGeneralMTS.FTPUtility";

// The levels of a relative folder from the server's root: "/Quor", "/Quor/FILESTORAGE", ..., the folder last.
std::vector<std::string> Levels(const std::string& relative) {
  const size_t from = (!relative.empty() && relative[0] == '/') ? 1 : 0;
  std::vector<std::string> levels;
  std::string path;
  for (size_t start = from; start < relative.size();) {
    size_t cut = relative.find('/', start);
    if (cut == std::string::npos) cut = relative.size();
    path += "/" + relative.substr(start, cut - start);
    levels.push_back(path);
    start = cut + 1;
  }
  return levels;
}

[[noreturn]] void RaiseDirectory(const std::string& level, const std::string& why) {
  Lib::RaiseProductError(EProductError::FtpUploadFailed,
                         WithReason("The directory '" + level + "' could not be created on the file server", why));
}

// Makes a level that could not be entered. Another caller may have made it since: only a second failure counts,
// and the reason is the creation's.
void MakeLevel(const std::string& level) {
  if (ftp::FtpCreateDirectory(t_state.hConnect, level)) {
    t_state.made.insert(level);
  } else {
    const std::string why = ftp::LastError();
    if (ftp::FtpConnectionLost(t_state.hConnect) || !ftp::FtpSetCurrentDirectory(t_state.hConnect, level))
      RaiseDirectory(level, why);
  }
  t_state.known.insert(level);
}

// A change of directory; a connection lost on the way fails the folder at once rather than walking on.
bool Enter(const std::string& level, const std::string& folder) {
  if (ftp::FtpSetCurrentDirectory(t_state.hConnect, level)) return true;
  if (ftp::FtpConnectionLost(t_state.hConnect)) RaiseDirectory(folder, ftp::LastError());
  return false;
}

// The folder ready for a file, with as few commands as it needs: only its making when this connection made its
// parent for an earlier file (no one else knew the parent, so the folder cannot be there yet); one change of
// directory when it exists; when only the folder itself is missing, a change to its parent (unless this
// connection entered the parent already) and its making; else a walk down from the root that makes just the
// levels that cannot be entered.
void EnsureFolder(const std::vector<std::string>& levels) {
  if (levels.empty()) return;
  const std::string& folder = levels.back();
  const std::string* parent = levels.size() > 1 ? &levels[levels.size() - 2] : nullptr;
  if (parent && t_state.made.count(*parent)) return MakeLevel(folder);
  if (Enter(folder, folder)) {
    t_state.known.insert(folder);
    return;
  }
  if (!parent || t_state.known.count(*parent) || Enter(*parent, folder)) {
    if (parent) t_state.known.insert(*parent);
    return MakeLevel(folder);
  }
  for (const std::string& level : levels) {
    if (Enter(level, folder)) t_state.known.insert(level);
    else MakeLevel(level);
  }
}

// Seconds a connection, a reply or a transfer that moves nothing may take: FTP_TIMEOUT when it is a number of
// seconds from 1 to a day, else the default.
uint32_t Timeout() {
  const com::Variant v(Parameter("FTP_TIMEOUT"));
  if (v.LooksNumeric()) {
    const double d = v.ToDouble();
    if (d >= 1 && d <= 86400) return static_cast<uint32_t>(d);
  }
  return ftp::kDefaultTimeout;
}

// InitializeConnection's login into s, raised without the handler.
void Connect(State& s) {
  Forget(s);
  const std::string sServer = Parameter("FTP_SERVER_ADDRESS");
  const std::string sUser = Parameter("FTP_USERID");
  const std::string sPassword = Parameter("FTP_PASSWORD");
  const com::Variant vPort(Parameter("FTP_PORT"));
  int32_t lPort = ftp::INTERNET_DEFAULT_FTP_PORT;
  if (vPort.LooksNumeric()) {
    const double d = vPort.ToDouble();
    if (d >= 1 && d <= 65535) lPort = vPort.ToLong();
  }
  s.transferType = ftp::FTP_TRANSFER_TYPE_BINARY;
  const com::Variant vType(Parameter("FTP_TRANSFERTYPE"));
  if (vType.LooksNumeric() && vType.ToDouble() == 1) s.transferType = ftp::FTP_TRANSFER_TYPE_ASCII;

  s.hInternet = ftp::InternetOpen(Lib::GetApplicationIdentifier(), ftp::INTERNET_OPEN_TYPE_DIRECT);
  if (!s.hInternet)
    Lib::RaiseProductError(EProductError::InternetSessionFailed,
                           WithReason(Lib::ProductErrorMessage(EProductError::InternetSessionFailed), ftp::LastError()));
  ftp::InternetSetTimeout(s.hInternet, Timeout());
  s.hConnect = ftp::InternetConnect(s.hInternet, sServer, static_cast<uint16_t>(lPort), sUser, sPassword);
  if (!s.hConnect)
    Lib::RaiseProductError(EProductError::FtpConnectionFailed,
                           WithReason(std::string("FTP Connection failed. ") + Lib::kLineBreak + "Server : " + sServer +
                                          Lib::kLineBreak + "Port : " + std::to_string(lPort) + Lib::kLineBreak +
                                          "User Id : " + sUser,
                                      ftp::LastError()));
}

void Unlink(State& s, const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  ftp::FtpDeleteFile(s.hConnect, Absolute(Joined(i_sRelativeFolder, i_sFileName)));  // outcome not examined
}

void RemoveRemoteFolder(State& s, const std::string& i_sRelativeFolder) {
  std::string sDir = Absolute(i_sRelativeFolder);
  if (sDir.size() > 1 && sDir.back() == '/') sDir.pop_back();
  ftp::FtpRemoveDirectory(s.hConnect, sDir);  // outcome not examined
  // Whether it went or not, the connection no longer vouches for it.
  s.known.erase(sDir);
  s.made.erase(sDir);
}

}  // namespace

struct Removals::Impl {
  State state;
  std::optional<com::Error> failed;
};

Removals::Removals() : impl_(std::make_unique<Impl>()) {}

Removals::~Removals() { EndConnection(impl_->state); }

void Removals::Remove(const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  State& s = impl_->state;
  if (impl_->failed) throw *impl_->failed;
  try {
    if (!s.hConnect) Connect(s);
  } catch (const com::Error& e) {
    impl_->failed = e;
    EndConnection(s);
    throw;
  }
  Unlink(s, i_sRelativeFolder, i_sFileName);
  RemoveRemoteFolder(s, i_sRelativeFolder);
}

std::shared_ptr<Removals> RemovalsOfCall() {
  if (auto r = t_state.removals.lock()) return r;
  auto r = std::make_shared<Removals>();
  if (t_state.shared) t_state.removals = r;
  return r;
}

ConnectionOfCall::ConnectionOfCall() { ++t_state.shared; }

ConnectionOfCall::~ConnectionOfCall() {
  if (--t_state.shared == 0) {
    EndConnection();
    t_state.removals.reset();
  }
}

void InitializeConnection() {
  if (t_state.shared && t_state.hConnect) return;  // the call's connection, logged in already
  Lib::Query::Run(kModule, "InitializeConnection", [&](Lib::Query& q) {
    q.OnFailure([] { EndConnection(); });
    Connect(t_state);
  });
}

bool LoginRefused() { return ftp::InternetLoginRefused(); }

void GetFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kModule, "GetFile", [&](Lib::Query& q) {
    q.OnFailure([] { EndConnection(); });
    const std::string sLocal = Joined(i_sLocalFolder, i_sFileName);
    const std::string sRemote = Absolute(Joined(i_sRelativeFolder, i_sFileName));
    auto oFs = Lib::GetComponent("ZeqoUtility.FileSystem");
    if (!com::CallMethod(oFs, "CheckIfFolderExists", {com::Variant(i_sLocalFolder)}).ToBool())
      com::CallMethod(oFs, "CreateFolder", {com::Variant(i_sLocalFolder)});
    oFs.reset();
    if (!ftp::FtpGetFile(t_state.hConnect, sRemote, sLocal, false, t_state.transferType))
      Lib::RaiseProductError(EProductError::FtpFileNotRetrieved,
                             WithReason("File '" + sRemote + "' could not be retrieved", ftp::LastError()));
  });
}

void PutFile(const std::string& i_sLocalFolder, const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kModule, "PutFile", [&](Lib::Query& q) {
    q.OnFailure([] { EndConnection(); });
    EnsureFolder(Levels(i_sRelativeFolder));
    const std::string sAbsolute = Absolute(i_sRelativeFolder);
    if (!ftp::FtpPutFile(t_state.hConnect, i_sLocalFolder + i_sFileName, Joined(sAbsolute, i_sFileName),
                         t_state.transferType))
      Lib::RaiseProductError(EProductError::FtpUploadFailed,
                             WithReason("The file '" + i_sFileName + "' could not be uploaded on to the file server",
                                        ftp::LastError()));
  });
}

void DeleteFile(const std::string& i_sRelativeFolder, const std::string& i_sFileName) {
  Lib::Query::Run(kModule, "DeleteFile", [&](Lib::Query& q) {
    q.SetInfo(com::Variant("FTP File:" + i_sRelativeFolder + i_sFileName));
    q.OnFailure([] { EndConnection(); });
    Unlink(t_state, i_sRelativeFolder, i_sFileName);
  });
}

void DeleteDir(const std::string& i_sRelativeFolder) {
  Lib::Query::Run(kModule, "DeleteDir", [&](Lib::Query& q) {
    q.SetInfo(com::Variant("FTP Path:" + i_sRelativeFolder));
    q.OnFailure([] { EndConnection(); });
    RemoveRemoteFolder(t_state, i_sRelativeFolder);
  });
}

void TerminateConnection() {
  if (!t_state.shared) EndConnection();  // a shared connection serves the call's next file
}

}  // namespace ZeqoGeneralMTS::FTPUtility
