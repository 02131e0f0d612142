/*
 * Sets up and tears down a private alerter installation for each test and reads what the program
 * and the recording systemctl script left behind. SetUp creates the installation with the test
 * processor library, prepares the host environment in its folder and clears variables that would
 * change the alerter's run. TearDown removes the named event's shared memory object before
 * dropping the installation. Journal parses the processor's journal file as whitespace-separated
 * pid, event and time triples, and the registry helpers open keys through service::RegKey.
 */
#include "AlerterFixture.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "service/NamedEvent.h"
#include "service/RegKey.h"

namespace alerter_test {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void AlerterTest::SetUp() {
  installation_ = std::make_unique<zeqo::test::Installation>(std::vector<std::string>{ZEQO_TEST_PROCESSOR_LIB});
  UseTestHost(Dir());
  ::setenv("ALERTER_TEST_JOURNAL", (Dir() + "/journal").c_str(), 1);
  // Cleared so that a value set by an earlier test or by the calling shell cannot reach the
  // program.
  for (const char* v : {"ALERTER_TEST_INTERVAL", "ALERTER_TEST_RUN_MS", "ALERTER_TEST_NO_RUN", "ZEQO_ALERTER_USER"})
    ::unsetenv(v);
}

void AlerterTest::TearDown() {
  ::shm_unlink(service::NamedEvent::ObjectName("ObjectRunning").c_str());
  installation_.reset();
}

void RegisteredAlerterTest::SetUp() {
  AlerterTest::SetUp();
  // Registration runs after the base setup, and a failure there stops the test.
  RunResult r = Run({"-RegServer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string AlerterTest::Exe() { return fs::canonical(ALERTER_EXE).string(); }

RunResult AlerterTest::Run(const std::vector<std::string>& args, const EnvChanges& env) const {
  return RunAlerter(Exe(), args, env);
}

std::vector<JournalEntry> AlerterTest::Journal() const {
  std::vector<JournalEntry> entries;
  std::istringstream in(ReadFile(Dir() + "/journal"));
  JournalEntry e;
  while (in >> e.pid >> e.event >> e.at) entries.push_back(e);
  return entries;
}

std::vector<JournalEntry> AlerterTest::Journal(pid_t pid, const std::string& event) const {
  std::vector<JournalEntry> r;
  for (auto& e : Journal())
    if (e.pid == pid && e.event == event) r.push_back(e);
  return r;
}

bool AlerterTest::WaitForJournal(pid_t pid, const std::string& event, size_t count, int timeoutMs) const {
  // Polls every 10 ms and rereads the whole journal each time; e.g. with count 2 it returns true
  // as soon as two matching entries exist.
  for (int64_t end = NowMs() + timeoutMs; NowMs() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (Journal(pid, event).size() >= count) return true;
  return false;
}

std::vector<std::string> AlerterTest::SystemctlCalls() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(Dir() + "/systemctl.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::optional<std::string> AlerterTest::Value(const std::string& key, const std::string& name) const {
  service::RegKey k;
  std::string v;
  // Either failure, a missing key or a missing value, gives nullopt.
  if (k.Open(key) != service::ERROR_SUCCESS || k.QueryStringValue(name, v) != service::ERROR_SUCCESS)
    return std::nullopt;
  return v;
}

bool AlerterTest::KeyExists(const std::string& key) const {
  service::RegKey k;
  return k.Open(key) == service::ERROR_SUCCESS;
}

}  // namespace alerter_test
