#pragma once
// The service's status as systemd learns it: datagrams on the notify socket that systemd hands a service of
// type "notify" in $NOTIFY_SOCKET. A program that was not started so has no service control manager to talk to.
#include <string>

namespace service {

enum class ServiceState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

// Takes the notify socket from the environment (and removes it there, so that no child process speaks for
// the service). False when the program was not started by systemd as a notify service.
bool StartServiceCtrlDispatcher();
// Reports the state: running as "READY=1", stop-pending as "STOPPING=1", each with a STATUS line; start-pending
// and stopped send only a STATUS line (systemd sees the start until READY and the stop at the exit).
// False when there is no notify socket or the datagram could not be sent.
bool SetServiceStatus(ServiceState state);
// Sends a datagram as given to the socket taken by StartServiceCtrlDispatcher.
bool Notify(const std::string& message);

}  // namespace service
