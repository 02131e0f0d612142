/*
 * Builds each utility test's installation and lets a test swap in its own configuration class for
 * the framework's one. Installation creates the install folder below the test's folder and writes
 * the default configuration through the shared fixture. CountedConfiguration registers a factory
 * under the configuration's class name that counts each object it makes; those objects answer
 * InstallDirectory from a file-scope string that MoveTo changes, and the destructor unregisters
 * the factory. The count and directory are globals, so a second CountedConfiguration resets the
 * count, and destroying either one removes the factory.
 */
#include "UtilityEnv.h"

#include <filesystem>

#include "com/Dispatch.h"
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
  // Only a whole line counts: it must sit between two CRLF pairs, so text that merely contains the
  // line, or a line at the very start or end without a CRLF on each side, is not found.
  return e.Description().find("\r\n" + line + "\r\n") != std::string::npos;
}

com::ObjectPtr Create(const char* progid) { return com::CreateObject(progid); }

namespace {

int g_created = 0;
std::string g_install;

class ConfigurationDouble : public com::Object {
 public:
  std::string InstallDirectory() { return g_install; }
  const com::DispatchTable* Dispatch() const override {
    static const com::DispatchTable t = com::DispatchBuilder<ConfigurationDouble>()
                                            .Method("InstallDirectory", &ConfigurationDouble::InstallDirectory)
                                            .Build();
    return &t;
  }
};

}  // namespace

CountedConfiguration::CountedConfiguration(const std::string& install) {
  g_created = 0;
  g_install = install;
  com::RegisterFactory("Vylenor.Configuration", [] {
    ++g_created;
    return std::make_shared<ConfigurationDouble>();
  });
}

CountedConfiguration::~CountedConfiguration() { com::UnregisterFactory("Vylenor.Configuration"); }

int CountedConfiguration::Created() const { return g_created; }

void CountedConfiguration::MoveTo(const std::string& install) { g_install = install; }

}  // namespace utility_test
