// A start outside systemd: the messages on standard output, the interval, the ticks and the stop.
#include <signal.h>

#include <thread>

#include "AlerterFixture.h"
#include "service/NamedEvent.h"

namespace alerter_test {
namespace {

const std::string kStart = "Orvane Tendara Alerter Service Started: Interval (in minutes) = ";

using Console = RegisteredAlerterTest;

struct IntervalCase {
  const char* name;
  const char* answer;  // what the processor's GetInterval answers
  std::vector<std::string> lines;
};

class StartText : public Console, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(StartText, NamesTheMinutesOfALongAndOneOtherwise) {
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_INTERVAL", GetParam().answer}});
  ASSERT_TRUE(p.WaitForLine(kStart)) << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Out(), GetParam().lines);
  EXPECT_EQ(Journal(p.Pid(), "GetInterval").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, StartText,
    ::testing::Values(
        IntervalCase{"Long5", "long:5", {kStart + "5"}}, IntervalCase{"Text", "text:5", {kStart + "1"}},
        IntervalCase{"Nothing", "empty", {kStart + "1"}}, IntervalCase{"Integer", "integer:5", {kStart + "1"}},
        IntervalCase{"Zero", "long:0", {kStart + "1"}}, IntervalCase{"Negative", "long:-3", {kStart + "1"}},
        IntervalCase{"Raised",
                     "raise",
                     {"HalvexGeneral.NTService.GetInterval failed: 0x80045301 no interval today", kStart + "1"}}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

// Interval 3 "minutes" of 100 ms, runs of 200 ms: each run starts 300 ms after the previous one ended.
TEST_F(Console, TicksCountFromTheEndOfEachRun) {
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:3"}, {"ALERTER_TEST_RUN_MS", "200"}});
  ASSERT_TRUE(WaitForJournal(p.Pid(), "Run-end", 3));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  auto starts = Journal(p.Pid(), "Run-start");
  auto ends = Journal(p.Pid(), "Run-end");
  ASSERT_GE(ends.size(), 3u);
  EXPECT_GE(starts[0].at - p.StartedAt(), 300);
  for (size_t k = 0; k + 1 < 3; ++k) {
    EXPECT_GE(starts[k + 1].at - ends[k].at, 299) << k;
    EXPECT_LT(starts[k + 1].at - ends[k].at, 300 + 500) << k;  // a guard, not a measure of speed
  }
}

// A run longer than the interval: the next tick comes one interval after it ended, never during it.
TEST_F(Console, RunLongerThanTheIntervalIsNotOverlapped) {
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:1"}, {"ALERTER_TEST_RUN_MS", "350"}});
  ASSERT_TRUE(WaitForJournal(p.Pid(), "Run-end", 3));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  auto starts = Journal(p.Pid(), "Run-start");
  auto ends = Journal(p.Pid(), "Run-end");
  for (size_t k = 0; k + 1 < 3; ++k) {
    EXPECT_GE(starts[k + 1].at - ends[k].at, 99) << k;
    EXPECT_GE(starts[k + 1].at - starts[k].at, 449) << k;
  }
}

TEST_F(Console, StopDuringALongRunEndsWhenTheRunReturns) {
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:1"}, {"ALERTER_TEST_RUN_MS", "1500"}});
  ASSERT_TRUE(WaitForJournal(p.Pid(), "Run-start", 1));
  p.Signal(SIGTERM);
  int64_t signalled = NowMs();
  EXPECT_EQ(p.Wait(), 0);
  auto ends = Journal(p.Pid(), "Run-end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Journal(p.Pid(), "Run-start").size(), 1u);
  EXPECT_GE(p.ExitedAt(), ends[0].at);
  EXPECT_GE(ends[0].at - signalled, 1000);
  EXPECT_EQ(p.Out(), std::vector<std::string>{kStart + "1"});
}

// Interrupt stops as terminate does; a user-defined request is a bad request; interrogate does nothing.
TEST_F(Console, SignalsAreControlRequests) {
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:600"}});
  ASSERT_TRUE(p.WaitForLine(kStart));
  p.Signal(SIGUSR1);
  ASSERT_TRUE(p.WaitForLine("Bad service request"));
  p.Signal(SIGHUP);
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Out(), (std::vector<std::string>{kStart + "600", "Bad service request"}));
}

// Registered as a service but started from a shell: it runs directly, with its messages on standard output.
TEST_F(Console, ServiceStartedFromAShellRunsDirectly) {
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_INTERVAL", "long:5"}});
  ASSERT_TRUE(p.WaitForLine(kStart + "5")) << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Out(), std::vector<std::string>{kStart + "5"});
}

// A processor without "Run": the tick makes no call, and the event is signalled all the same.
TEST_F(Console, ProcessorWithoutRunStillSignalsTheEvent) {
  service::NamedEvent running;
  ASSERT_TRUE(running.CreateEvent("ObjectRunning", false, false));
  AlerterProcess p(Exe(), {}, {{"ALERTER_TEST_NO_RUN", "1"}});
  ASSERT_TRUE(p.WaitForLine("HalvexGeneral.NTService has no member \"Run\""));
  EXPECT_EQ(running.WaitForSingleObject(2000), service::WAIT_OBJECT_0);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_TRUE(Journal(p.Pid(), "Run-start").empty());
}

TEST_F(Console, ProcessorThatCannotBeCreatedGivesOneMinuteAndNoCall) {
  AlerterProcess p(
      Exe(), {},
      {{"ZEQO_REGISTRY", Dir() + "/empty-registry.json"}, {"ZEQO_SERVICE_REGISTRY", Dir() + "/service-registry.json"}});
  ASSERT_TRUE(p.WaitForLine("HalvexGeneral.NTService.Run failed: 0x000001AD")) << p.Err();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  auto out = p.Out();
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0].rfind("HalvexGeneral.NTService.GetInterval failed: 0x000001AD", 0), 0u) << out[0];
  EXPECT_EQ(out[1], kStart + "1");
}

}  // namespace
}  // namespace alerter_test
