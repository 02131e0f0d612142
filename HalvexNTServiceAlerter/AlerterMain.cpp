// Start of the program: the module record, the switch search and the start without a switch.
#include <cstdio>
#include <iostream>
#include <utility>

#include "AlerterModule.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "com/Text.h"
#include "service/RegKey.h"

namespace alerter {

AlerterServiceModule& Module() {
  static AlerterServiceModule module;
  return module;
}

void InitAlerterModule() {
  auto& m = Module();
  m.serviceName = kServiceName;
  m.currentState = service::ServiceState::Stopped;
  m.exitCode = m.checkPoint = m.waitHint = 0;
  m.loopThread = std::make_shared<service::MessageLoop>();
  m.serviceMode = true;
  m.timerId = 0;
  m.interval = 0;
  m.intervalRead = false;
}

size_t FindSwitch(std::string_view commandLine, size_t from) {
  size_t p = commandLine.find_first_of("-/", from);
  return p == std::string_view::npos ? p : p + 1;
}

Switch ParseCommandLine(std::string_view commandLine) {
  static const std::pair<const char*, Switch> kSwitches[] = {{"UnregServer", Switch::UnregServer},
                                                             {"u", Switch::UnregServer},
                                                             {"RegServer", Switch::RegServer},
                                                             {"Service", Switch::Service},
                                                             {"i", Switch::Service}};
  for (size_t p = FindSwitch(commandLine, 0); p != std::string_view::npos; p = FindSwitch(commandLine, p))
    for (const auto& [name, which] : kSwitches)
      if (com::SameTextIgnoringCase(commandLine.substr(p), name)) return which;
  return Switch::None;
}

int32_t ReportFailure(const std::string& what, int32_t code, const std::string& text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(code));
  std::cerr << kProgramName << ": " << what << ": error " << code << " (" << hex << "): " << text << std::endl;
  return code;
}

int32_t StartComponentRuntime() {
  try {
    com::ReadRegistry();
    return 0;
  } catch (...) {
    com::Error e = com::CurrentError();
    return ReportFailure("the component runtime cannot start", e.Number() ? e.Number() : com::err::InvalidCall,
                         e.Description());
  }
}

void MessageBox(const std::string& text, const std::string& reason) {
  std::cerr << Module().serviceName << ": " << text << std::endl;
  if (!reason.empty()) std::cerr << Module().serviceName << ": " << reason << std::endl;
}

namespace {

#ifndef ALERTER_VERSION
#define ALERTER_VERSION "0"
#endif

constexpr const char* kUsage =
    "usage: HalvexNTServiceAlerter [-Service | -i | -RegServer | -UnregServer | -u | --version]\n"
    "  (no switch)         start: the systemd service when registered with -Service and started by systemd,\n"
    "                      else in the foreground with its messages on standard output\n"
    "  -Service, -i        register as a systemd service (as root: writes the unit)\n"
    "  -RegServer          register as a plain program (removes an installed service)\n"
    "  -UnregServer, -u    stop and remove the service and the registration\n"
    "  --version           print the version\n"
    "A switch may begin with \"-\" or \"/\" and is compared ignoring case; nothing may follow it.\n";

}  // namespace

int AlerterMain(std::string_view commandLine) {
  InitAlerterModule();
  switch (ParseCommandLine(commandLine)) {
    case Switch::UnregServer: return UnregisterAlerter() == 0 ? 0 : 1;
    case Switch::RegServer: return RegisterAlerter(false) == 0 ? 0 : 1;
    case Switch::Service: return RegisterAlerter(true) == 0 ? 0 : 1;
    case Switch::None: break;
  }
  // Only an empty command line starts the program: a mistyped switch must not start a second alerter.
  if (com::SameTextIgnoringCase(commandLine, "--version")) {
    std::cout << kProgramName << " " << ALERTER_VERSION << std::endl;
    return 0;
  }
  if (!commandLine.empty()) {
    std::cerr << kUsage;
    return 1;
  }
  service::RegKey appIds, key;
  int32_t rc = appIds.Open("AppID");
  if (rc == service::ERROR_SUCCESS) rc = key.Open(appIds, kAppId);
  if (rc == service::ERROR_FILE_NOT_FOUND) {
    ReportFailure(std::string("the program is not registered (the service registry \"") + service::RegistryFilePath() +
                      "\" has no key \"AppID\\" + kAppId + "\")",
                  rc,
                  service::RegistryErrorText(rc) + "; register it with \"" + kProgramName +
                      " -RegServer\" (a program started from a shell) or \"" + kProgramName +
                      " -Service\" (a systemd service, as root)");
    return 1;
  }
  if (rc != service::ERROR_SUCCESS) {
    ReportFailure(std::string("the service registry \"") + service::RegistryFilePath() + "\" cannot be read", rc,
                  service::RegistryErrorText(rc));
    return 1;
  }
  std::string localService;
  Module().serviceMode = key.QueryStringValue("LocalService", localService, 260) == service::ERROR_SUCCESS;
  StartAlerter();
  return static_cast<int>(Module().exitCode);
}

}  // namespace alerter
