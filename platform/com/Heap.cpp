// A process of the runtime serves call after call. Memory a call freed is kept for the next call instead of
// going back to the system at once: faulting it in again cost more than the work of a call whose result
// runs to megabytes. A malloc setting the operator made for the process is left as it is.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace com {
namespace {

constexpr int kKeptFreeBytes = 256 << 20;
constexpr int kLargestFromHeap = 32 << 20;  // glibc's own upper bound for the threshold it adapts

struct KeepFreedMemory {
  KeepFreedMemory() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool own = tunables && (std::strstr(tunables, "trim_threshold") || std::strstr(tunables, "mmap_threshold"));
    if (own || std::getenv("MALLOC_TRIM_THRESHOLD_") || std::getenv("MALLOC_MMAP_THRESHOLD_")) return;
    mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  }
} keepFreedMemory;

}  // namespace
}  // namespace com
