/*
 * Starts the zeqo executable as a child process for the tests and collects what it prints. RunZeqo
 * does a one-shot run, feeding standard input while polling standard output and standard error
 * together. Session keeps a child open to exchange lines one at a time, with its standard error
 * discarded. HostTest gives each test a temporary folder and points ZEQO_REGISTRY at a registry
 * inside it. Every child inherits that variable, so SetUp must run before any spawn, and it
 * registers the test library first.
 */
#include "ZeqoHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

// Passing environ to each child makes it inherit variables the tests set with setenv, such as
// ZEQO_REGISTRY or LD_DEBUG.
extern char** environ;

namespace zeqo_test {
namespace {

// Long enough for any machine; only there so a broken host fails the test instead of hanging it.
constexpr int kGuardMs = 60'000;

// Both ends are close-on-exec so that no child inherits the other ends. The dup2 copies onto 0, 1
// and 2 do not carry that flag, so the child keeps exactly those three.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    r = fds[0];
    w = fds[1];
  }
};

// Setting -1 makes a second close a no-op, and it is how the poll loops see that a stream is
// finished.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts zeqo with its standard streams on the given descriptors (the child's ends).
pid_t Spawn(const std::vector<std::string>& args, int in, int out, int err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The file actions run in the child before exec, replacing its standard streams with the given
  // pipe ends.
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  std::vector<std::string> all{ZEQO_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, ZEQO_EXE, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error(std::string("cannot start zeqo: ") + std::strerror(rc));
  return pid;
}

// Retries on EINTR. A child killed by a signal gives 128 plus the signal number, so SIGKILL (9)
// gives 137; a status that is neither exit nor signal gives 128.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::vector<std::string> RunResult::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

RunResult RunZeqo(const std::vector<std::string>& args, const std::string& input) {
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored above, so writing to a child that has exited returns an error instead of
  // killing the test process.
  Pipe in, out, err;
  pid_t pid = Spawn(args, in.r, out.w, err.w);
  // The parent must close the child's ends, or reading out.r and err.r would never see end-of-file
  // after the child exits.
  CloseFd(in.r);
  CloseFd(out.w);
  CloseFd(err.w);
  // Input and output move together, so a large answer cannot block the child while we still write.
  RunResult r;
  size_t written = 0;
  // With no input, standard input is closed at once so the child sees end-of-file immediately.
  if (input.empty()) CloseFd(in.w);
  while (out.r >= 0 || err.r >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out.r >= 0) fds[n++] = {out.r, POLLIN, 0};
    if (err.r >= 0) fds[n++] = {err.r, POLLIN, 0};
    if (in.w >= 0) fds[n++] = {in.w, POLLOUT, 0};
    // When nothing is ready within kGuardMs, the child is killed and the loop stops; any output
    // already read is kept.
    int ready = ::poll(fds, n, kGuardMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in.w) {
        ssize_t k = ::write(in.w, input.data() + written, input.size() - written);
        if (k > 0) written += static_cast<size_t>(k);
        // A write error such as EPIPE, or the last byte written, closes the input so the child
        // sees end-of-file.
        if (k < 0 || written == input.size()) CloseFd(in.w);
        continue;
      }
      char buf[4096];
      ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out.r ? r.out : r.err;
      if (k > 0) {
        sink.append(buf, static_cast<size_t>(k));
      } else {
        if (fds[i].fd == out.r) CloseFd(out.r);
        else CloseFd(err.r);
      }
    }
  }
  CloseFd(in.w);
  CloseFd(out.r);
  CloseFd(err.r);
  // The child is reaped only after both outputs are drained, so it never blocks on a full pipe
  // while we wait.
  r.exitCode = WaitFor(pid);
  return r;
}

// Only standard input and output are piped; standard error goes to /dev/null so it can never fill
// up and block the child.
Session::Session(const std::vector<std::string>& args) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in, out;
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = Spawn(args, in.r, out.w, devnull);
  ::close(devnull);
  ::close(in.r);
  ::close(out.w);
  in_ = in.w;
  out_ = out.r;
}

// A session that was never waited for is killed and reaped, so a failing test leaves no child
// running.
Session::~Session() {
  CloseInput();
  CloseFd(out_);
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitFor(pid_);
  }
}

void Session::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t k = ::write(in_, text.data() + done, text.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) throw std::runtime_error("zeqo closed its input");
    done += static_cast<size_t>(k);
  }
}

// Returns whole lines from the buffer, reading more as needed. It gives nullopt on end-of-file, a
// read error or kGuardMs of silence; in that case any text after the last newline stays in the
// buffer.
std::optional<std::string> Session::ReadLine() {
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    pollfd fd{out_, POLLIN, 0};
    int ready = ::poll(&fd, 1, kGuardMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[4096];
    ssize_t k = ::read(out_, buf, sizeof buf);
    if (k <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(k));
  }
}

void Session::CloseInput() { CloseFd(in_); }

// Closes input first so a child reading until end-of-file can finish. The exit code is cached, so
// later calls and the destructor do not wait again.
int Session::Wait() {
  CloseInput();
  if (!waited_) {
    exitCode_ = WaitFor(pid_);
    waited_ = true;
  }
  return exitCode_;
}

// mkdtemp replaces the XXXXXX in place with a unique name, which is why it works on base.data().
void HostTest::SetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "zeqo-host-XXXXXX").string();
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  dir_ = base;
  registry_ = dir_ + "/registry.json";
  ::setenv("ZEQO_REGISTRY", registry_.c_str(), 1);
  RunResult r = RunZeqo({"register", ZEQO_TESTLIB});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

// Errors from removal are ignored so that cleanup cannot fail a test; unsetting ZEQO_REGISTRY
// keeps later tests from inheriting this one's registry.
void HostTest::TearDown() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  ::unsetenv("ZEQO_REGISTRY");
}

}  // namespace zeqo_test
