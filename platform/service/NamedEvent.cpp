/*
 * Implements a named event shared between processes as a small shared-memory object holding a
 * robust, process-shared mutex, a condition variable and a signalled flag. CreateEvent opens or
 * creates the object, checks that it belongs to this user and initialises it once. The wait, set
 * and reset calls then work on the mapped flag under the mutex, and CloseHandle unmaps the object
 * without removing it.
 */
#include "service/NamedEvent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "NamedEventLayout.h"

namespace service {

namespace {

bool ValidPart(const std::string& s) {
  if (s.empty() || s.size() > 200) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Locks the mutex; a holder that died leaves it to us in a state we make consistent (the flag is one word).
bool Lock(NamedEventLayout& e) {
  int rc = ::pthread_mutex_lock(&e.mutex);
  if (rc == EOWNERDEAD) rc = ::pthread_mutex_consistent(&e.mutex);
  return rc == 0;
}

bool Initialise(NamedEventLayout& e, bool manualReset, bool initialState) {
  pthread_mutexattr_t ma;
  pthread_condattr_t ca;
  if (::pthread_mutexattr_init(&ma) != 0) return false;
  bool ok = ::pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED) == 0 &&
            ::pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST) == 0 && ::pthread_mutex_init(&e.mutex, &ma) == 0;
  ::pthread_mutexattr_destroy(&ma);
  if (!ok || ::pthread_condattr_init(&ca) != 0) return false;
  ok = ::pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED) == 0 &&
       ::pthread_condattr_setclock(&ca, CLOCK_MONOTONIC) == 0 && ::pthread_cond_init(&e.cond, &ca) == 0;
  ::pthread_condattr_destroy(&ca);
  if (!ok) return false;
  e.manualReset = manualReset ? 1 : 0;
  e.signalled = initialState ? 1 : 0;
  // The magic is stored last with release order, so an opener that reads it with acquire order
  // sees the mutex, the condition and the flags already set.
  e.magic.store(kNamedEventMagic, std::memory_order_release);
  return true;
}

}  // namespace

std::string NamedEvent::ObjectName(const std::string& name) {
  const char* env = std::getenv("ZEQO_SERVICE_EVENT_NAMESPACE");
  // With no namespace set and an effective user id of 1000, the name alerter gives
  // /zeqo-1000-alerter. A name with a slash or a space fails ValidPart and yields an empty text.
  std::string ns = env && *env ? env : "zeqo-" + std::to_string(::geteuid());
  if (!ValidPart(ns) || !ValidPart(name)) return {};
  return "/" + ns + "-" + name;
}

bool NamedEvent::CreateEvent(const std::string& name, bool manualReset, bool initialState) {
  CloseHandle();
  const std::string object = ObjectName(name);
  if (object.empty()) return false;
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  // Another user's object of the name could be made to say anything: refuse it.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The first opener initialises under the object's lock; a creator that died before it finished leaves the
  // magic unset, so the next opener initialises instead.
  ::flock(fd, LOCK_EX);
  bool ok = ::fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(NamedEventLayout)) ||
                                      ::ftruncate(fd, sizeof(NamedEventLayout)) == 0);
  void* p = ok ? ::mmap(nullptr, sizeof(NamedEventLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ok = p != MAP_FAILED;
  auto* e = static_cast<NamedEventLayout*>(p);
  if (ok && e->magic.load(std::memory_order_acquire) != kNamedEventMagic)
    ok = Initialise(*e, manualReset, initialState);
  ::flock(fd, LOCK_UN);
  if (!ok) {
    if (p != MAP_FAILED) ::munmap(p, sizeof(NamedEventLayout));
    ::close(fd);
    return false;
  }
  shared_ = e;
  fd_ = fd;
  return true;
}

uint32_t NamedEvent::WaitForSingleObject(uint32_t ms) {
  if (!shared_ || !Lock(*shared_)) return WAIT_FAILED;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  // With ms 2500 the deadline moves by 2 s and 500000000 ns. If the current nanoseconds were
  // 700000000, the sum passes a second and is carried below.
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  uint32_t result = WAIT_OBJECT_0;
  while (!shared_->signalled) {
    int rc = ms == INFINITE ? ::pthread_cond_wait(&shared_->cond, &shared_->mutex)
                            : ::pthread_cond_timedwait(&shared_->cond, &shared_->mutex, &deadline);
    if (rc == EOWNERDEAD) rc = ::pthread_mutex_consistent(&shared_->mutex);
    if (rc == ETIMEDOUT) {
      // A signal that arrives just as the timeout runs out still counts as success.
      result = shared_->signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
      break;
    }
    if (rc != 0) {
      result = WAIT_FAILED;
      break;
    }
  }
  // Only an automatic-reset event is cleared, so one waiter takes each signal.
  if (result == WAIT_OBJECT_0 && !shared_->manualReset) shared_->signalled = 0;
  ::pthread_mutex_unlock(&shared_->mutex);
  return result;
}

bool NamedEvent::SetEvent() {
  if (!shared_ || !Lock(*shared_)) return false;
  shared_->signalled = 1;
  // Every waiter rechecks the flag; only one takes an automatic-reset event.
  ::pthread_cond_broadcast(&shared_->cond);
  ::pthread_mutex_unlock(&shared_->mutex);
  return true;
}

bool NamedEvent::ResetEvent() {
  if (!shared_ || !Lock(*shared_)) return false;
  shared_->signalled = 0;
  ::pthread_mutex_unlock(&shared_->mutex);
  return true;
}

void NamedEvent::CloseHandle() {
  // The shared object stays under its name, so later openers see its current state.
  if (shared_) ::munmap(shared_, sizeof(NamedEventLayout));
  if (fd_ >= 0) ::close(fd_);
  shared_ = nullptr;
  fd_ = -1;
}

}  // namespace service
