#pragma once
// A temporary installation per test: the framework library registered in a private registry, and
// ZEQO_CONFIG pointing at a configuration file of the test's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/Object.h"

namespace fwtest {

struct Raised {
  int32_t number = 0;
  std::string source;
  std::string description;
};
// The error the call raises; number 0 when it raises none.
Raised Catch(const std::function<void()>& f);

class FrameworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Dir() const { return dir_; }
  std::string ConfigPath() const { return (dir_ / "config.json").string(); }
  // Writes the configuration file as given (also text that is not a valid configuration).
  void WriteRawConfig(const std::string& text) const;
  static com::ObjectPtr New(const char* progid);
  // Calls by name with the arguments by reference, as the components do.
  static com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>& args);
  static com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>&& args = {});

 private:
  static std::filesystem::path suiteDir_;
  std::filesystem::path dir_;
};

}  // namespace fwtest
