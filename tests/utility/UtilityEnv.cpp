#include "UtilityEnv.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "VylenorFramework/Setup.h"
#include "com/Registry.h"

namespace utility_test {

void Installation::Create() {
  std::string base = (std::filesystem::temp_directory_path() / "zeqo-utility-XXXXXX").string();
  if (!::mkdtemp(base.data())) throw std::runtime_error("cannot create a temporary folder");
  dir = base;
  install = dir + "/install";
  std::filesystem::create_directories(install);
  ::setenv("ZEQO_REGISTRY", (dir + "/registry.json").c_str(), 1);
  ::setenv("ZEQO_CONFIG", (dir + "/config.json").c_str(), 1);
  com::RegisterLibrary(ZEQO_UTILITY_LIB);
  com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
  WriteConfig();
}

void Installation::Remove() {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ::unsetenv("ZEQO_REGISTRY");
  ::unsetenv("ZEQO_CONFIG");
  dir.clear();
}

void Installation::WriteConfig(const std::string& members) const {
  std::string text = "{\"installDirectory\": \"" + install + "\", \"logFile\": \"" + dir + "/log/vylenor.log\"";
  if (!members.empty()) text += ", " + members;
  text += "}";
  vylenor::WriteConfiguration(dir + "/config.json", text);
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
