#include "support/Installation.h"

#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "Lib/Lib_Schema.h"
#include "VylenorFramework/Setup.h"
#include "com/Registry.h"

namespace zeqo::test {

namespace fs = std::filesystem;

Installation::Installation(const std::vector<std::string>& libraries) {
  std::string base = (fs::temp_directory_path() / "zeqo-test-XXXXXX").string();
  if (!::mkdtemp(base.data())) throw std::runtime_error("cannot create a temporary folder for the installation");
  dir_ = base;
  ::setenv("ZEQO_REGISTRY", (dir_ + "/registry.json").c_str(), 1);
  ::setenv("ZEQO_CONFIG", ConfigPath().c_str(), 1);
  for (const auto& lib : libraries) com::RegisterLibrary(lib);
}

Installation::~Installation() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
  ::unsetenv("ZEQO_REGISTRY");
  ::unsetenv("ZEQO_CONFIG");
}

void Installation::WriteRawConfig(const std::string& text) const {
  std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
  out << text;
}

void Installation::WriteConfig(const std::string& installDirectory, const std::string& members) const {
  std::string text = "{\"installDirectory\": " + nlohmann::json(installDirectory).dump() +
                     ", \"logFile\": " + nlohmann::json(LogPath()).dump();
  if (!members.empty()) text += ", " + members;
  text += "}";
  vylenor::WriteConfiguration(ConfigPath(), text);
}

void Installation::WriteDatabaseConfig(const std::string& connectionString, const DatabaseSettings& s) const {
  nlohmann::json site = {{"configDir", dir_ + "/site"}};
  if (!s.siteName.empty()) site["name"] = s.siteName;
  nlohmann::json config = {{"installDirectory", dir_},
                           {"logFile", LogPath()},
                           {"applications",
                            {{"Fenwa",
                              {{"connectionStrings", {{"Maldra", connectionString}}},
                               {"sections",
                                {{"CONNECTIONS",
                                  {{"MaldraConnection_CommandTimeout", s.commandTimeout},
                                   {"MaldraConnection_ConnectionTimeout", s.connectionTimeout},
                                   {"MaldraConnection_CursorLocation", s.cursorLocation}}}}},
                               {"sites", nlohmann::json::array({site})}}},
                             {"VylServer", {{"connectionStrings", {{"Tircom", connectionString}}}}}}}};
  vylenor::WriteConfiguration(ConfigPath(), config.dump());
  vylenor::WriteSiteConfiguration(
      dir_ + "/site", {{"MEMBERSHIP", {{"MemScriptUser", "svc"}, {"MemScriptCode", "test-code"}, {"LDAPRoot", ""}}}});
}

std::vector<std::string> Installation::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(LogPath());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void InstallationTest::SetUp() {
  DatabaseTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  installation_ = std::make_unique<Installation>();
  Lib::CreateProductSchema(Connect());
  if (WithCommonSchema()) Lib::CreateCommonSchema(Connect());
  vylenor::CreateMembershipSchema(ConnectionString());
  installation_->WriteDatabaseConfig(ConnectionString(), Settings());
}

void InstallationTest::TearDown() {
  installation_.reset();
  DatabaseTest::TearDown();
}

void InstallationTest::OnFreshThread(const std::function<void()>& f) {
  std::exception_ptr failure;
  std::thread t([&] {
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zeqo::test
