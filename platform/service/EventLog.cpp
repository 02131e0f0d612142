/*
 * Sends service events to the system log under a tag made from the source name, flattening each
 * event to one line first.
 */
#include "service/EventLog.h"

#include <paths.h>
#include <sys/stat.h>
#include <syslog.h>

#include <mutex>

namespace service {

namespace {

std::mutex mu;
std::string tag;  // openlog keeps the pointer: the text lives as long as the process

int Priority(EventType type) { return type == EventType::Error ? LOG_ERR : LOG_INFO; }

}  // namespace

std::string OneLine(const std::string& text) {
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      r += "\\n";
      // A CR LF pair gives one \n marker, and a lone CR or LF gives one each; other control bytes
      // become spaces.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      r += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
    }
  }
  return r;
}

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

bool EventSource::ReportEvent(const std::string& text, EventType type) {
  struct stat st {};
  // Without a socket at the log path the event is not sent, and false is returned.
  if (::stat(_PATH_LOG, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  ::syslog(Priority(type), "%s", OneLine(text).c_str());
  return true;
}

}  // namespace service
