#pragma once
// A temporary installation per test: the framework library registered in a private registry, and ZEQO_CONFIG
// pointing at a configuration file in the test's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/Object.h"
#include "support/Installation.h"

namespace fwtest {

struct Raised {
  int32_t number = 0;
  std::string source;
  std::string description;
};
// The error the call raises; number 0 when it raises none.
Raised Catch(const std::function<void()>& f);

com::ObjectPtr New(const char* progid);
// Calls by name with the arguments by reference, as the components do.
com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>& args);
com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>&& args = {});

// The shared installation fixture (a registry with the framework library, ZEQO_CONFIG in the test's folder),
// with its folder as a path.
class Installation : public zeqo::test::Installation {
 public:
  std::filesystem::path Dir() const { return zeqo::test::Installation::Dir(); }
};

class FrameworkTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir() const { return installation_.Dir(); }
  std::string ConfigPath() const { return installation_.ConfigPath(); }
  void WriteRawConfig(const std::string& text) const { installation_.WriteRawConfig(text); }

 private:
  Installation installation_;
};

}  // namespace fwtest
