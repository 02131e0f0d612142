/*
 * Implements a message queue. GetMessage hands out posted messages first, then a timer whose
 * deadline has passed, and otherwise sleeps on the condition variable until one of these exists.
 * DispatchMessage runs the timer's procedure. SetTimer, KillTimer and PostQuitMessage change the
 * shared state under mu_ and wake the waiter so it recomputes what comes next.
 */
#include "service/MessageLoop.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace service {

namespace {

// About 34 years: a later deadline would not fit the clock's range for long.
constexpr int64_t kLongestPeriodMs = int64_t{1} << 40;

}  // namespace

int64_t MinuteMilliseconds() {
  if (const char* s = std::getenv("ZEQO_SERVICE_MINUTE_MS"); s && *s) {
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    // Only a whole decimal number from 1 to 60000 is taken; "500ms" or "0" falls back to 60000.
    if (*end == '\0' && v >= 1 && v <= 60000) return v;
  }
  return 60000;
}

uintptr_t MessageLoop::SetTimer(int64_t periodMs, TimerProc proc) {
  std::chrono::milliseconds period(std::clamp<int64_t>(periodMs, 1, kLongestPeriodMs));
  std::lock_guard lock(mu_);
  uintptr_t id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  timers_[id] = Timer{Clock::now() + period, period, std::move(proc)};
  cv_.notify_all();
  return id;
}

bool MessageLoop::KillTimer(uintptr_t timerId) {
  std::lock_guard lock(mu_);
  return timers_.erase(timerId) > 0;
}

bool MessageLoop::GetMessage(Msg& msg) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!posted_.empty()) {
      msg = posted_.front();
      posted_.pop_front();
      return msg.message != WM_QUIT;
    }
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == timers_.end()) {
      cv_.wait(lock);
      continue;
    }
    auto now = Clock::now();
    if (next->second.due <= now) {
      // The next deadline counts from now, so a timer late by three periods fires once, not three
      // times.
      next->second.due = now + next->second.period;
      msg = Msg{WM_TIMER, next->first};
      return true;
    }
    cv_.wait_until(lock, next->second.due);
  }
}

void MessageLoop::DispatchMessage(const Msg& msg) {
  if (msg.message != WM_TIMER) return;
  TimerProc proc;
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(msg.timerId);
    if (it == timers_.end()) return;
    // The procedure is copied and then called after the lock is released, so it can call SetTimer
    // or KillTimer. A timer killed after GetMessage is found missing and skipped.
    proc = it->second.proc;
  }
  proc(msg.timerId);
}

void MessageLoop::PostQuitMessage() {
  std::lock_guard lock(mu_);
  posted_.push_back(Msg{WM_QUIT, 0});
  cv_.notify_all();
}

}  // namespace service
