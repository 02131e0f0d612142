#include "service/EventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace service {

namespace {

constexpr int kDaemonInfo = (3 << 3) | 6;  // facility daemon, severity information

std::string Timestamp() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

}  // namespace

bool EventSource::RegisterEventSource(const std::string& source) {
  DeregisterEventSource();
  const char* env = std::getenv("ZEQO_SERVICE_SYSLOG_SOCKET");
  std::string path = env && *env ? env : "/dev/log";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  tag_.clear();
  for (unsigned char c : source) tag_ += (c <= 0x20 || c == 0x7f || c == ':' || c == '[') ? '-' : static_cast<char>(c);
  return true;
}

bool EventSource::ReportEvent(const std::string& text) {
  if (fd_ < 0) return false;
  std::string line = "<" + std::to_string(kDaemonInfo) + ">" + Timestamp() + " " + tag_ + "[" +
                     std::to_string(::getpid()) + "]: " + text;
  ssize_t n;
  do {
    n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(line.size());
}

void EventSource::DeregisterEventSource() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace service
