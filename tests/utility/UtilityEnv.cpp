#include "UtilityEnv.h"

#include <filesystem>

#include "com/Registry.h"

namespace utility_test {

Installation::Installation() : dir(Dir()), install(Dir() + "/install") {
  std::filesystem::create_directories(install);
  WriteConfig();
}

void Installation::WriteConfig(const std::string& members) const {
  zeqo::test::Installation::WriteConfig(install, members);
}

bool HasLine(const com::Error& e, const std::string& line) {
  return e.Description().find("\r\n" + line + "\r\n") != std::string::npos;
}

com::ObjectPtr Create(const char* progid) { return com::CreateObject(progid); }

}  // namespace utility_test
