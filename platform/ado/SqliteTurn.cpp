#include "SqliteTurn.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

namespace ado::detail::sqlite {

namespace {

// Two uint32 words: the release counter, which is also the futex word, and the number of sleepers,
// which lets Wake skip the system call.
constexpr size_t kSharedSize = 2 * sizeof(uint32_t);

std::atomic_ref<uint32_t> Releases(uint32_t* shared) { return std::atomic_ref<uint32_t>(shared[0]); }
std::atomic_ref<uint32_t> Waiters(uint32_t* shared) { return std::atomic_ref<uint32_t>(shared[1]); }

}  // namespace

// Doubles from 50 µs per try, capped at 1 ms: counts 0 to 5 give 50, 100, 200, 400, 800 and 1000
// µs.
std::chrono::microseconds RetryPause(int count) {
  return std::min(std::chrono::microseconds(50 << std::clamp(count, 0, 5)), std::chrono::microseconds(1000));
}

// Doubles from 1 ms, capped at 100 ms: counts 0 to 7 give 1, 2, 4, 8, 16, 32, 64 and 100 ms.
std::chrono::microseconds WaitPause(int count) {
  return std::min(std::chrono::microseconds(1000 << std::clamp(count, 0, 7)), std::chrono::microseconds(100000));
}

WriterTurn::~WriterTurn() {
  if (shared_) ::munmap(shared_, kSharedSize);
  if (fd_ >= 0) ::close(fd_);
}

bool WriterTurn::Open() {
  // opened_ makes this a one-time attempt; later calls only report whether a descriptor was
  // obtained.
  if (opened_) return fd_ >= 0;
  opened_ = true;
  if (file_.empty()) return false;
  fd_ = ::open((file_ + "-turn").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  // Made empty: every process that finds it short grows it to the same size, which reads as zeros.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size < static_cast<off_t>(kSharedSize) &&
      ::ftruncate(fd_, static_cast<off_t>(kSharedSize)) != 0)
    return true;  // the turn without the wake-ups
  if (void* p = ::mmap(nullptr, kSharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0); p != MAP_FAILED)
    shared_ = static_cast<uint32_t*>(p);
  return true;
}

// Seen is read before each try, so a release between a failed try and Await changes the counter
// and the futex returns at once.
bool WriterTurn::Take(std::optional<Clock::time_point> deadline) {
  if (!Open()) return true;
  for (int count = 0;; ++count) {
    const uint32_t seen = Seen();
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    // A descriptor that refuses flock makes the caller proceed as though the turn were granted.
    if (errno != EWOULDBLOCK) return true;  // a file system without such locks: no turn
    auto pause = RetryPause(count);
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) return false;
      pause = std::min(
          pause, std::chrono::duration_cast<std::chrono::microseconds>(*deadline - now) + std::chrono::microseconds(1));
    }
    Await(seen, pause);
  }
}

bool WriterTurn::TryTake() {
  // Already held returns true at once; a file that cannot be opened reports false, which callers
  // treat as no turn.
  if (held_ || !Open()) return held_;
  held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return held_;
}

void WriterTurn::Leave() {
  if (!held_) return;
  held_ = false;
  ::flock(fd_, LOCK_UN);
  Wake();
}

void WriterTurn::Released() {
  if (Open()) Wake();
}

uint32_t WriterTurn::Seen() const { return shared_ ? Releases(shared_).load() : 0; }

// Without a mapping it degrades to a plain sleep for the whole pause; the waiter count lets Wake
// skip the system call when nobody sleeps.
void WriterTurn::Await(uint32_t seen, std::chrono::microseconds pause) {
  if (!shared_) return std::this_thread::sleep_for(pause);
  Waiters(shared_).fetch_add(1);
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(pause);
  const timespec timeout{static_cast<time_t>(s.count()),
                         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(pause - s).count())};
  // Returns at once when the count moved on since it was seen.
  ::syscall(SYS_futex, shared_, FUTEX_WAIT, seen, &timeout, nullptr, 0);
  Waiters(shared_).fetch_sub(1);
}

void WriterTurn::Wake() {
  if (!shared_) return;
  // The counter moves even with no sleepers, so a writer between Seen and Await still sees the
  // change.
  Releases(shared_).fetch_add(1);
  if (Waiters(shared_).load() != 0) ::syscall(SYS_futex, shared_, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace ado::detail::sqlite
