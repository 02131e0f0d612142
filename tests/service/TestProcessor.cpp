// A test double of the alert processor "HalvexGeneral.NTService" for the alerter program, steered by the
// environment of the process that loads it:
//   ALERTER_TEST_JOURNAL   file that gets a line "<pid> <event> <monotonic ms>" per event: GetInterval,
//                          Run-start, Run-end
//   ALERTER_TEST_INTERVAL  what GetInterval answers: "long:N", "integer:N", "text:T", "empty" or "raise"
//                          (default "long:1")
//   ALERTER_TEST_RUN_MS    how long Run takes (default 0)
//   ALERTER_TEST_NO_RUN    "1": the class has no member Run
//   ALERTER_TEST_RUN_RAISE Run raises 0x80045302 with this description, after it has journalled Run-end
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace {

using com::Variant;

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

void Journal(const std::string& event) {
  std::string path = Env("ALERTER_TEST_JOURNAL");
  if (path.empty()) return;
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  std::string line = std::to_string(::getpid()) + " " + event + " " + std::to_string(ms) + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

class TestProcessor final : public com::Object {
 public:
  Variant GetInterval(int16_t mode) {
    Journal("GetInterval");
    if (mode != 3) com::Raise(com::err::InvalidCall, "ZeqoTest.Processor", "mode " + std::to_string(mode));
    std::string answer = Env("ALERTER_TEST_INTERVAL", "long:1");
    if (answer.rfind("long:", 0) == 0) return Variant(static_cast<int32_t>(std::stol(answer.substr(5))));
    if (answer.rfind("integer:", 0) == 0) return Variant(static_cast<int16_t>(std::stoi(answer.substr(8))));
    if (answer.rfind("text:", 0) == 0) return Variant(answer.substr(5));
    if (answer == "raise") com::Raise(0x80045301, "ZeqoTest.Processor", "no interval today");
    return Variant();
  }
  void Run(int16_t mode) {
    Journal("Run-start");
    if (mode != 3) com::Raise(com::err::InvalidCall, "ZeqoTest.Processor", "mode " + std::to_string(mode));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(Env("ALERTER_TEST_RUN_MS", "0"))));
    Journal("Run-end");
    if (std::string raise = Env("ALERTER_TEST_RUN_RAISE"); !raise.empty())
      com::Raise(0x80045302, "ZeqoTest.Processor", raise);
  }

  const char* ClassName() const override { return "ZeqoTest.Processor"; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable full = com::DispatchBuilder<TestProcessor>()
                                               .Method("GetInterval", &TestProcessor::GetInterval)
                                               .Method("Run", &TestProcessor::Run)
                                               .Build();
    static const com::DispatchTable noRun =
        com::DispatchBuilder<TestProcessor>().Method("GetInterval", &TestProcessor::GetInterval).Build();
    return Env("ALERTER_TEST_NO_RUN") == "1" ? &noRun : &full;
  }
};

com::ObjectPtr New() { return std::make_shared<TestProcessor>(); }

const com::ClassEntry kClasses[] = {{"HalvexGeneral.NTService", "TestProcessor", mts::TxAttribute::None, &New}};

}  // namespace

ZEQO_COMPONENT_LIBRARY(kClasses)
