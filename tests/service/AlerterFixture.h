#pragma once
// A private installation for one alerter test: the shared test installation with the test processor in its
// class registry, the service registry beside it, a unit folder, a stand-in systemctl that records its
// calls, a namespace of its own for the named event, a short minute and the processor's journal.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlerterProcess.h"
#include "support/Installation.h"

namespace alerter_test {

struct JournalEntry {
  pid_t pid = 0;
  std::string event;
  int64_t at = 0;
};

class AlerterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string Exe();  // the built program, as its own path reads
  const std::string& Dir() const { return installation_->Dir(); }
  std::string UnitDir() const { return Dir() + "/units"; }
  std::string UnitPath() const { return UnitDir() + "/Vask-Kelto-Tendara-2.1-Alerter-Service.service"; }

  // Runs the program to its end / starts it, with the environment changes given.
  RunResult Run(const std::vector<std::string>& args, const EnvChanges& env = {}) const;

  std::vector<JournalEntry> Journal() const;
  std::vector<JournalEntry> Journal(pid_t pid, const std::string& event) const;
  // Waits until the process has journalled the event count times; false after timeoutMs.
  bool WaitForJournal(pid_t pid, const std::string& event, size_t count, int timeoutMs = 15000) const;
  std::vector<std::string> SystemctlCalls() const;
  // A text value of the service registry; nullopt when the key or value is missing.
  std::optional<std::string> Value(const std::string& key, const std::string& name) const;
  bool KeyExists(const std::string& key) const;

 private:
  std::unique_ptr<zeqo::test::Installation> installation_;
};

// The same with the program registered as a plain program.
class RegisteredAlerterTest : public AlerterTest {
 protected:
  void SetUp() override;
};

std::string ReadFile(const std::string& path);

}  // namespace alerter_test
