#pragma once
// A private installation per test: a class registry holding the utility and framework libraries, and a
// configuration file whose installation directory is a temporary folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "com/Error.h"
#include "com/Object.h"

namespace utility_test {

class Installation {
 public:
  void Create();
  void Remove();
  // Writes the configuration file: the given members after "installDirectory" and "logFile".
  void WriteConfig(const std::string& members = {}) const;
  std::string dir;  // the test's folder
  std::string install;  // the installation directory
};

class UtilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_.Create();
    dir_ = inst_.dir;
    install_ = inst_.install;
  }
  void TearDown() override { inst_.Remove(); }
  void WriteConfig(const std::string& members = {}) { inst_.WriteConfig(members); }
  Installation inst_;
  std::string dir_;
  std::string install_;
};

// The error a call raises; a call that raises nothing fails the test.
com::Error Caught(const std::function<void()>& f);

// Wrapped description lines.
bool HasLine(const com::Error& e, const std::string& line);

com::ObjectPtr Create(const char* progid);

}  // namespace utility_test
