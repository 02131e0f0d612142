#include "ado/Diagnostics.h"

#include <atomic>
#include <mutex>

#include "Session.h"

namespace ado {

namespace {
std::mutex g_mu;
uint64_t g_count = 0;
uint64_t g_failAt = 0;  // statement number that fails; 0 for none
uint64_t g_commits = 0;
uint64_t g_failCommitAt = 0;  // commit number that fails; 0 for none
std::atomic<uint64_t> g_roundTrips{0};
std::atomic<bool> g_literalBinding{true};
}  // namespace

void SetLiteralBinding(bool on) { g_literalBinding = on; }

uint64_t RoundTripCount() { return g_roundTrips.load(std::memory_order_relaxed); }

uint64_t StatementCount() {
  std::lock_guard lock(g_mu);
  return g_count;
}

void FailStatement(uint64_t nth) {
  std::lock_guard lock(g_mu);
  g_failAt = nth == 0 ? 0 : g_count + nth;
}

uint64_t CommitCount() {
  std::lock_guard lock(g_mu);
  return g_commits;
}

void FailCommit(uint64_t nth) {
  std::lock_guard lock(g_mu);
  g_failCommitAt = nth == 0 ? 0 : g_commits + nth;
}

namespace {
std::function<void(const std::string&)> g_stepHook;
}

void SetCommitStepHook(std::function<void(const std::string& step)> hook) {
  std::lock_guard lock(g_mu);
  g_stepHook = std::move(hook);
}

namespace detail {

void CommitStep(const std::string& step) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_mu);
    hook = g_stepHook;
  }
  if (hook) hook(step);
}

bool CountCommit(uint64_t& number) {
  std::lock_guard lock(g_mu);
  number = ++g_commits;
  if (g_failCommitAt != 0 && number == g_failCommitAt) {
    g_failCommitAt = 0;
    return true;
  }
  return false;
}

bool LiteralBinding() { return g_literalBinding.load(std::memory_order_relaxed); }

void CountRoundTrip() { g_roundTrips.fetch_add(1, std::memory_order_relaxed); }

bool CountStatement(uint64_t& number) {
  std::lock_guard lock(g_mu);
  number = ++g_count;
  if (g_failAt != 0 && number == g_failAt) {
    g_failAt = 0;
    return true;
  }
  return false;
}

}  // namespace detail
}  // namespace ado
