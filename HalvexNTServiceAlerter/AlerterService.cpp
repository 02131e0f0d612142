// Running: the service entry and its control handler, the run loop, the interval and the timed tick.
#include <cstdio>
#include <iostream>

#include "AlerterModule.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"
#include "service/EventLog.h"

namespace alerter {

namespace {

std::mutex outputMu;

// A processor that dispatches by its own Invoke has no table to look in; its call answers for the member.
bool HasMember(const com::ObjectPtr& obj, std::string_view name) {
  const com::DispatchTable* table = obj->Dispatch();
  return !table || table->Find(name) != nullptr;
}

// Failures of the processor do not stop the service; they are written so that the host's owner sees them.
void ReportProcessorFailure(const std::string& member) {
  com::Error e = com::CurrentError();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(e.Number()));
  ReportStatusMessage(std::string(kProcessor) + "." + member + " failed: " + hex + " " + e.Description(),
                      service::EventType::Error);
}

void ReportMissingMember(const std::string& member) {
  ReportStatusMessage(std::string(kProcessor) + " has no member \"" + member + "\"", service::EventType::Error);
}

com::ObjectPtr CreateProcessor(const std::string& member) {
  try {
    com::ObjectPtr obj = com::CreateObject(kProcessor);
    if (HasMember(obj, member)) return obj;
    ReportMissingMember(member);
  } catch (...) {
    ReportProcessorFailure(member);
  }
  return nullptr;
}

}  // namespace

void StartAlerter() {
  auto& m = Module();
  if (m.serviceMode && !service::StartServiceCtrlDispatcher()) m.serviceMode = false;
  if (m.serviceMode) {
    ServiceEntry();
    return;
  }
  // Started from a shell: stop and interrupt end the run loop as a stop request ends the service's.
  m.dispatcher.RegisterServiceCtrlHandler(ServiceControlHandler, false);
  RunAlerter();
  m.dispatcher.Stop();
}

void ServiceEntry() {
  auto& m = Module();
  {
    std::lock_guard lock(m.mu);
    m.currentState = service::ServiceState::StartPending;
  }
  if (!m.dispatcher.RegisterServiceCtrlHandler(ServiceControlHandler, true)) {
    ReportStatusMessage("Handler not installed", service::EventType::Error);
    return;
  }
  UpdateServiceState(service::ServiceState::StartPending);
  {
    std::lock_guard lock(m.mu);
    m.exitCode = m.checkPoint = m.waitHint = 0;
  }
  RunAlerter();
  m.dispatcher.Stop();
  UpdateServiceState(service::ServiceState::Stopped);
  ReportStatusMessage("Service stopped");
}

void ServiceControlHandler(uint32_t control) {
  switch (control) {
    case service::SERVICE_CONTROL_STOP:
      UpdateServiceState(service::ServiceState::StopPending);
      Module().loopThread->PostQuitMessage();
      break;
    case service::SERVICE_CONTROL_PAUSE:
    case service::SERVICE_CONTROL_CONTINUE:
    case service::SERVICE_CONTROL_INTERROGATE:
    case service::SERVICE_CONTROL_SHUTDOWN: break;
    default: ReportStatusMessage("Bad service request");
  }
}

void UpdateServiceState(service::ServiceState state) {
  auto& m = Module();
  std::lock_guard lock(m.mu);
  m.currentState = state;
  service::SetServiceStatus(state);
}

void RunAlerter() {
  auto& m = Module();
  // No apartment and no process-wide call security here: the processor runs in this process, under the
  // service's own account.
  StartComponentRuntime();
  const int64_t minute = service::MinuteMilliseconds();
  if (!m.intervalRead) {
    m.interval = QueryAlertInterval() * minute;
    m.intervalRead = true;
  }
  ReportStatusMessage(kStartText + std::to_string(static_cast<uint64_t>(m.interval / minute)));
  if (m.serviceMode) UpdateServiceState(service::ServiceState::Running);
  m.runningEvent.CreateEvent(kRunningEvent, false, true);
  if (StartAlertTimer()) {
    service::Msg msg;
    while (m.loopThread->GetMessage(msg)) m.loopThread->DispatchMessage(msg);
    StopAlertTimer();
  }
  m.runningEvent.CloseHandle();
}

int64_t QueryAlertInterval() {
  int64_t minutes = 1;
  com::ObjectPtr processor = CreateProcessor("GetInterval");
  if (!processor) return minutes;
  try {
    com::Variant result = com::CallMethod(processor, "GetInterval", {com::Variant(int16_t{3})});
    if (result.Type() == com::VT::Long) minutes = result.ToLong();
  } catch (...) {
    ReportProcessorFailure("GetInterval");
  }
  // A period of no time would tick without pause.
  return minutes > 0 ? minutes : 1;
}

bool StartAlertTimer() {
  auto& m = Module();
  uintptr_t id = m.loopThread->SetTimer(m.interval, [](uintptr_t) { AlerterTimerTick(); });
  if (!id) {
    ReportStatusMessage("Failed to create timer", service::EventType::Error);
    return false;
  }
  m.timerId = id;
  return true;
}

void StopAlertTimer() {
  auto& m = Module();
  if (m.timerId) {
    m.loopThread->KillTimer(m.timerId);
    m.timerId = 0;
  }
}

void AlerterTimerTick() {
  auto& m = Module();
  StopAlertTimer();
  com::ObjectPtr processor = CreateProcessor("Run");
  if (processor && m.runningEvent.WaitForSingleObject(kRunningEventWaitMs) == service::WAIT_OBJECT_0) {
    try {
      com::CallMethod(processor, "Run", {com::Variant(int16_t{3})});
    } catch (...) {
      ReportProcessorFailure("Run");
    }
  }
  // Signalled whether or not this tick obtained it.
  m.runningEvent.SetEvent();
  processor.reset();
  StartAlertTimer();
}

void ReportStatusMessage(const std::string& text, service::EventType type) {
  if (Module().serviceMode) {
    service::EventSource source;
    if (source.RegisterEventSource(Module().serviceName) && source.ReportEvent(text, type)) return;
    // No log socket: standard error, which systemd keeps in the journal, rather than nothing; one line as well.
    std::lock_guard lock(outputMu);
    std::cerr << Module().serviceName << ": " << service::OneLine(text) << std::endl;
    return;
  }
  std::lock_guard lock(outputMu);
  std::cout << text << std::endl;
}

}  // namespace alerter
