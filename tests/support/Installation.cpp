/*
 * Gives each test its own installation folder and writes the configuration files the libraries
 * read from it. The folder is created before install::Enter registers the libraries, and the
 * destructor removes it before install::Leave. InstallationTest builds on DatabaseTest: once the
 * test's database exists, it creates the installation, the schemas and a configuration that points
 * at that database. OnFreshThread runs a callable on a new thread and rethrows any exception it
 * raised on the calling thread.
 */
#include "support/Installation.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Install/Install.h"
#include "Lib/Lib_Schema.h"
#include "VylenorFramework/Setup.h"

namespace zeqo::test {

namespace fs = std::filesystem;

Installation::Installation(const std::vector<std::string>& libraries)
    : dir_(install::MakeTemporaryFolder("zeqo-test-")) {
  // dir_ is already set by the initializer, so the folder exists when Enter registers the
  // libraries in it.
  install::Enter(dir_, libraries);
}

Installation::~Installation() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder cannot be removed.
  fs::remove_all(dir_, ec);
  install::Leave();
}

std::string Installation::ConfigPath() const { return install::ConfigPath(dir_); }
std::string Installation::LogPath() const { return install::LogPath(dir_); }

void Installation::WriteRawConfig(const std::string& text) const {
  // With trunc and binary, the text replaces any earlier file byte for byte, so malformed
  // configurations reach the reader unchanged.
  std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
  out << text;
}

void Installation::WriteConfig(const std::string& installDirectory, const std::string& members) const {
  // json::dump quotes and escapes both paths, so a path containing a quote or a backslash still
  // gives valid JSON.
  std::string text = "{\"installDirectory\": " + nlohmann::json(installDirectory).dump() +
                     ", \"logFile\": " + nlohmann::json(LogPath()).dump();
  // members is spliced in as raw JSON text; when it is empty the result is just
  // {"installDirectory": ..., "logFile": ...}.
  if (!members.empty()) text += ", " + members;
  text += "}";
  vylenor::WriteConfiguration(ConfigPath(), text);
}

install::Configuration Installation::DatabaseConfig(const std::string& connectionString,
                                                    const DatabaseSettings& s) const {
  install::Configuration c;
  c.installDirectory = dir_;
  c.logFile = LogPath();
  // The product and common connections share one string, so both point at the same test database.
  c.product = c.common = connectionString;
  c.productSettings = {s.commandTimeout, s.connectionTimeout, s.cursorLocation};
  c.sites = {{s.siteName, dir_ + "/site"}};
  return c;
}

void Installation::WriteDatabaseConfig(const std::string& connectionString, const DatabaseSettings& s) const {
  install::WriteConfiguration(ConfigPath(), DatabaseConfig(connectionString, s));
  // The service account file goes into the same site folder that DatabaseConfig names.
  install::WriteSiteAccount(dir_ + "/site", "svc", "test-code");
}

std::vector<std::string> Installation::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(LogPath());
  // When no log file exists yet, the stream fails at once and the result is an empty vector.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void InstallationTest::SetUp() {
  DatabaseTest::SetUp();
  // After a skip or a failed base SetUp, no installation is made; TearDown's reset then has
  // nothing to do.
  if (IsSkipped() || HasFatalFailure()) return;
  installation_ = std::make_unique<Installation>();
  Lib::CreateProductSchema(Connect());
  if (WithCommonSchema()) Lib::CreateCommonSchema(Connect());
  vylenor::CreateMembershipSchema(ConnectionString());
  // The configuration is written only after every schema exists on the database it names.
  installation_->WriteDatabaseConfig(ConnectionString(), Settings());
}

void InstallationTest::TearDown() {
  // The installation is released before the database, so its folder is removed and install::Leave
  // runs first.
  installation_.reset();
  DatabaseTest::TearDown();
}

void InstallationTest::OnFreshThread(const std::function<void()>& f) {
  std::exception_ptr failure;
  // Capturing by reference works because join() returns before failure and f go out of scope.
  std::thread t([&] {
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  t.join();
  // Rethrowing on the caller's thread lets the test's own assertions and handlers see the error.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zeqo::test
