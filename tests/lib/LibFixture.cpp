/*
 * Prepares a fresh installation for each library test on the engine under test. After the base
 * database setup, it makes a per-process temporary folder and builds the product, common and
 * membership schemas. It writes a configuration whose connection strings all name the test
 * database, points the environment at that folder's files, and registers the framework library.
 * TearDown deletes the folder before the base teardown.
 */
#include "LibFixture.h"

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "Lib/Lib_Schema.h"
#include "VylenorFramework/Setup.h"
#include "com/Registry.h"

namespace zeqo::test {

namespace fs = std::filesystem;

void LibTest::SetUp() {
  DatabaseTest::SetUp();
  // On a skip or fatal failure dir_ stays empty, so TearDown deletes nothing.
  if (IsSkipped() || HasFatalFailure()) return;
  // The name holds only the process id, e.g. zeqo-lib-4242, so tests in one process reuse one
  // folder, which TearDown empties between them.
  dir_ = (fs::temp_directory_path() / ("zeqo-lib-" + std::to_string(::getpid()))).string();
  fs::create_directories(dir_);
  Lib::CreateProductSchema(Connect());
  Lib::CreateCommonSchema(Connect());
  vylenor::CreateMembershipSchema(ConnectionString());
  nlohmann::json config = {{"installDirectory", dir_},
                           {"logFile", dir_ + "/log/zeqo.log"},
                           {"applications",
                            {{"Fenwa",
                              {{"connectionStrings", {{"Maldra", ConnectionString()}}},
                               {"sections",
                                {{"CONNECTIONS",
                                  {{"MaldraConnection_CommandTimeout", 30},
                                   {"MaldraConnection_ConnectionTimeout", 15},
                                   {"MaldraConnection_CursorLocation", 3}}}}},
                               {"sites", nlohmann::json::array({{{"configDir", dir_ + "/site"}}})}}},
                             {"VylServer", {{"connectionStrings", {{"Tircom", ConnectionString()}}}}}}}};
  vylenor::WriteConfiguration(dir_ + "/config.json", config.dump());
  vylenor::WriteSiteConfiguration(
      dir_ + "/site", {{"MEMBERSHIP", {{"MemScriptUser", "svc"}, {"MemScriptCode", "test-code"}, {"LDAPRoot", ""}}}});
  setenv("ZEQO_CONFIG", (dir_ + "/config.json").c_str(), 1);
  setenv("ZEQO_REGISTRY", (dir_ + "/registry.json").c_str(), 1);
  // Registration runs last, once both environment paths are set.
  com::RegisterLibrary(ZEQO_FRAMEWORK_LIB);
}

void LibTest::TearDown() {
  if (!dir_.empty()) fs::remove_all(dir_);
  DatabaseTest::TearDown();
}

}  // namespace zeqo::test
