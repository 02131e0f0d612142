// The named event "ObjectRunning" between processes: the layer's event itself, then two alerters sharing it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "AlerterFixture.h"
#include "NamedEventLayout.h"
#include "service/NamedEvent.h"

namespace alerter_test {
namespace {

using service::NamedEvent;
using service::WAIT_OBJECT_0;
using service::WAIT_TIMEOUT;

int ChildStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using NamedEventTest = AlerterTest;

TEST_F(NamedEventTest, AutomaticResetAndAnExistingEventKeepsItsState) {
  NamedEvent a, b;
  ASSERT_TRUE(a.CreateEvent("ObjectRunning", false, true));
  EXPECT_EQ(a.WaitForSingleObject(0), WAIT_OBJECT_0);
  int64_t before = NowMs();
  EXPECT_EQ(a.WaitForSingleObject(300), WAIT_TIMEOUT);
  EXPECT_GE(NowMs() - before, 300);
  ASSERT_TRUE(b.CreateEvent("ObjectRunning", false, true));  // opened, not signalled again
  EXPECT_EQ(b.WaitForSingleObject(0), WAIT_TIMEOUT);
  EXPECT_TRUE(a.SetEvent());
  EXPECT_EQ(b.WaitForSingleObject(0), WAIT_OBJECT_0);
  EXPECT_EQ(a.WaitForSingleObject(0), WAIT_TIMEOUT);
}

TEST_F(NamedEventTest, SetInOneProcessWakesAWaiterInAnother) {
  NamedEvent e;
  ASSERT_TRUE(e.CreateEvent("ObjectRunning", false, false));
  pid_t child = ::fork();
  if (child == 0) {
    NamedEvent mine;
    bool ok = mine.CreateEvent("ObjectRunning", false, true) && mine.WaitForSingleObject(10000) == WAIT_OBJECT_0;
    ::_exit(ok ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(e.SetEvent());
  EXPECT_EQ(ChildStatus(child), 0);
  EXPECT_EQ(e.WaitForSingleObject(0), WAIT_TIMEOUT);  // the child's wait reset it
}

// A process killed inside the event's mutex leaves it to the next process, which goes on at once.
TEST_F(NamedEventTest, ProcessKilledHoldingTheMutexBlocksNoOne) {
  NamedEvent e;
  ASSERT_TRUE(e.CreateEvent("ObjectRunning", false, true));
  const std::string name = NamedEvent::ObjectName("ObjectRunning");
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    void* p = ::mmap(nullptr, sizeof(service::NamedEventLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::pthread_mutex_lock(&static_cast<service::NamedEventLayout*>(p)->mutex);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  EXPECT_EQ(ChildStatus(child), 128 + SIGKILL);
  int64_t before = NowMs();
  EXPECT_EQ(e.WaitForSingleObject(2000), WAIT_OBJECT_0);
  EXPECT_LT(NowMs() - before, 1000);
  EXPECT_TRUE(e.SetEvent());
  EXPECT_EQ(e.WaitForSingleObject(0), WAIT_OBJECT_0);
}

// An object whose creator died before initialising it is initialised by the next opener.
TEST_F(NamedEventTest, UninitialisedObjectIsInitialisedByTheNextOpener) {
  const std::string name = NamedEvent::ObjectName("ObjectRunning");
  int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, sizeof(service::NamedEventLayout)), 0);
  ::close(fd);
  NamedEvent e;
  ASSERT_TRUE(e.CreateEvent("ObjectRunning", false, true));
  EXPECT_EQ(e.WaitForSingleObject(0), WAIT_OBJECT_0);
}

TEST_F(NamedEventTest, NamesOutsideTheAllowedCharactersAreRefused) {
  NamedEvent e;
  EXPECT_FALSE(e.CreateEvent("a/b", false, true));
  EXPECT_EQ(NamedEvent::ObjectName("x y"), "");
  ::setenv("ZEQO_SERVICE_EVENT_NAMESPACE", "../up", 1);
  EXPECT_EQ(NamedEvent::ObjectName("ObjectRunning"), "");
  ::setenv("ZEQO_SERVICE_EVENT_NAMESPACE", "ns", 1);
  EXPECT_EQ(NamedEvent::ObjectName("ObjectRunning"), "/ns-ObjectRunning");
  ::unsetenv("ZEQO_SERVICE_EVENT_NAMESPACE");
  EXPECT_EQ(NamedEvent::ObjectName("ObjectRunning"), "/zeqo-" + std::to_string(::geteuid()) + "-ObjectRunning");
}

using TwoAlerters = RegisteredAlerterTest;

// While one alerter runs longer than 2 s, the other's tick skips its run but signals the event all the same,
// so its next tick obtains the event although the first run goes on.
TEST_F(TwoAlerters, TickThatTimesOutSkipsRunAndStillSignals) {
  AlerterProcess a(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:2"}, {"ALERTER_TEST_RUN_MS", "5000"}});
  ASSERT_TRUE(WaitForJournal(a.Pid(), "Run-start", 1));
  AlerterProcess b(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:2"}});
  ASSERT_TRUE(WaitForJournal(b.Pid(), "Run-start", 1));
  ASSERT_TRUE(WaitForJournal(a.Pid(), "Run-end", 1));
  a.Signal(SIGTERM);
  b.Signal(SIGTERM);
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  int64_t bRun = Journal(b.Pid(), "Run-start")[0].at;
  EXPECT_GE(bRun - b.StartedAt(), 200 + 2000);  // the first tick waited 2 s and skipped
  EXPECT_LT(bRun - b.StartedAt(), 200 + 2000 + 200 + 1500);  // the next tick came one interval later
  EXPECT_LT(bRun, Journal(a.Pid(), "Run-end")[0].at);
}

// An alerter killed during its run never signals the event; the other's next tick waits 2 s, skips and signals,
// and the tick after runs.
TEST_F(TwoAlerters, AlerterKilledHoldingTheEventDoesNotBlockForEver) {
  AlerterProcess a(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:2"}, {"ALERTER_TEST_RUN_MS", "60000"}});
  ASSERT_TRUE(WaitForJournal(a.Pid(), "Run-start", 1));
  a.Signal(SIGKILL);
  EXPECT_EQ(a.Wait(), 128 + SIGKILL);
  AlerterProcess b(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:2"}});
  ASSERT_TRUE(WaitForJournal(b.Pid(), "Run-start", 2));
  b.Signal(SIGTERM);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_GE(Journal(b.Pid(), "Run-start")[0].at - b.StartedAt(), 200 + 2000);
}

}  // namespace
}  // namespace alerter_test
