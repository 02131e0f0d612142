#pragma once
// Writing an installation: its configuration file, the site file with the directory's service account, the
// folder a process is pointed at (ZEQO_CONFIG, ZEQO_REGISTRY) with the libraries registered in it, and the
// databases' tables. One writer for the host's `zeqo init`, the test fixtures and the benchmarks.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace install {

// A connection's CONNECTIONS entries (<Name>Connection_CommandTimeout, ..._ConnectionTimeout,
// ..._CursorLocation).
struct ConnectionSettings {
  int32_t commandTimeout = 60;
  int32_t connectionTimeout = 15;
  int32_t cursorLocation = 2;
};

struct Site {
  std::string name;  // empty: the entry carries no name
  std::string configDir;
};

// What config.json holds. Empty texts and null members leave their entries out.
struct Configuration {
  std::string installDirectory;
  std::string logFile;
  nlohmann::ordered_json sections;  // the installation's own sections
  std::string application = "Fenwa";  // the product's application, its connection "Maldra"
  std::string product;
  ConnectionSettings productSettings;
  nlohmann::ordered_json parameters;  // the application's TENDARAPARAMETERS
  bool parametersAsGlobal = false;    // the same entries also as the application's GLOBAL section
  std::vector<Site> sites;
  std::string common;  // "VylServer"'s connection "Tircom"
  std::optional<ConnectionSettings> commonSettings;
};

nlohmann::ordered_json ToJson(const Configuration& config);
// Checked and written atomically, readable by its owner only (vylenor::WriteConfiguration); indent as for dump.
void WriteConfiguration(const std::string& path, const Configuration& config, int indent = -1);
// The site's siteConfiguration.xml with the directory's service account (MEMBERSHIP section).
void WriteSiteAccount(const std::string& siteDir, const std::string& user, const std::string& code);

// The files of an installation folder.
std::string ConfigPath(const std::string& dir);
std::string RegistryPath(const std::string& dir);
std::string LogPath(const std::string& dir);

// A new private folder below the temporary folder, named prefix and a unique suffix.
std::string MakeTemporaryFolder(const std::string& prefix);
// Points this process at the installation in dir (ZEQO_CONFIG and ZEQO_REGISTRY) and registers the libraries
// in its registry; Leave unsets both.
void Enter(const std::string& dir, const std::vector<std::string>& libraries);
void Leave();

// The product schema on the connection's database, unless it has CONTRACTHEADER already.
void CreateProductDatabase(const std::string& connectionString);
// The common database: its own tables (unless INSTALLEDLANGUAGE is there; then English is installed), the
// directory's tables; with standIns, the tables of the outside components' stand-ins.
void CreateCommonDatabase(const std::string& connectionString, bool standIns);

}  // namespace install
