#include "ado/Diagnostics.h"

#include <atomic>
#include <mutex>

#include "Session.h"

namespace ado {

namespace {
// Counted on every statement and commit of every session: atomics, so that a process no test has armed pays no
// lock for them. The mutex only orders a test's arming against the count that consumes it.
std::mutex g_mu;
std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_failAt{0};  // statement number that fails; 0 for none
std::atomic<uint64_t> g_commits{0};
std::atomic<uint64_t> g_failCommitAt{0};  // commit number that fails; 0 for none
std::atomic<bool> g_hookSet{false};
std::atomic<uint64_t> g_roundTrips{0};
std::atomic<bool> g_literalBinding{true};

// Whether number is the armed one; the arming is used up by the count that meets it.
bool Meets(std::atomic<uint64_t>& armed, uint64_t number) {
  if (armed.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(g_mu);
  if (armed.load(std::memory_order_relaxed) != number) return false;
  armed.store(0, std::memory_order_relaxed);
  return true;
}
}  // namespace

void SetLiteralBinding(bool on) { g_literalBinding = on; }

uint64_t RoundTripCount() { return g_roundTrips.load(std::memory_order_relaxed); }

uint64_t StatementCount() { return g_count.load(std::memory_order_relaxed); }

void FailStatement(uint64_t nth) {
  std::lock_guard lock(g_mu);
  g_failAt.store(nth == 0 ? 0 : g_count.load() + nth, std::memory_order_release);
}

uint64_t CommitCount() { return g_commits.load(std::memory_order_relaxed); }

void FailCommit(uint64_t nth) {
  std::lock_guard lock(g_mu);
  g_failCommitAt.store(nth == 0 ? 0 : g_commits.load() + nth, std::memory_order_release);
}

namespace {
std::function<void(const std::string&)> g_stepHook;
}

void SetCommitStepHook(std::function<void(const std::string& step)> hook) {
  std::lock_guard lock(g_mu);
  g_hookSet.store(static_cast<bool>(hook), std::memory_order_release);
  g_stepHook = std::move(hook);
}

namespace detail {

void CommitStep(const std::string& step) {
  if (!g_hookSet.load(std::memory_order_acquire)) return;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_mu);
    hook = g_stepHook;
  }
  if (hook) hook(step);
}

bool CountCommit(uint64_t& number) {
  number = g_commits.fetch_add(1, std::memory_order_relaxed) + 1;
  return Meets(g_failCommitAt, number);
}

bool LiteralBinding() { return g_literalBinding.load(std::memory_order_relaxed); }

void CountRoundTrip() { g_roundTrips.fetch_add(1, std::memory_order_relaxed); }

bool CountStatement(uint64_t& number) {
  number = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  return Meets(g_failAt, number);
}

}  // namespace detail
}  // namespace ado
