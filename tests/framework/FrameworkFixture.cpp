#include "FrameworkFixture.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "com/Error.h"
#include "com/Registry.h"

namespace fs = std::filesystem;

namespace fwtest {

fs::path FrameworkTest::suiteDir_;

Raised Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  }
  return {};
}

void FrameworkTest::SetUpTestSuite() {
  suiteDir_ = fs::temp_directory_path() / ("zeqo-fw-" + std::to_string(::getpid()));
  fs::create_directories(suiteDir_);
  setenv("ZEQO_REGISTRY", (suiteDir_ / "registry.json").c_str(), 1);
  com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
}

void FrameworkTest::TearDownTestSuite() {
  unsetenv("ZEQO_CONFIG");
  fs::remove_all(suiteDir_);
}

void FrameworkTest::SetUp() {
  static std::atomic<int> n{0};
  dir_ = suiteDir_ / ("t" + std::to_string(++n));
  fs::create_directories(dir_);
  setenv("ZEQO_CONFIG", ConfigPath().c_str(), 1);
}

void FrameworkTest::TearDown() { fs::remove_all(dir_); }

void FrameworkTest::WriteRawConfig(const std::string& text) const {
  std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
  out << text;
}

com::ObjectPtr FrameworkTest::New(const char* progid) { return com::CreateObject(progid); }

com::Variant FrameworkTest::Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

com::Variant FrameworkTest::Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>&& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

}  // namespace fwtest
