#include "UtilityEnv.h"

#include <stdlib.h>

#include <filesystem>

#include "VylenorFramework/Setup.h"
#include "com/Registry.h"

namespace utility_test {

void UtilityTest::SetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "zeqo-utility-XXXXXX").string();
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  dir_ = base;
  install_ = dir_ + "/install";
  std::filesystem::create_directories(install_);
  ::setenv("ZEQO_REGISTRY", (dir_ + "/registry.json").c_str(), 1);
  ::setenv("ZEQO_CONFIG", (dir_ + "/config.json").c_str(), 1);
  com::RegisterLibrary(ZEQO_UTILITY_LIB);
  com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
  WriteConfig();
}

void UtilityTest::TearDown() {
  std::error_code ec;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
  ::unsetenv("ZEQO_REGISTRY");
  ::unsetenv("ZEQO_CONFIG");
}

void UtilityTest::WriteConfig(const std::string& members) {
  std::string text = "{\"installDirectory\": \"" + install_ + "\", \"logFile\": \"" + dir_ + "/log/vylenor.log\"";
  if (!members.empty()) text += ", " + members;
  text += "}";
  vylenor::WriteConfiguration(dir_ + "/config.json", text);
}

com::Error Caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return com::Error();
}

bool HasLine(const com::Error& e, const std::string& line) {
  return e.Description().find("\r\n" + line + "\r\n") != std::string::npos;
}

com::ObjectPtr Create(const char* progid) { return com::CreateObject(progid); }

}  // namespace utility_test
