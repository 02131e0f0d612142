#pragma once
// A private installation per test: a class registry holding the utility and framework libraries, and a
// configuration file whose installation directory is a temporary folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "com/Error.h"
#include "com/Object.h"

namespace utility_test {

class UtilityTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the configuration file: the given members after "installDirectory" and "logFile".
  void WriteConfig(const std::string& members = {});
  std::string dir_;      // the test's folder
  std::string install_;  // the installation directory
};

// The error a call raises; a call that raises nothing fails the test.
com::Error Caught(const std::function<void()>& f);

// Wrapped description lines.
bool HasLine(const com::Error& e, const std::string& line);

com::ObjectPtr Create(const char* progid);

}  // namespace utility_test
