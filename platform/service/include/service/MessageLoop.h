#pragma once
// The message loop of one thread with its timers: a timer comes due one period after it was set, and again one
// period after each time it came due, on the monotonic clock; its procedure runs from DispatchMessage on the
// loop's thread. Another thread ends the loop by posting the quit message.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace service {

constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_TIMER = 0x0113;

struct Msg {
  uint32_t message = 0;
  uintptr_t timerId = 0;
};

// The length of a minute in milliseconds for the service's intervals: 60000, or $ZEQO_SERVICE_MINUTE_MS
// (a whole number from 1 to 60000) so that tests run in seconds.
int64_t MinuteMilliseconds();

class MessageLoop {
 public:
  using TimerProc = std::function<void(uintptr_t timerId)>;

  // A timer with the period in milliseconds (below 1: 1; periods beyond decades are cut to decades).
  // Answers its identifier, never 0.
  uintptr_t SetTimer(int64_t periodMs, TimerProc proc);
  bool KillTimer(uintptr_t timerId);
  // Waits for the next message; false for the quit message.
  bool GetMessage(Msg& msg);
  // Runs the timer procedure of a timer message whose timer still exists.
  void DispatchMessage(const Msg& msg);
  // From any thread.
  void PostQuitMessage();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::time_point due;
    std::chrono::milliseconds period;
    TimerProc proc;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> posted_;
  std::map<uintptr_t, Timer> timers_;
  uintptr_t nextId_ = 1;
};

}  // namespace service
