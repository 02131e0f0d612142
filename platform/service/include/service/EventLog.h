#pragma once
// The event log on syslog: an information entry is one datagram to the local syslog socket ("/dev/log", or
// $ZEQO_SERVICE_SYSLOG_SOCKET), facility daemon, with the source as its tag.
#include <string>

namespace service {

class EventSource {
 public:
  EventSource() = default;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource() { DeregisterEventSource(); }

  // Connects to the syslog socket; false when there is none to write to. A blank or control character in the
  // source becomes "-" in the tag.
  bool RegisterEventSource(const std::string& source);
  // Writes one information entry; false when it could not be sent.
  bool ReportEvent(const std::string& text);
  void DeregisterEventSource();

 private:
  int fd_ = -1;
  std::string tag_;
};

}  // namespace service
