#pragma once
// The event log on syslog(3): one entry per message, facility daemon, with the source as its tag. The C
// library keeps the connection to the log socket and makes it anew when a send fails, so that entries reach a
// log daemon that was restarted.
#include <string>

namespace service {

// The entry types of the event log, as syslog severities.
enum class EventType { Information, Error };

// The text as one line: each line break (CR LF, CR or LF) becomes the two characters "\n", any other control
// character a blank, so that a log daemon neither splits the entry nor shows escape codes.
std::string OneLine(const std::string& text);

class EventSource {
 public:
  EventSource() = default;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Opens the log for the process under this source; a blank or control character in the source becomes "-"
  // in the tag. The connection is made with the first entry.
  bool RegisterEventSource(const std::string& source);
  // Writes one entry of the type, as one line (OneLine); false when there is no log socket to write to
  // ("/dev/log" missing), so that the caller can put the text elsewhere.
  bool ReportEvent(const std::string& text, EventType type = EventType::Information);
  // The log stays open for the process (later entries reuse its connection).
  void DeregisterEventSource() {}
};

}  // namespace service
