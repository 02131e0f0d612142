#include "service/EventLog.h"

#include <paths.h>
#include <sys/stat.h>
#include <syslog.h>

#include <mutex>

namespace service {

namespace {

std::mutex mu;
std::string tag;  // openlog keeps the pointer: the text lives as long as the process

}  // namespace

bool EventSource::RegisterEventSource(const std::string& source) {
  std::string t;
  for (unsigned char c : source) t += (c <= 0x20 || c == 0x7f || c == ':' || c == '[') ? '-' : static_cast<char>(c);
  std::lock_guard lock(mu);
  if (t != tag) {
    ::closelog();
    tag = std::move(t);
    ::openlog(tag.c_str(), LOG_PID, LOG_DAEMON);
  }
  return true;
}

bool EventSource::ReportEvent(const std::string& text) {
  struct stat st {};
  if (::stat(_PATH_LOG, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  ::syslog(LOG_INFO, "%s", text.c_str());
  return true;
}

}  // namespace service
