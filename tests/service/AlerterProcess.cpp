/*
 * Starts the alerter as a child process with an edited environment and collects its output on two
 * reader threads. The constructor spawns the program with standard input from /dev/null and
 * standard output and error into pipes. One thread splits output into lines under the mutex and
 * wakes WaitForLine, while the other appends error text. Wait reaps the child, killing it after
 * the timeout, and joins both readers, so Out and Err are complete only after Wait; the destructor
 * calls Wait(0) if nothing else did. UseTestHost points the service at a unit folder, a systemctl
 * script that logs its calls and a namespace of its own for events.
 */
#include "AlerterProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace alerter_test {

int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic milliseconds, unaffected by changes to the clock; only differences between these
  // values carry meaning.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

AlerterProcess::AlerterProcess(const std::string& path, const std::vector<std::string>& args, const EnvChanges& env,
                               const std::string& argv0) {
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the child, apart from the copies made as descriptors 1
  // and 2.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // A variable named in env is dropped from the inherited set and added back below only when it
    // has a value, so nullopt removes it.
    if (!env.count(entry.substr(0, entry.find('=')))) envs.push_back(entry);
  }
  for (auto& [name, value] : env)
    if (value) envs.push_back(name + "=" + *value);
  // argv[0] is argv0 when one is given, and the path otherwise.
  std::vector<std::string> all{argv0.empty() ? path : argv0};
  all.insert(all.end(), args.begin(), args.end());
  std::string program = path;
  // syslog(3) writes to /dev/log: the child gets one that leads to the test's socket.
  if (const char* socket = std::getenv("ALERTER_TEST_SYSLOG"); socket && PrivateDevLog()) {
    program = "/usr/bin/unshare";
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "with_dev_log.sh").string();
    // Prepends unshare and the script, then erases the old argv[0], which sits at index 8 after
    // the eight inserted entries; e.g. {a, x} becomes {unshare, --mount, --, /bin/bash, script,
    // socket, a, path, x}.
    all.insert(all.begin(), {program, "--mount", "--", "/bin/bash", script, socket, all[0], path});
    all.erase(all.begin() + 8);
  }
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // The child starts with no signal blocked, whatever the test's threads block.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without POSIX_SPAWN_SETSIGMASK the empty mask set above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  startedAt_ = NowMs();
  int rc = ::posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  // The write ends are closed in the parent first, so the readers see end of file once the child's
  // side closes. On failure the read ends are closed too, because no reader thread will own them.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error(std::string("cannot start the alerter: ") + std::strerror(rc));
  }
  // Each thread owns its read end and closes it when done.
  outReader_ = std::thread([this, fd = out[0]] { Read(fd, true); });
  errReader_ = std::thread([this, fd = err[0]] { Read(fd, false); });
}

AlerterProcess::~AlerterProcess() {
  // With a 0 ms timeout an unreaped child is killed at once, and the readers are then joined.
  if (!waited_) Wait(0);
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void AlerterProcess::Read(int fd, bool isOut) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is end of file, reached once every holder of the pipe's write end has closed it.
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    if (!isOut) {
      err_.append(buf, static_cast<size_t>(n));
      continue;
    }
    // Output is buffered until a newline, so a last line without one stays in partial_ and never
    // reaches out_.
    partial_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      out_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    // Only output wakes waiters; error text does not.
    cv_.notify_all();
  }
  ::close(fd);
}

void AlerterProcess::Signal(int signal) const {
  // Once the child is reaped its pid may belong to another process, so no signal is sent.
  if (!waited_) ::kill(pid_, signal);
}

int AlerterProcess::Wait(int timeoutMs) {
  if (waited_) return status_;
  int64_t deadline = NowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) break;
    // At the deadline the child gets SIGKILL and is reaped with a blocking wait.
    if (NowMs() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
      break;
    }
    ::usleep(5000);
  }
  exitedAt_ = NowMs();
  waited_ = true;
  // The exit code on a normal exit, and 128 plus the signal number when the child was killed; e.g.
  // the SIGKILL after a timeout gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
  return status_;
}

bool AlerterProcess::WaitForLine(const std::string& text, int timeoutMs) {
  std::unique_lock lock(mu_);
  // Searches every line received so far, so a line printed before the call also counts; returns
  // false after the timeout.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (auto& l : out_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  });
}

std::vector<std::string> AlerterProcess::Out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string AlerterProcess::Err() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool PrivateDevLog() {
  // Checked once per process: whether unshare --mount runs and exits 0 here.
  static const bool available = [] {
    pid_t pid = 0;
    const char* argv[] = {"/usr/bin/unshare", "--mount", "--", "/bin/true", nullptr};
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return available;
}

RunResult RunAlerter(const std::string& path, const std::vector<std::string>& args, const EnvChanges& env,
                     const std::string& argv0) {
  // Wait comes before reading the output, so Out and Err are complete.
  AlerterProcess p(path, args, env, argv0);
  RunResult r;
  r.exitCode = p.Wait();
  r.out = p.Out();
  r.err = p.Err();
  return r;
}

void UseTestHost(const std::string& dir, int minuteMs) {
  namespace fs = std::filesystem;
  const std::string units = dir + "/units";
  fs::create_directories(units);
  const std::string systemctl = dir + "/systemctl";
  // The script appends its arguments to systemctl.log beside itself. When the second argument is
  // stop, it pauses 0.3 s and then logs "stopped" with the third argument.
  std::ofstream(systemctl) << "#!/bin/sh\n"
                              "log=\"$(dirname \"$0\")/systemctl.log\"\n"
                              "echo \"$*\" >> \"$log\"\n"
                              "if [ \"$2\" = stop ]; then sleep 0.3; echo \"stopped $3\" >> \"$log\"; fi\n";
  // owner_all makes the script executable by its owner.
  fs::permissions(systemctl, fs::perms::owner_all);
  ::unsetenv("ZEQO_SERVICE_REGISTRY");
  ::unsetenv("NOTIFY_SOCKET");
  ::setenv("ZEQO_SERVICE_UNIT_DIR", units.c_str(), 1);
  ::setenv("ZEQO_SERVICE_SYSTEMCTL", systemctl.c_str(), 1);
  ::setenv("ALERTER_TEST_SYSLOG", (dir + "/syslog").c_str(), 1);
  ::setenv("ZEQO_SERVICE_EVENT_NAMESPACE", ("alerter-test-" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("ZEQO_SERVICE_MINUTE_MS", std::to_string(minuteMs).c_str(), 1);
}

}  // namespace alerter_test
