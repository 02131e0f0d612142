#pragma once
// The event log on syslog(3): an information entry, facility daemon, with the source as its tag. The C
// library keeps the connection to the log socket and makes it anew when a send fails, so that entries reach a
// log daemon that was restarted.
#include <string>

namespace service {

class EventSource {
 public:
  EventSource() = default;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Opens the log for the process under this source; a blank or control character in the source becomes "-"
  // in the tag. The connection is made with the first entry.
  bool RegisterEventSource(const std::string& source);
  // Writes one information entry; false when there is no log socket to write to ("/dev/log" missing), so that
  // the caller can put the text elsewhere.
  bool ReportEvent(const std::string& text);
  // The log stays open for the process (later entries reuse its connection).
  void DeregisterEventSource() {}
};

}  // namespace service
