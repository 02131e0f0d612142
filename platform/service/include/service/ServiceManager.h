#pragma once
// The service control manager on systemd: a service is a unit file in the unit folder, started and stopped
// through systemctl. The folder is the system's ("/etc/systemd/system") unless $ZEQO_SERVICE_UNIT_DIR names
// another; systemctl is called when systemd runs, or when $ZEQO_SERVICE_SYSTEMCTL names the program to call.
#include <string>
#include <utility>
#include <vector>

namespace service {

struct ServiceDefinition {
  std::string serviceName;  // becomes the unit name (see UnitName)
  std::string displayName;  // the unit's description
  std::string binaryPathName;  // the program's full path, started without arguments
  std::string user;  // the dedicated account the service runs as
  // Variables the service needs to find its installation, written into the unit as they are now.
  std::vector<std::pair<std::string, std::string>> environment;
  // The folders the service writes (the installation's): the rest of the file system is read-only to it.
  std::vector<std::string> writablePaths;
  // Units the service needs started before it (a local database server's), besides the network.
  std::vector<std::string> dependencies;
};

// The unit name of a service: characters a unit name cannot hold become "-", then ".service".
std::string UnitName(const std::string& serviceName);
// The unit file's text: started after the network (and the dependencies), restarted when it fails, with no
// new privileges, a private /tmp, a read-only system apart from the writable paths, and the sandbox of
// docs/alerter.md ("Hardening"). False (and no text)
// when a value holds a control character, the user is no valid account name or a dependency no unit name.
bool UnitText(const ServiceDefinition& definition, std::string& text);

class ServiceManager {
 public:
  // Opens the unit folder, for changes when fullAccess; false when it is missing or may not be changed.
  bool Open(bool fullAccess);
  // Why Open failed, for the operator ("the unit folder ... may not be written by this account: ...").
  const std::string& OpenFailure() const { return failure_; }
  const std::string& UnitFolder() const { return folder_; }
  std::string UnitPath(const std::string& serviceName) const;

  // Installed when its unit file exists.
  bool IsInstalled(const std::string& serviceName) const;
  // Opens the service for stopping and deleting: its unit file exists and the folder may be changed.
  bool OpenService(const std::string& serviceName) const;
  // Writes the unit file (replacing none: false when one exists) and reloads systemd.
  bool CreateService(const ServiceDefinition& definition);
  // Asks systemd to stop the service and waits until it has stopped; true when nothing had to be stopped.
  bool StopService(const std::string& serviceName);
  // Removes the unit file and reloads systemd.
  bool DeleteService(const std::string& serviceName);

 private:
  // Runs systemctl with the arguments; true when it succeeded or is not to be called.
  bool Systemctl(const std::vector<std::string>& args) const;
  std::string folder_;
  std::string failure_;
  bool fullAccess_ = false;
};

}  // namespace service
