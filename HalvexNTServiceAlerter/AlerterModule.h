#pragma once
// The alerter's service module: one record per process and the procedures of the program.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "service/ControlDispatcher.h"
#include "service/EventLog.h"
#include "service/MessageLoop.h"
#include "service/NamedEvent.h"
#include "service/ServiceStatus.h"

namespace alerter {

constexpr const char* kProgramName = "HalvexNTServiceAlerter";
// The program's application identifier, the name of its key under "AppID".
constexpr const char* kAppId = "{6C1D2E4A-93B7-4F0C-A8E5-2D7B41C90F36}";
constexpr const char* kServiceName = "Vask Kelto Tendara 2.1 Alerter Service";
constexpr const char* kProcessor = "HalvexGeneral.NTService";
constexpr const char* kRunningEvent = "ObjectRunning";
constexpr uint32_t kRunningEventWaitMs = 2000;
constexpr const char* kStartText = "Orvane Tendara Alerter Service Started: Interval (in minutes) = ";

struct AlerterServiceModule {
  std::string serviceName;
  service::ServiceState currentState = service::ServiceState::Stopped;
  uint32_t exitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  // The loop exists from the start, so that a stop request that comes before the loop runs waits in its queue.
  std::shared_ptr<service::MessageLoop> loopThread;
  service::ControlDispatcher dispatcher;
  bool serviceMode = true;
  uintptr_t timerId = 0;
  int64_t interval = 0;  // milliseconds
  bool intervalRead = false;
  service::NamedEvent runningEvent;
  std::mutex mu;  // the status is reported from the service thread and the dispatcher's thread
};

AlerterServiceModule& Module();

enum class Switch { None, UnregServer, RegServer, Service };

// The position after the next "-" or "/" at or after from; npos when there is none.
size_t FindSwitch(std::string_view commandLine, size_t from);
// The first "-" or "/" whose whole rest of the command line names a switch, ignoring case.
Switch ParseCommandLine(std::string_view commandLine);

// The program: the command line is what follows the program name. Answers the exit status.
int AlerterMain(std::string_view commandLine);
void InitAlerterModule();

// Starting and running (AlerterService.cpp).
void StartAlerter();
void ServiceEntry();
void ServiceControlHandler(uint32_t control);
void UpdateServiceState(service::ServiceState state);
void RunAlerter();
int64_t QueryAlertInterval();
bool StartAlertTimer();
void StopAlertTimer();
void AlerterTimerTick();
// In service mode an entry of the event log of the type, otherwise a line on standard output.
void ReportStatusMessage(const std::string& text, service::EventType type = service::EventType::Information);

// Registration (AlerterRegistration.cpp); each answers 0 or a failure code it has already reported.
int32_t RegisterAlerter(bool asService);
int32_t UnregisterAlerter();
bool IsServiceInstalled();
bool InstallService();
bool UninstallService();

// Writes a failure with its full code and text to standard error; answers the code.
int32_t ReportFailure(const std::string& what, int32_t code, const std::string& text);
// The component runtime's start: the class registry must be readable. Answers 0 or the failure code.
int32_t StartComponentRuntime();
// The message-box texts of installation and removal, on standard error with the service name as caption;
// the reason, when given, on a line of its own after it.
void MessageBox(const std::string& text, const std::string& reason = {});

}  // namespace alerter
