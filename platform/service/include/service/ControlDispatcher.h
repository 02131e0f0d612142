#pragma once
// Control requests from signals: a thread of its own (the dispatcher's thread) waits for the signals and hands
// each to the handler as the platform's control code.
//   SIGTERM            stop
//   SIGINT             stop in console mode; in service mode a request the service does not know (130)
//   SIGHUP             interrogate
//   SIGUSR1, SIGUSR2   user-defined requests 128 and 129
#include <cstdint>
#include <functional>
#include <thread>

namespace service {

constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

// The control code a signal stands for; 0 for a signal that is not a control request.
uint32_t ControlCodeOfSignal(int signal, bool serviceMode);

class ControlDispatcher {
 public:
  using Handler = std::function<void(uint32_t control)>;
  ControlDispatcher() = default;
  ControlDispatcher(const ControlDispatcher&) = delete;
  ControlDispatcher& operator=(const ControlDispatcher&) = delete;
  ~ControlDispatcher() { Stop(); }

  // Blocks the signals in the calling thread, which every thread started later inherits (call it before the
  // program starts threads), and starts the dispatcher's thread. False when it cannot.
  bool RegisterServiceCtrlHandler(Handler handler, bool serviceMode);
  // Ends the dispatcher's thread; signals stay blocked, so one that arrives later waits unhandled.
  void Stop();

 private:
  std::thread thread_;
  int signalFd_ = -1;
  int stopFd_ = -1;
};

}  // namespace service
