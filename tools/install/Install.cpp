/*
 * Turns a Configuration into the config.json tree, writes it and the site account, points a
 * process at an installation folder and builds database schemas. ToJson writes installDirectory,
 * the optional logFile and sections, then the product application with its Maldra connection and
 * CONNECTIONS timeouts, optional parameters and sites, and adds VylServer only when a common
 * connection is given. Enter sets ZEQO_REGISTRY and ZEQO_CONFIG before registering libraries;
 * Leave clears both. The create functions probe for a marker table and build a schema only when
 * the probe fails.
 */
#include "Install/Install.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "Lib/Lib_Schema.h"
#include "Suite/StandInSchemas.h"
#include "VylenorFramework/Setup.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/Registry.h"

namespace install {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Each key is prefixed with the connection's name: "Maldra" gives MaldraConnection_CommandTimeout,
// MaldraConnection_ConnectionTimeout and MaldraConnection_CursorLocation.
OrderedJson Connections(const std::string& name, const ConnectionSettings& s) {
  return {{name + "Connection_CommandTimeout", s.commandTimeout},
          {name + "Connection_ConnectionTimeout", s.connectionTimeout},
          {name + "Connection_CursorLocation", s.cursorLocation}};
}

// Probes by counting the table's rows; any com::Error from the query reads as the table being
// absent, and the count itself is discarded.
bool HasTable(const std::shared_ptr<ado::Connection>& cn, const std::string& table) {
  try {
    cn->Execute("SELECT COUNT(*) FROM " + table);
    return true;
  } catch (const com::Error&) {
    return false;
  }
}

}  // namespace

// ordered_json keeps insertion order, so the file lists entries in the order they are added here.
OrderedJson ToJson(const Configuration& c) {
  OrderedJson config = {{"installDirectory", c.installDirectory}};
  if (!c.logFile.empty()) config["logFile"] = c.logFile;
  if (!c.sections.is_null()) config["sections"] = c.sections;
  OrderedJson app = {{"connectionStrings", {{"Maldra", c.product}}},
                     {"sections", {{"CONNECTIONS", Connections("Maldra", c.productSettings)}}}};
  // The same parameters object is copied into GLOBAL when asked, inside the application's
  // sections, not the installation's own top-level ones.
  if (!c.parameters.is_null()) {
    app["sections"]["TENDARAPARAMETERS"] = c.parameters;
    if (c.parametersAsGlobal) app["sections"]["GLOBAL"] = c.parameters;
  }
  if (!c.sites.empty()) {
    app["sites"] = OrderedJson::array();
    for (const auto& site : c.sites) {
      OrderedJson entry = OrderedJson::object();
      if (!site.name.empty()) entry["name"] = site.name;
      entry["configDir"] = site.configDir;
      app["sites"].push_back(entry);
    }
  }
  // The application's name is the key, "Fenwa" unless the Configuration names another.
  config["applications"] = {{c.application, app}};
  if (!c.common.empty()) {
    OrderedJson common = {{"connectionStrings", {{"Tircom", c.common}}}};
    // Without commonSettings the VylServer application carries its connection string but no
    // CONNECTIONS section.
    if (c.commonSettings) common["sections"] = {{"CONNECTIONS", Connections("Tircom", *c.commonSettings)}};
    config["applications"]["VylServer"] = common;
  }
  return config;
}

// indent -1 makes dump write one compact line; a positive indent spreads the file over lines.
void WriteConfiguration(const std::string& path, const Configuration& config, int indent) {
  vylenor::WriteConfiguration(path, ToJson(config).dump(indent));
}

void WriteSiteAccount(const std::string& siteDir, const std::string& user, const std::string& code) {
  vylenor::WriteSiteConfiguration(siteDir, {{"MEMBERSHIP", {{"MemScriptUser", user}, {"MemScriptCode", code}, {"LDAPRoot", ""}}}});
}

std::string ConfigPath(const std::string& dir) { return (fs::path(dir) / "config.json").string(); }
std::string RegistryPath(const std::string& dir) { return (fs::path(dir) / "registry.json").string(); }
std::string LogPath(const std::string& dir) { return (fs::path(dir) / "log" / "zeqo.log").string(); }

// mkdtemp replaces the trailing XXXXXX inside base's own buffer, so on success base already holds
// the created folder's path.
std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string base = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(base.data())) throw std::runtime_error("cannot create a temporary folder for the installation");
  return base;
}

void Enter(const std::string& dir, const std::vector<std::string>& libraries) {
  ::setenv("ZEQO_REGISTRY", RegistryPath(dir).c_str(), 1);
  ::setenv("ZEQO_CONFIG", ConfigPath(dir).c_str(), 1);
  for (const auto& lib : libraries) com::RegisterLibrary(lib);
}

void Leave() {
  ::unsetenv("ZEQO_REGISTRY");
  ::unsetenv("ZEQO_CONFIG");
}

// CONTRACTHEADER serves as the marker: when it answers a query the product schema is left alone.
void CreateProductDatabase(const std::string& connectionString) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  if (!HasTable(cn, "CONTRACTHEADER")) Lib::CreateProductSchema(cn);
  cn->Close();
}

void CreateCommonDatabase(const std::string& connectionString, bool standIns) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(connectionString));
  if (!HasTable(cn, "INSTALLEDLANGUAGE")) {
    Lib::CreateCommonSchema(cn);
    cn->Execute("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1033, 'English')");
  }
  cn->Close();
  vylenor::CreateMembershipSchema(connectionString);
  if (standIns) suite::CreateStandInSchemas(connectionString);
}

}  // namespace install
