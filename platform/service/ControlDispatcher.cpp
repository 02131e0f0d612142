/*
 * Turns termination, interrupt, hangup and the two user signals into service control codes passed
 * to a handler on a listening thread. Registration blocks those signals, reads them through a
 * signalfd and polls that together with an eventfd. Stop writes the eventfd to end the thread,
 * then closes both descriptors, and each registration calls Stop first.
 */
#include "service/ControlDispatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace service {

namespace {

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
  return set;
}

}  // namespace

uint32_t ControlCodeOfSignal(int signal, bool serviceMode) {
  switch (signal) {
    case SIGTERM: return SERVICE_CONTROL_STOP;
    case SIGINT: return serviceMode ? 130 : SERVICE_CONTROL_STOP;
    case SIGHUP: return SERVICE_CONTROL_INTERROGATE;
    case SIGUSR1: return 128;
    case SIGUSR2: return 129;
    // Zero stands for no control code, and the listening thread then skips the handler.
    default: return 0;
  }
}

bool ControlDispatcher::RegisterServiceCtrlHandler(Handler handler, bool serviceMode) {
  Stop();
  sigset_t set = ControlSignals();
  // The signals are blocked before the thread starts, so the thread inherits the mask and the
  // signals queue for the signalfd instead of taking their default action.
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || stopFd_ < 0) {
    Stop();
    return false;
  }
  thread_ = std::thread([this, handler = std::move(handler), serviceMode] {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) != sizeof info) continue;
      if (uint32_t code = ControlCodeOfSignal(static_cast<int>(info.ssi_signo), serviceMode)) handler(code);
    }
  });
  return true;
}

void ControlDispatcher::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (signalFd_ >= 0) ::close(signalFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
  signalFd_ = stopFd_ = -1;
}

}  // namespace service
