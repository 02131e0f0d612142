/*
 * Installs and removes a systemd service by writing its unit file, built from a ServiceDefinition,
 * into the unit folder and running systemctl. Open picks the folder and, when full access is
 * asked, checks that it can be written. CreateService and DeleteService need that access and
 * reload systemd after changing the folder. UnitText validates each field, escapes the values
 * systemd would expand and adds a fixed set of sandboxing settings. When systemd is not running,
 * Systemctl does nothing and reports success, so unit files can still be written.
 */
#include "service/ServiceManager.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace service {

namespace fs = std::filesystem;

namespace {

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// systemd expands "%" specifiers in every setting and "$" variables in command lines.
std::string Escaped(const std::string& s, bool commandLine) {
  std::string r;
  for (char c : s) {
    // Each % is doubled, and backslash and double quote get a backslash because values are written
    // inside double quotes. $ is doubled only for ExecStart, where systemd expands variables.
    if (c == '%') r += "%%";
    else if (c == '\\') r += "\\\\";
    else if (c == '"') r += "\\\"";
    else if (c == '$' && commandLine) r += "$$";
    else r += c;
  }
  return r;
}

bool ValidUser(const std::string& u) {
  if (u.empty() || u.size() > 32) return false;
  for (size_t i = 0; i < u.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    // The first character must be a lower-case letter or an underscore, and digits and hyphens may
    // follow, up to 32 characters. So root passes, while 1abc and Admin fail.
    bool ok = std::islower(c) || c == '_' || (i > 0 && (std::isdigit(c) || c == '-'));
    if (!ok) return false;
  }
  return true;
}

// ProtectHome=yes hides the home folders: an installation or program below one only gets them read-only.
bool BelowHome(const ServiceDefinition& d) {
  std::vector<std::string> paths = d.writablePaths;
  paths.push_back(d.binaryPathName);
  for (auto& [name, value] : d.environment) paths.push_back(value);
  for (const auto& p : paths)
    for (const char* home : {"/home", "/root", "/run/user"}) {
      const size_t n = std::strlen(home);
      // Only whole path components match: /home and /home/app count, but /homes/app does not.
      if (p.compare(0, n, home) == 0 && (p.size() == n || p[n] == '/')) return true;
    }
  return false;
}

bool ValidVariable(const std::string& n) {
  if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) return false;
  for (unsigned char c : n)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

std::string SystemctlProgram() {
  if (const char* s = std::getenv("ZEQO_SERVICE_SYSTEMCTL"); s && *s) return s;
  std::error_code ec;
  if (!fs::is_directory("/run/systemd/system", ec)) return {};  // systemd does not run
  for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"})
    if (::access(p, X_OK) == 0) return p;
  // An empty program makes Systemctl skip the call and report success.
  return {};
}

}  // namespace

std::string UnitName(const std::string& serviceName) {
  std::string r;
  // Every other byte becomes a hyphen, so My Service gives My-Service.service.
  for (unsigned char c : serviceName) r += (std::isalnum(c) || c == ':' || c == '_' || c == '.' || c == '-') ? c : '-';
  return r + ".service";
}

bool UnitText(const ServiceDefinition& d, std::string& text) {
  text.clear();
  if (HasControl(d.displayName) || HasControl(d.binaryPathName) || d.binaryPathName.empty() || !ValidUser(d.user))
    return false;
  for (auto& [name, value] : d.environment)
    if (!ValidVariable(name) || HasControl(value)) return false;
  for (auto& path : d.writablePaths)
    if (HasControl(path) || path.empty() || path[0] != '/') return false;
  for (auto& unit : d.dependencies)
    if (unit.empty() || UnitName(unit.substr(0, unit.rfind('.'))) != unit) return false;
  std::string t;
  t += "[Unit]\n";
  t += "Description=" + Escaped(d.displayName, false) + "\n";
  std::string units = "network-online.target";
  for (auto& unit : d.dependencies) units += " " + unit;
  t += "Wants=" + units + "\n";
  t += "After=" + units + "\n";
  t += "\n[Service]\n";
  t += "Type=notify\n";
  // The whole path is quoted, so a path with spaces stays one word of the command line.
  t += "ExecStart=\"" + Escaped(d.binaryPathName, true) + "\"\n";
  t += "User=" + d.user + "\n";
  // Names need no escaping, since ValidVariable allows only letters, digits and underscores.
  for (auto& [name, value] : d.environment) t += "Environment=\"" + name + "=" + Escaped(value, false) + "\"\n";
  t += "Restart=on-failure\n";
  t += "RestartSec=5s\n";
  t += "UMask=0077\n";
  t += "NoNewPrivileges=yes\n";
  t += "PrivateTmp=yes\n";
  t += "ProtectSystem=strict\n";
  for (auto& path : d.writablePaths) t += "ReadWritePaths=\"" + Escaped(path, false) + "\"\n";
  t += "ProtectKernelTunables=yes\n";
  t += "ProtectKernelModules=yes\n";
  t += "ProtectControlGroups=yes\n";
  t += "RestrictSUIDSGID=yes\n";
  t += "LockPersonality=yes\n";
  // What the service does not need (docs/alerter.md, "Hardening", has the reason of each, and of what stays
  // out): it runs as its own account, reaches its databases, relay and FTP server over TCP or a local socket,
  // logs through /dev/log and shares its event in /dev/shm (both kept by PrivateDevices).
  t += std::string("ProtectHome=") + (BelowHome(d) ? "read-only" : "yes") + "\n";
  t += "ProtectKernelLogs=yes\n";
  t += "ProtectClock=yes\n";
  t += "ProtectHostname=yes\n";
  t += "ProtectProc=invisible\n";
  t += "ProcSubset=pid\n";
  t += "PrivateDevices=yes\n";
  t += "PrivateMounts=yes\n";
  t += "RestrictNamespaces=yes\n";
  t += "RestrictRealtime=yes\n";
  t += "MemoryDenyWriteExecute=yes\n";
  t += "CapabilityBoundingSet=\n";
  t += "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  t += "SystemCallArchitectures=native\n";
  t += "SystemCallFilter=@system-service\n";
  t += "SystemCallFilter=~@privileged @resources\n";
  t += "SystemCallErrorNumber=EPERM\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  // text is only set once every check has passed; on failure it stays empty.
  text = std::move(t);
  return true;
}

bool ServiceManager::Open(bool fullAccess) {
  const char* dir = std::getenv("ZEQO_SERVICE_UNIT_DIR");
  folder_ = dir && *dir ? dir : "/etc/systemd/system";
  fullAccess_ = fullAccess;
  failure_.clear();
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) {
    failure_ = "the unit folder \"" + folder_ + "\" does not exist";
    return false;
  }
  if (!fullAccess || ::access(folder_.c_str(), W_OK) == 0) return true;
  // errno is saved before the message is built, since building it may change errno.
  const int error = errno;
  failure_ = "the unit folder \"" + folder_ + "\" may not be written";
  if (::geteuid() == 0) {
    failure_ += std::string(": ") + std::strerror(error);
  } else {
    failure_ +=
        " by this account: register the service as root, which writes the unit and leaves the "
        "installation's files with their owner";
  }
  return false;
}

std::string ServiceManager::UnitPath(const std::string& serviceName) const {
  return (fs::path(folder_) / UnitName(serviceName)).string();
}

bool ServiceManager::IsInstalled(const std::string& serviceName) const {
  std::error_code ec;
  return fs::is_regular_file(UnitPath(serviceName), ec);
}

bool ServiceManager::OpenService(const std::string& serviceName) const {
  // Opening an installed service still needs a writable unit folder.
  return IsInstalled(serviceName) && ::access(folder_.c_str(), W_OK) == 0;
}

bool ServiceManager::CreateService(const ServiceDefinition& definition) {
  if (!fullAccess_) return false;
  std::string text;
  if (!UnitText(definition, text)) return false;
  const std::string path = UnitPath(definition.serviceName);
  std::error_code ec;
  // A unit already at the path makes creation fail.
  if (fs::exists(path, ec)) return false;
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  // The unit is written under a temporary name and then renamed, so the unit's name only shows a
  // complete file. The file is readable by everyone and writable by its owner.
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  Systemctl({"daemon-reload"});  // the unit stands; systemd learns of it at its next reload at the latest
  return true;
}

bool ServiceManager::StopService(const std::string& serviceName) {
  // A unit that is not loaded or not running has nothing to stop; systemctl waits for the stop otherwise.
  Systemctl({"stop", UnitName(serviceName)});
  // This always returns true: a failing stop is not reported.
  return true;
}

bool ServiceManager::DeleteService(const std::string& serviceName) {
  if (!fullAccess_) return false;
  std::error_code ec;
  // fs::remove returns false for a missing unit, so deleting a service that is not installed
  // fails.
  if (!fs::remove(UnitPath(serviceName), ec) || ec) return false;
  Systemctl({"daemon-reload"});
  return true;
}

bool ServiceManager::Systemctl(const std::vector<std::string>& args) const {
  const std::string program = SystemctlProgram();
  if (program.empty()) return true;
  // --no-ask-password keeps systemctl from prompting for a password when it lacks rights.
  std::vector<std::string> all{program, "--no-ask-password"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into the strings of all, which outlive the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // Success means the program exited normally with status 0; a kill by a signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace service
