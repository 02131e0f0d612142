/*
 * Gives floats in [0, 1) from a per-thread Mersenne Twister seeded from the clock, unless
 * SetRandomSource has installed a function; that function then serves every thread under a mutex.
 * The atomic flag lets Rnd skip the lock while no source is set, and setting an empty function
 * clears the flag.
 */
#include "com/Random.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

namespace com {

namespace {

struct Source {
  std::mutex mu;
  std::function<float()> fn;
  std::atomic<bool> set{false};
};

Source& TestSource() {
  static Source* s = new Source;  // never destroyed: threads may still ask at exit
  return *s;
}

uint32_t ClockSeed() {
  return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

std::mt19937& Engine() {
  thread_local std::mt19937 engine(ClockSeed());
  return engine;
}

}  // namespace

float Rnd() {
  Source& s = TestSource();
  if (s.set.load(std::memory_order_acquire)) {
    std::lock_guard lock(s.mu);
    if (s.fn) return s.fn();
  }
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  const float r = dist(Engine());
  return r < 1.0f ? r : 0.0f;  // the distribution may round up to its upper bound
}

// Reseeds only the calling thread's engine.
void Randomize() { Engine().seed(ClockSeed()); }

void SetRandomSource(std::function<float()> source) {
  Source& s = TestSource();
  std::lock_guard lock(s.mu);
  s.fn = std::move(source);
  s.set.store(static_cast<bool>(s.fn), std::memory_order_release);
}

}  // namespace com
