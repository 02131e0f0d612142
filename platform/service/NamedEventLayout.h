#pragma once
// The shared-memory layout of a named event (internal; the tests map it to play a process that dies in it).
#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace service {

constexpr uint32_t kNamedEventMagic = 0x5a45564e;  // set last, once the object is initialised

struct NamedEventLayout {
  std::atomic<uint32_t> magic;
  uint32_t manualReset;
  pthread_mutex_t mutex;  // process-shared, robust
  pthread_cond_t cond;  // process-shared, monotonic clock
  uint32_t signalled;
};

}  // namespace service
