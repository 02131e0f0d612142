#pragma once
// The fixture of the stand-in tests: the framework and the stand-ins registered once per program, and a
// configuration whose common database is the test's database.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "VylenorFramework/Setup.h"
#include "com/Registry.h"
#include "support/TestDatabase.h"

namespace suite_test {

class StandInTest : public zeqo::test::DatabaseTest {
 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
      fs::path d = fs::temp_directory_path() / ("zeqo-suite-" + std::to_string(::getpid()));
      fs::create_directories(d);
      setenv("ZEQO_REGISTRY", (d / "registry.json").c_str(), 1);
      com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
      com::RegisterLibrary(ZEQO_SUITE_LIB);
      return d;
    }();
    setenv("ZEQO_CONFIG", (dir / "config.json").c_str(), 1);
  }
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    vylenor::WriteConfiguration(
        getenv("ZEQO_CONFIG"),
        R"({"applications": {"VylServer": {"connectionStrings": {"Tircom": ")" + ConnectionString() + "\"}}}}");
  }
};

}  // namespace suite_test
