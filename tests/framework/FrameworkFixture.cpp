#include "FrameworkFixture.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "com/Error.h"
#include "com/Registry.h"

namespace fs = std::filesystem;

namespace fwtest {

namespace {

// The process's folder with the registry; removed when the tests end.
struct SuiteFolder {
  fs::path dir;
  SuiteFolder() : dir(fs::temp_directory_path() / ("zeqo-fw-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    setenv("ZEQO_REGISTRY", (dir / "registry.json").c_str(), 1);
    com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
  }
  ~SuiteFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& Suite() {
  static SuiteFolder folder;
  return folder.dir;
}

}  // namespace

Raised Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return {e.Number(), e.Source(), e.Description()};
  }
  return {};
}

com::ObjectPtr New(const char* progid) { return com::CreateObject(progid); }

com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

com::Variant Call(const com::ObjectPtr& o, const char* member, std::vector<com::Variant>&& args) {
  return o->Invoke(member, com::DispKind::Method, args);
}

Installation::Installation() {
  static std::atomic<int> n{0};
  dir_ = Suite() / ("t" + std::to_string(++n));
  fs::create_directories(dir_);
  setenv("ZEQO_CONFIG", ConfigPath().c_str(), 1);
}

Installation::~Installation() {
  unsetenv("ZEQO_CONFIG");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void Installation::WriteRawConfig(const std::string& text) const {
  std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace fwtest
