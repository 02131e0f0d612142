// "Vylenor.Log": one JSON line per entry appended to the configured log file. Writers in several threads
// and processes share the file: each entry is one write on an O_APPEND descriptor under an exclusive lock.
#include "VylenorFramework/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Classes.h"
#include "ConfigFile.h"
#include "VylenorFramework/Errors.h"
#include "com/Dispatch.h"
#include "com/Path.h"

namespace fs = std::filesystem;

namespace vylenor {

namespace {

// The error handler goes on without its entry, so a log that cannot be written would lose every entry
// unseen (a log folder left to root by a run as root, for instance): the first failure in each process is
// also said on standard error.
void SayOnce(const std::string& text) {
  static std::atomic<pid_t> said{0};
  const pid_t self = ::getpid();  // a forked child is a process of its own
  if (said.exchange(self) == self) return;
  std::string line = std::string(kLogSource) + ": " + text +
                     " (entries that cannot be written are dropped; said once per process)\n";
  ssize_t rc = ::write(2, line.data(), line.size());
  (void)rc;
}

[[noreturn]] void WriteFailed(const std::string& path, const std::string& why) {
  const std::string text = "Cannot write the log file \"" + path + "\": " + why;
  SayOnce(text);
  com::Raise(err::LogWrite, kLogSource, text);
}

// UTC with milliseconds, e.g. "2026-12-16T10:30:00.125Z".
std::string Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

void AppendLine(const std::string& path, const std::string& line) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    if (!com::CreatePrivateFolders(parent.string())) WriteFailed(path, std::strerror(errno));
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd.get() < 0) WriteFailed(path, std::strerror(errno));
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) WriteFailed(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) WriteFailed(path, std::strerror(errno));
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      // Every writer holds the lock, so the file still ends where this entry began: drop the partial line.
      if (done > 0) {
        int rc = ::ftruncate(fd.get(), st.st_size);
        (void)rc;
      }
      WriteFailed(path, std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // Closing the descriptor releases the lock.
}

class Log final : public ILog {
 public:
  ZEQO_VYLENOR_LOG_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "Vylenor.Log"; }
  ZEQO_DISPATCH_TABLE(Log, ZEQO_VYLENOR_LOG_MEMBERS)
};

void Log::AddLogEntry(std::string& source, std::string& text, int32_t& type) {
  std::string path = LoadConfiguration()->logFile;
  nlohmann::ordered_json entry;
  entry["time"] = Now();
  entry["source"] = source;
  entry["type"] = type;
  entry["text"] = text;
  // Bytes that are not UTF-8 become U+FFFD so that every entry stays one readable line.
  AppendLine(path, entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

}  // namespace

com::ObjectPtr NewLog() { return std::make_shared<Log>(); }

}  // namespace vylenor
