#pragma once
// The alerter program run as a child process: its output read as it comes, with the time each line arrived,
// signals sent to it, and its exit awaited with a guard against a hung test.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace alerter_test {

// The monotonic clock in milliseconds, as the test processor journals it.
int64_t NowMs();

// Environment changes for one child: a value to set, or nullopt to remove the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class AlerterProcess {
 public:
  // Starts the program at path with the arguments; argv0 is the program name it sees (default: path).
  AlerterProcess(const std::string& path, const std::vector<std::string>& args, const EnvChanges& env = {},
                 const std::string& argv0 = {});
  ~AlerterProcess();
  AlerterProcess(const AlerterProcess&) = delete;
  AlerterProcess& operator=(const AlerterProcess&) = delete;

  pid_t Pid() const { return pid_; }
  int64_t StartedAt() const { return startedAt_; }
  void Signal(int signal) const;
  // The exit status (128 + the signal when one ended it); the process is killed after timeoutMs.
  int Wait(int timeoutMs = 30000);
  int64_t ExitedAt() const { return exitedAt_; }

  // Waits until a line of standard output holds the text; false after timeoutMs.
  bool WaitForLine(const std::string& text, int timeoutMs = 10000);
  std::vector<std::string> Out() const;
  std::string Err() const;

 private:
  void Read(int fd, bool isOut);
  pid_t pid_ = -1;
  int64_t startedAt_ = 0, exitedAt_ = 0;
  bool waited_ = false;
  int status_ = -1;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> out_;
  std::string partial_, err_;
  std::thread outReader_, errReader_;
};

// Points the program's host at places under dir for the children this process starts: a unit folder, a
// stand-in systemctl that records its calls (a stop takes 0.3 s and says when it is done), a syslog socket
// path (see PrivateDevLog), a namespace of this process for the named event, and a minute of minuteMs.
void UseTestHost(const std::string& dir, int minuteMs = 100);

// True when a child can get a mount namespace of its own (root, or user namespaces): then each child started
// after UseTestHost has a /dev/log that leads to the socket path dir/syslog, for syslog(3).
bool PrivateDevLog();

// Runs the program to its end: exit status, output lines and error text.
struct RunResult {
  int exitCode = -1;
  std::vector<std::string> out;
  std::string err;
};
RunResult RunAlerter(const std::string& path, const std::vector<std::string>& args, const EnvChanges& env = {},
                     const std::string& argv0 = {});

}  // namespace alerter_test
