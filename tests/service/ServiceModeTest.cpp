// A start by systemd: the status on the notify socket, the messages in syslog, none on standard output.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <regex>
#include <thread>

#include "AlerterFixture.h"

namespace alerter_test {
namespace {

// Prefix of the start entry; the tests append the minutes that GetInterval answered, "1" here
// because ALERTER_TEST_INTERVAL is "long:1".
const std::string kStart = "Orvane Tendara Alerter Service Started: Interval (in minutes) = ";

// A datagram socket bound at a path that keeps what it receives.
class DatagramSink {
 public:
  // Binds the path and starts the reader at once, so a sink must exist before the process under
  // test is started; a datagram sent to a path nobody has bound yet is not kept.
  explicit DatagramSink(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strncpy copies at most sizeof sun_path - 1 bytes into a zeroed address, so a longer path is
    // cut short and the name stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind " << path;
    // A 100 ms receive timeout makes recv return regularly, so the reader sees stop_ and the
    // destructor's join ends; without it a silent socket would block the join forever.
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A timeout returns -1, and it is skipped in the same way as an empty datagram.
        if (n <= 0) continue;
        std::lock_guard lock(mu_);
        // Each datagram is kept as one message, cut at 4096 bytes.
        messages_.emplace_back(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
    });
  }
  // Leaves the socket file on disk, so a test that binds the same path again unlinks it first.
  ~DatagramSink() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  // Checks all messages received so far, including those that arrived before the call, for text as
  // a substring; true as soon as one matches, false after timeoutMs.
  bool WaitFor(const std::string& text, int timeoutMs = 10000) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (auto& m : messages_)
        if (m.find(text) != std::string::npos) return true;
      return false;
    });
  }
  // Returns a copy in arrival order, taken under the lock.
  std::vector<std::string> Messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  // Guards messages_; cv_ is signalled after each append so WaitFor re-checks.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

using ServiceMode = AlerterTest;

TEST_F(ServiceMode, ReportsStatusToSystemdAndWritesToSyslog) {
  if (!PrivateDevLog()) GTEST_SKIP() << "no private mount namespace for a /dev/log of the test";
  // A run with -Service must end with exit code 0 before the program is started with an empty
  // command line.
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  DatagramSink notify(Dir() + "/notify");
  DatagramSink syslog(Dir() + "/syslog");
  AlerterProcess p(Exe(), {}, {{"NOTIFY_SOCKET", Dir() + "/notify"}, {"ALERTER_TEST_INTERVAL", "long:1"}});
  ASSERT_TRUE(notify.WaitFor("READY=1")) << p.Err();
  ASSERT_TRUE(syslog.WaitFor(kStart + "1"));
  // Polls the journal of this pid for up to 10 s until the first Run has finished.
  for (int64_t end = NowMs() + 10000; Journal(p.Pid(), "Run-end").empty() && NowMs() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Journal(p.Pid(), "Run-end").size() >= 1, true);
  p.Signal(SIGINT);  // not a stop request in service mode
  // SIGINT gets an entry instead of a stop, and the process keeps running for the SIGTERM below.
  ASSERT_TRUE(syslog.WaitFor("Bad service request"));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  ASSERT_TRUE(syslog.WaitFor("Service stopped"));

  // Exact list: any extra or reordered status datagram fails the test.
  EXPECT_EQ(notify.Messages(), (std::vector<std::string>{"STATUS=Starting", "READY=1\nSTATUS=Running",
                                                         "STOPPING=1\nSTATUS=Stopping", "STATUS=Stopped"}));
  // <30> is 3 × 8 + 6, the daemon facility at informational severity, followed by a timestamp
  // whose day is padded with a space and by the tag with the pid.
  const std::regex entry(
      "<30>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "Vask-Kelto-Tendara-2\\.1-Alerter-Service\\[" +
      std::to_string(p.Pid()) + "\\]: (.*)");
  std::vector<std::string> texts;
  for (auto& m : syslog.Messages()) {
    std::smatch match;
    // Every datagram must match, so no entry of another priority or tag may appear.
    ASSERT_TRUE(std::regex_match(m, match, entry)) << m;
    texts.push_back(match[1]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{kStart + "1", "Bad service request", "Service stopped"}));
  EXPECT_TRUE(p.Out().empty());
}

// A failed run is an error entry, start and stop are information; the description's line breaks stay in the
// one entry as "\n", and without a log socket the same line goes to standard error.
TEST_F(ServiceMode, AFailedRunIsAnErrorEntryOnOneLine) {
  if (!PrivateDevLog()) GTEST_SKIP() << "no private mount namespace for a /dev/log of the test";
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  // "cannot mail\r\nthe relay said\n\t554 no" is expected as one line: CR LF and LF each become
  // the two characters \n and the tab becomes a space, after the source and the number.
  const std::string failure = "HalvexGeneral.NTService.Run failed: 0x80045302 cannot mail\\nthe relay said\\n 554 no";
  const EnvChanges env{{"NOTIFY_SOCKET", Dir() + "/notify"},
                       {"ALERTER_TEST_INTERVAL", "long:1"},
                       {"ALERTER_TEST_RUN_RAISE", "cannot mail\r\nthe relay said\n\t554 no"}};
  // Outlives both runs, so the second run also finds its notify socket bound.
  DatagramSink notify(Dir() + "/notify");
  {
    // Scoped so the sink is closed before its path is unlinked for the run without a log socket.
    DatagramSink syslog(Dir() + "/syslog");
    AlerterProcess p(Exe(), {}, env);
    ASSERT_TRUE(syslog.WaitFor(failure)) << p.Err();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0);
    ASSERT_TRUE(syslog.WaitFor("Service stopped"));
    const std::string tag = "Vask-Kelto-Tendara-2.1-Alerter-Service[" + std::to_string(p.Pid()) + "]: ";
    std::vector<std::pair<std::string, std::string>> entries;  // priority, text
    for (auto& m : syslog.Messages()) {
      ASSERT_NE(m.find(tag), std::string::npos) << m;
      // The priority is the text up to and including the first '>'.
      entries.emplace_back(m.substr(0, m.find('>') + 1), m.substr(m.find(tag) + tag.size()));
    }
    // Run repeats each minute and can fail more than once, so only the first, second and last
    // entries are fixed.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries.front(), (std::pair<std::string, std::string>{"<30>", kStart + "1"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"<27>", failure}));  // daemon.err
    EXPECT_EQ(entries.back(), (std::pair<std::string, std::string>{"<30>", "Service stopped"}));
  }
  ::unlink((Dir() + "/syslog").c_str());
  // The syslog path is gone, so the same lines have to appear on standard error.
  AlerterProcess p(Exe(), {}, env);
  for (int64_t end = NowMs() + 10000; p.Err().find(failure) == std::string::npos && NowMs() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  // rfind at 0 is a prefix test; further failures or the stop line may follow.
  EXPECT_EQ(p.Err().rfind("Vask Kelto Tendara 2.1 Alerter Service: " + kStart +
                              "1\nVask Kelto Tendara 2.1 Alerter Service: " + failure + "\n",
                          0),
            0u)
      << p.Err();
}

// The log daemon restarted while the service runs (its socket closed, removed and bound anew): the next
// entries reach the new one.
TEST_F(ServiceMode, EntriesReachALogDaemonThatWasRestarted) {
  if (!PrivateDevLog()) GTEST_SKIP() << "no private mount namespace for a /dev/log of the test";
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  DatagramSink notify(Dir() + "/notify");
  // Held by pointer so the sink can be closed and bound anew while the process runs.
  auto syslog = std::make_unique<DatagramSink>(Dir() + "/syslog");
  AlerterProcess p(Exe(), {}, {{"NOTIFY_SOCKET", Dir() + "/notify"}, {"ALERTER_TEST_INTERVAL", "long:1"}});
  ASSERT_TRUE(syslog->WaitFor(kStart + "1")) << p.Err();
  p.Signal(SIGUSR1);
  ASSERT_TRUE(syslog->WaitFor("Bad service request"));
  // Closing, unlinking and binding the same path again mimics a restarted log daemon.
  syslog.reset();
  ::unlink((Dir() + "/syslog").c_str());
  syslog = std::make_unique<DatagramSink>(Dir() + "/syslog");
  p.Signal(SIGUSR2);
  EXPECT_TRUE(syslog->WaitFor("Bad service request")) << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_TRUE(syslog->WaitFor("Service stopped"));
  // The new sink gets only the second bad request and the stop, and standard error stays empty, so
  // nothing fell back there.
  EXPECT_EQ(syslog->Messages().size(), 2u);
  EXPECT_EQ(p.Err(), "");
}

// No log socket to write to: nothing is dropped, each message goes to standard error (which systemd keeps
// in the journal) and the service runs on.
TEST_F(ServiceMode, WithoutSyslogTheMessagesGoToStandardError) {
  // No syslog sink is bound in this test.
  if (!PrivateDevLog()) GTEST_SKIP() << "no private mount namespace for a /dev/log of the test";
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  DatagramSink notify(Dir() + "/notify");
  AlerterProcess p(Exe(), {}, {{"NOTIFY_SOCKET", Dir() + "/notify"}, {"ALERTER_TEST_INTERVAL", "long:1"}});
  ASSERT_TRUE(notify.WaitFor("READY=1")) << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_TRUE(p.Out().empty());
  // Exact text: each message once, with the program's name as prefix.
  EXPECT_EQ(p.Err(), "Vask Kelto Tendara 2.1 Alerter Service: " + kStart +
                         "1\nVask Kelto Tendara 2.1 Alerter Service: Service stopped\n");
}

}  // namespace
}  // namespace alerter_test
