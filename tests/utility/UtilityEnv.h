#pragma once
// The installation of a utility test: the shared installation fixture (a registry with the utility and
// framework libraries, ZEQO_CONFIG in the test's folder) with an installation directory of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com/Error.h"
#include "com/Object.h"
#include "support/Errors.h"
#include "support/Installation.h"

namespace utility_test {

class Installation : public zeqo::test::Installation {
 public:
  Installation();  // writes the configuration without members
  // Writes the configuration file: the given members after "installDirectory" and "logFile".
  void WriteConfig(const std::string& members = {}) const;
  const std::string dir;  // the test's folder
  const std::string install;  // the installation directory
};

class UtilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = std::make_unique<Installation>();
    dir_ = inst_->dir;
    install_ = inst_->install;
  }
  void TearDown() override { inst_.reset(); }
  void WriteConfig(const std::string& members = {}) { inst_->WriteConfig(members); }
  std::unique_ptr<Installation> inst_;
  std::string dir_;
  std::string install_;
};

// While it lives, the framework's configuration is a stand-in that answers an installation directory and counts
// the configuration objects made.
class CountedConfiguration {
 public:
  explicit CountedConfiguration(const std::string& install);
  ~CountedConfiguration();  // the framework's own again
  CountedConfiguration(const CountedConfiguration&) = delete;
  CountedConfiguration& operator=(const CountedConfiguration&) = delete;
  int Created() const;
  void MoveTo(const std::string& install);  // the directory answered from now on
};

using zeqo::test::Caught;
using zeqo::test::ErrorOf;

// Wrapped description lines.
bool HasLine(const com::Error& e, const std::string& line);

com::ObjectPtr Create(const char* progid);

}  // namespace utility_test
