/*
 * Hands systemd the service's state over the notify socket named in the environment.
 * StartServiceCtrlDispatcher takes the path once and keeps it under the mutex. Each Notify copies
 * the path, opens a fresh datagram socket, sends one message and closes the socket.
 * SetServiceStatus turns a state into the lines it sends. Until StartServiceCtrlDispatcher has
 * kept a path, every Notify answers false.
 */
#include "service/ServiceStatus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace service {

namespace {

std::mutex mu;
std::string socketPath;  // "" when none; "@..." names an abstract socket

}  // namespace

bool StartServiceCtrlDispatcher() {
  const char* s = std::getenv("NOTIFY_SOCKET");
  std::string path = s ? s : "";
  ::unsetenv("NOTIFY_SOCKET");
  // Keeping the size below sun_path's leaves room for a terminator, so the copy in Notify cannot
  // run past the field.
  if (path.empty() || (path[0] != '/' && path[0] != '@') || path.size() >= sizeof(sockaddr_un::sun_path)) return false;
  std::lock_guard lock(mu);
  socketPath = path;
  return true;
}

bool Notify(const std::string& message) {
  std::string path;
  {
    std::lock_guard lock(mu);
    path = socketPath;
  }
  if (path.empty()) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  // A leading "@" names an abstract socket, whose address starts with a zero byte instead.
  if (path[0] == '@') addr.sun_path[0] = '\0';
  // The length counts exactly the path's bytes and no terminator. An abstract name's length is
  // part of the name.
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n;
  // A send cut short by a signal is tried again.
  do {
    n = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // A partial send counts as a failure.
  return n == static_cast<ssize_t>(message.size());
}

bool SetServiceStatus(ServiceState state) {
  switch (state) {
    case ServiceState::Running: return Notify("READY=1\nSTATUS=Running");
    case ServiceState::StopPending: return Notify("STOPPING=1\nSTATUS=Stopping");
    case ServiceState::StartPending: return Notify("STATUS=Starting");
    case ServiceState::Stopped: return Notify("STATUS=Stopped");
  }
  // Reached only for a value outside the enumeration.
  return false;
}

}  // namespace service
