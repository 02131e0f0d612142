// Registration and removal: the registry keys of the registration script, the values that select service
// mode, and the service's unit.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

// What the service needs to find the installation it was registered from, as absolute paths.
service::ServiceDefinition Definition() {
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
  return d;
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
  if (int32_t rc = UpdateRegistry(true)) return rc;
  service::RegKey appIds, key;
  if (int32_t rc = appIds.Open("AppID", service::RegAccess::Write); rc != service::ERROR_SUCCESS)
    return RegistryFailure("the registry key \"AppID\" cannot be opened", rc);
  if (int32_t rc = key.Open(appIds, kAppId, service::RegAccess::Write); rc != service::ERROR_SUCCESS)
    return RegistryFailure(std::string("the application key \"AppID\\") + kAppId + "\" cannot be opened", rc);
  if (int32_t rc = key.DeleteValue("LocalService"); rc != service::ERROR_SUCCESS && rc != service::ERROR_FILE_NOT_FOUND)
    return RegistryFailure("the value \"LocalService\" cannot be removed", rc);
  if (asService) {
    int32_t rc = key.SetStringValue("LocalService", kProgramName);
    if (rc == service::ERROR_SUCCESS) rc = key.SetStringValue("ServiceParameters", "-Service");
    if (rc != service::ERROR_SUCCESS) return RegistryFailure("the service values cannot be written", rc);
    if (!InstallService()) return service::ERROR_ACCESS_DENIED;
  }
  // The program's type library declares no types: there is nothing to register for it.
  return 0;
}

bool IsServiceInstalled() {
  service::ServiceManager scm;
  return scm.Open(false) && scm.IsInstalled(Module().serviceName);
}

bool InstallService() {
  if (IsServiceInstalled()) return true;
  service::ServiceManager scm;
  if (!scm.Open(true)) {
    MessageBox("Couldn't open service manager");
    return false;
  }
  if (!scm.CreateService(Definition())) {
    MessageBox("Couldn't create service");
    return false;
  }
  return true;
}

bool UninstallService() {
  if (!IsServiceInstalled()) return true;
  service::ServiceManager scm;
  if (!scm.Open(true)) {
    MessageBox("Couldn't open service manager");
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
