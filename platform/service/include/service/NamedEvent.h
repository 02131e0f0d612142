#pragma once
// A named event shared by the processes of one user: a small shared-memory object ("/dev/shm/<namespace>-<name>")
// that holds a process-shared robust mutex, a condition variable on the monotonic clock and the signalled flag.
// The namespace is $ZEQO_SERVICE_EVENT_NAMESPACE, else "zeqo-<uid>"; names and namespaces hold only letters,
// digits, "-", "_" and ".".
#include <cstdint>
#include <string>

namespace service {

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t INFINITE = 0xFFFFFFFF;

struct NamedEventLayout;

class NamedEvent {
 public:
  NamedEvent() = default;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  ~NamedEvent() { CloseHandle(); }

  // The shared-memory object's name of an event ("/zeqo-1000-ObjectRunning"); "" for a name that is not allowed.
  static std::string ObjectName(const std::string& name);

  // Creates the event, or opens it with its current state when it exists. The object is created for the user
  // alone; one that another user owns is refused. False when the event cannot be had.
  bool CreateEvent(const std::string& name, bool manualReset, bool initialState);
  bool IsOpen() const { return shared_ != nullptr; }

  // Waits until the event is signalled, at most ms milliseconds (INFINITE: no limit); an automatic-reset event
  // is reset by the wait that obtains it. A process that died holding the mutex does not block the others.
  uint32_t WaitForSingleObject(uint32_t ms);
  bool SetEvent();
  bool ResetEvent();
  void CloseHandle();

 private:
  NamedEventLayout* shared_ = nullptr;
  int fd_ = -1;
};

}  // namespace service
