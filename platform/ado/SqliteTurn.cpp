#include "SqliteTurn.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace ado::detail::sqlite {

std::chrono::microseconds RetryPause(int count) {
  return std::min(std::chrono::microseconds(50 << std::clamp(count, 0, 5)), std::chrono::microseconds(1000));
}

WriterTurn::~WriterTurn() {
  if (fd_ >= 0) ::close(fd_);
}

bool WriterTurn::Take(std::optional<Clock::time_point> deadline) {
  if (!opened_) {
    opened_ = true;
    if (!file_.empty()) fd_ = ::open((file_ + "-turn").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd_ < 0) return true;
  for (int count = 0;; ++count) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;  // a file system without such locks: no turn
    if (deadline && Clock::now() >= *deadline) return false;
    std::this_thread::sleep_for(RetryPause(count));
  }
}

void WriterTurn::Leave() {
  if (!held_) return;
  held_ = false;
  ::flock(fd_, LOCK_UN);
}

}  // namespace ado::detail::sqlite
