#pragma once
// An installation for one test: a temporary folder of its own with a class registry (ZEQO_REGISTRY) that holds
// the libraries the test loads, and ZEQO_CONFIG naming config.json in that folder. With a database
// (InstallationTest), the product schema and the directory's tables in a fresh database on each engine and a
// configuration whose connections point at it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/TestDatabase.h"

namespace install {
struct Configuration;  // Install/Install.h
}

namespace zeqo::test {

// The files of the libraries the test program loads, as zeqo_component_test lists them (ZEQO_TEST_LIBRARIES).
std::vector<std::string> TestLibraries();

// The product database's connection in the configuration.
struct DatabaseSettings {
  int32_t commandTimeout = 60;
  int32_t connectionTimeout = 15;
  int32_t cursorLocation = 2;
  std::string siteName = "Quor";  // empty: the site entry carries no name
};

class Installation {
 public:
  // Registers the libraries in the folder's registry.
  explicit Installation(const std::vector<std::string>& libraries = TestLibraries());
  ~Installation();  // removes the folder; unsets ZEQO_REGISTRY and ZEQO_CONFIG
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string ConfigPath() const;
  std::string LogPath() const;

  // Writes config.json as given (also text that is not a valid configuration).
  void WriteRawConfig(const std::string& text) const;
  // Writes config.json: the installation directory, the log file, then the given members (JSON text).
  void WriteConfig(const std::string& installDirectory, const std::string& members = {}) const;
  // Writes the configuration of an installation on one database: the application "Fenwa" with the connection
  // "Maldra", its CONNECTIONS section and one site whose file holds the directory's service account;
  // "VylServer" with "Tircom"; both connections on connectionString. The installation directory is Dir().
  void WriteDatabaseConfig(const std::string& connectionString, const DatabaseSettings& settings = {}) const;
  // That configuration, for a fixture that adds to it before writing it (install::WriteConfiguration).
  install::Configuration DatabaseConfig(const std::string& connectionString, const DatabaseSettings& settings = {}) const;

  // The entries of the log written so far.
  std::vector<std::string> LogLines() const;

 private:
  std::string dir_;
};

// A test run once per engine (instantiate with ZEQO_INSTANTIATE_DATABASE_TEST) on an installation: the product
// schema and the directory's tables in the test's database, the configuration on it, the loaded libraries
// registered.
class InstallationTest : public DatabaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What a suite changes: the connection settings, and the common database's own tables.
  virtual DatabaseSettings Settings() const { return {}; }
  virtual bool WithCommonSchema() const { return false; }

  const std::string& Dir() const { return installation_->Dir(); }
  Installation& Inst() const { return *installation_; }
  std::vector<std::string> LogLines() const { return installation_->LogLines(); }

  // Runs f on a thread of its own. The libraries read the connection settings once per thread, so a thread
  // per test keeps every test on its own database also when one process runs several tests.
  static void OnFreshThread(const std::function<void()>& f);

 private:
  std::unique_ptr<Installation> installation_;
};

}  // namespace zeqo::test
