// Registration and removal: the registry keys of the registration script, the values that select service
// mode, and the service's unit.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "AlerterModule.h"
#include "com/Registry.h"
#include "service/RegKey.h"
#include "service/ServiceManager.h"

namespace alerter {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExeKey = "HalvexNTServiceAlerter.EXE";
constexpr const char* kDefaultUser = "halvexalerter";

int32_t RegistryFailure(const std::string& what, int32_t rc) {
  return ReportFailure(what, rc, service::RegistryErrorText(rc));
}

// The registration script: "AppID\{id}" = "HalvexNTServiceAlerter" and "AppID\HalvexNTServiceAlerter.EXE" with
// "AppID" = "{id}". Removal takes both keys away and leaves "AppID".
int32_t UpdateRegistry(bool doRegister) {
  service::RegKey key;
  if (doRegister) {
    const std::string appKey = std::string("AppID\\") + kAppId;
    const std::string exeKey = std::string("AppID\\") + kExeKey;
    int32_t rc = key.Create(appKey);
    if (rc == service::ERROR_SUCCESS) rc = key.SetStringValue("", kProgramName);
    if (rc == service::ERROR_SUCCESS) rc = key.Create(exeKey);
    if (rc == service::ERROR_SUCCESS) rc = key.SetStringValue("AppID", kAppId);
    return rc == service::ERROR_SUCCESS ? 0 : RegistryFailure("the registration keys cannot be written", rc);
  }
  int32_t rc = key.Open("AppID", service::RegAccess::Write);
  if (rc == service::ERROR_FILE_NOT_FOUND) return 0;
  for (const char* name : {kAppId, kExeKey}) {
    if (rc == service::ERROR_SUCCESS) rc = key.RecurseDeleteKey(name);
    if (rc == service::ERROR_FILE_NOT_FOUND) rc = service::ERROR_SUCCESS;
  }
  return rc == service::ERROR_SUCCESS ? 0 : RegistryFailure("the registration keys cannot be removed", rc);
}

std::string ProgramPath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = fs::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A PostgreSQL connection string whose server is on this machine (no host, a socket folder, or loopback).
bool LocalPostgreSql(const std::string& connection) {
  std::string provider, host;
  size_t at = 0;
  while (at <= connection.size()) {
    size_t end = connection.find(';', at);
    if (end == std::string::npos) end = connection.size();
    std::string part = connection.substr(at, end - at);
    auto eq = part.find('=');
    if (eq != std::string::npos) {
      std::string key = Lower(part.substr(0, eq));
      key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
      if (key == "provider") provider = Lower(part.substr(eq + 1));
      if (key == "host" || key == "server" || key == "datasource") host = Lower(part.substr(eq + 1));
    }
    at = end + 1;
  }
  if (provider.find("postgres") == std::string::npos) return false;
  return host.empty() || host[0] == '/' || host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// What the installation's configuration file names that the service writes (installation, log, pickup and
// central storage folders), and whether its databases are on a PostgreSQL server of this machine.
void ReadInstallation(const std::string& configPath, std::vector<std::string>& folders, bool& localPostgreSql) {
  std::ifstream in(configPath);
  auto config = nlohmann::json::parse(in, nullptr, false);
  if (!config.is_object()) return;
  const fs::path base = fs::path(configPath).parent_path();
  auto text = [](const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto folderOf = [&](const fs::path& from, const std::string& path) { return (from / path).lexically_normal(); };
  const fs::path install = folderOf(base, text(config, "installDirectory"));
  if (!text(config, "installDirectory").empty()) folders.push_back(install.string());
  if (std::string log = text(config, "logFile"); !log.empty()) folders.push_back(folderOf(base, log).parent_path().string());
  if (auto s = config.find("sections"); s != config.end() && s->is_object())
    for (auto& [name, section] : s->items())
      if (Lower(name) == "mail" && section.is_object())
        for (auto& [key, value] : section.items())
          if (Lower(key) == "pickupdirectory" && value.is_string())
            folders.push_back(folderOf(install, value.get<std::string>()).string());
  if (auto apps = config.find("applications"); apps != config.end() && apps->is_object())
    for (auto& [app, a] : apps->items()) {
      if (!a.is_object()) continue;
      if (auto c = a.find("connectionStrings"); c != a.end() && c->is_object())
        for (auto& [entry, value] : c->items())
          if (value.is_string() && LocalPostgreSql(value.get<std::string>())) localPostgreSql = true;
      if (auto secs = a.find("sections"); secs != a.end() && secs->is_object())
        for (auto& [name, section] : secs->items())
          if (Lower(name) == "tendaraparameters" && section.is_object())
            for (auto& [key, value] : section.items())
              if (Lower(key) == "filestoragepath" && value.is_string() && !value.get<std::string>().empty())
                folders.push_back(folderOf(base, value.get<std::string>()).string());
    }
}

// The folders, each once, none below another one of them.
std::vector<std::string> Outermost(std::vector<std::string> folders) {
  std::vector<std::string> kept;
  std::sort(folders.begin(), folders.end());
  for (auto& f : folders) {
    if (f.empty()) continue;
    bool inside = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
      return f == k || (f.rfind(k, 0) == 0 && (k.back() == '/' || f[k.size()] == '/'));
    });
    if (!inside) kept.push_back(f);
  }
  return kept;
}

// What the service needs to find the installation it was registered from, as absolute paths.
// folders gets every folder the service writes, also those inside another.
service::ServiceDefinition Definition(std::vector<std::string>& folders) {
  service::ServiceDefinition d;
  d.serviceName = d.displayName = Module().serviceName;
  d.binaryPathName = ProgramPath();
  const char* user = std::getenv("ZEQO_ALERTER_USER");
  d.user = user && *user ? user : kDefaultUser;
  if (const char* config = std::getenv("ZEQO_CONFIG"); config && *config)
    d.environment.emplace_back("ZEQO_CONFIG", Absolute(config));
  d.environment.emplace_back("ZEQO_REGISTRY", Absolute(com::RegistryPath()));
  d.environment.emplace_back("ZEQO_SERVICE_REGISTRY", Absolute(service::RegistryFilePath()));
  if (const char* ns = std::getenv("ZEQO_SERVICE_EVENT_NAMESPACE"); ns && *ns)
    d.environment.emplace_back("ZEQO_SERVICE_EVENT_NAMESPACE", ns);
  // The same rule as the framework's: ZEQO_CONFIG, else config.json beside the class registry.
  const char* config = std::getenv("ZEQO_CONFIG");
  const std::string configPath = config && *config ? Absolute(config)
                                                   : (fs::path(Absolute(com::RegistryPath())).parent_path() / "config.json").string();
  folders = {fs::path(configPath).parent_path().string(),
             fs::path(Absolute(com::RegistryPath())).parent_path().string(),
             fs::path(Absolute(service::RegistryFilePath())).parent_path().string()};
  bool localPostgreSql = false;
  ReadInstallation(configPath, folders, localPostgreSql);
  d.writablePaths = Outermost(folders);
  if (localPostgreSql) d.dependencies.push_back("postgresql.service");
  return d;
}

// Makes the folders the service writes that do not exist yet, owner-only and owned as the installation (the
// service registry's folder) is: under ProtectSystem=strict the service could not make them itself, and
// systemd refuses to start a unit whose ReadWritePaths= folder is missing. Answers false with the reason; made
// lists what was made, deepest last.
bool MakeFolders(const std::vector<std::string>& folders, std::vector<std::string>& made, std::string& reason) {
  struct stat owner {};
  const bool give =
      ::geteuid() == 0 && ::stat(fs::path(Absolute(service::RegistryFilePath())).parent_path().c_str(), &owner) == 0;
  for (const auto& folder : folders) {
    fs::path at;
    for (const auto& part : fs::path(folder)) {
      at /= part;
      if (::mkdir(at.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        reason = "the folder \"" + at.string() + "\" cannot be made: " + std::strerror(errno);
        return false;
      }
      made.push_back(at.string());
      if (give && ::chown(at.c_str(), owner.st_uid, owner.st_gid) != 0) {
        reason =
            "the folder \"" + at.string() + "\" cannot be given to the installation's owner: " + std::strerror(errno);
        return false;
      }
    }
  }
  return true;
}

// As root: the unit's account, when it exists, must own the installation (the service registry's folder),
// since the service reads it as that account and everything root writes into it keeps that folder's owner.
bool AccountOwnsInstallation(const std::string& user, std::string& reason) {
  const passwd* account = ::getpwnam(user.c_str());
  const std::string folder = fs::path(Absolute(service::RegistryFilePath())).parent_path().string();
  struct stat st {};
  if (::geteuid() != 0 || !account || ::stat(folder.c_str(), &st) != 0 || st.st_uid == account->pw_uid) return true;
  const std::string accountName = account->pw_name;  // getpwuid reuses the buffer
  const passwd* owner = ::getpwuid(st.st_uid);
  const std::string ownerName = owner ? owner->pw_name : std::to_string(st.st_uid);
  reason = "the installation \"" + folder + "\" belongs to \"" + ownerName + "\", not to the service's account \"" +
           accountName + "\": give it to the account (chown -R " + accountName + ": \"" + folder +
           "\") or register with ZEQO_ALERTER_USER=" + ownerName;
  return false;
}

void RemoveFolders(const std::vector<std::string>& made) {
  std::error_code ec;
  for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);
}

// The keys of the registration script and the values that select the mode.
int32_t WriteRegistration(bool asService) {
  if (int32_t rc = UpdateRegistry(true)) return rc;
  service::RegKey appIds, key;
  if (int32_t rc = appIds.Open("AppID", service::RegAccess::Write); rc != service::ERROR_SUCCESS)
    return RegistryFailure("the registry key \"AppID\" cannot be opened", rc);
  if (int32_t rc = key.Open(appIds, kAppId, service::RegAccess::Write); rc != service::ERROR_SUCCESS)
    return RegistryFailure(std::string("the application key \"AppID\\") + kAppId + "\" cannot be opened", rc);
  if (int32_t rc = key.DeleteValue("LocalService"); rc != service::ERROR_SUCCESS && rc != service::ERROR_FILE_NOT_FOUND)
    return RegistryFailure("the value \"LocalService\" cannot be removed", rc);
  if (!asService) return 0;
  int32_t rc = key.SetStringValue("LocalService", kProgramName);
  if (rc == service::ERROR_SUCCESS) rc = key.SetStringValue("ServiceParameters", "-Service");
  return rc == service::ERROR_SUCCESS ? 0 : RegistryFailure("the service values cannot be written", rc);
}

}  // namespace

int32_t UnregisterAlerter() {
  if (int32_t rc = StartComponentRuntime()) return rc;
  int32_t rc = UpdateRegistry(false);
  // The service goes also when the keys could not be removed.
  bool removed = UninstallService();
  return rc ? rc : removed ? 0 : service::ERROR_ACCESS_DENIED;
}

int32_t RegisterAlerter(bool asService) {
  if (int32_t rc = StartComponentRuntime()) return rc;
  // An installed service may point to another copy of the program.
  if (!UninstallService()) return service::ERROR_ACCESS_DENIED;
  // A registration that fails leaves the registry as it found it.
  const service::RegistrySnapshot before;
  int32_t rc = WriteRegistration(asService);
  if (rc == 0 && asService && !InstallService()) rc = service::ERROR_ACCESS_DENIED;
  if (rc != 0) before.Restore();
  // The program's type library declares no types: there is nothing to register for it.
  return rc;
}

bool IsServiceInstalled() {
  service::ServiceManager scm;
  return scm.Open(false) && scm.IsInstalled(Module().serviceName);
}

bool InstallService() {
  if (IsServiceInstalled()) return true;
  service::ServiceManager scm;
  if (!scm.Open(true)) {
    MessageBox("Couldn't open service manager", scm.OpenFailure());
    return false;
  }
  std::vector<std::string> folders, made;
  const service::ServiceDefinition d = Definition(folders);
  std::string reason;
  if (!AccountOwnsInstallation(d.user, reason) || !MakeFolders(folders, made, reason) || !scm.CreateService(d)) {
    RemoveFolders(made);
    MessageBox("Couldn't create service", reason);
    return false;
  }
  return true;
}

bool UninstallService() {
  if (!IsServiceInstalled()) return true;
  service::ServiceManager scm;
  if (!scm.Open(true)) {
    MessageBox("Couldn't open service manager", scm.OpenFailure());
    return false;
  }
  const std::string& name = Module().serviceName;
  if (!scm.OpenService(name)) {
    MessageBox("Couldn't open service");
    return false;
  }
  // Waits for the stop, so that the unit is never replaced under a service that is still running.
  scm.StopService(name);
  if (!scm.DeleteService(name)) {
    MessageBox("Service could not be deleted");
    return false;
  }
  return true;
}

}  // namespace alerter
