#include "Init.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>

#include "JsonValue.h"
#include "Lib/Lib_Schema.h"
#include "VylenorFramework/Setup.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Registry.h"

namespace zeqo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The directory service account's code: made up per installation, never built in.
std::string NewSecret() {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 24; ++i) s += kChars[rd() % (sizeof kChars - 1)];
  return s;
}

std::string DefaultDir() {
  if (const char* c = std::getenv("ZEQO_CONFIG"); c && *c) return fs::path(c).parent_path().string();
  return fs::path(com::RegistryPath()).parent_path().string();
}

bool HasTable(const std::shared_ptr<ado::Connection>& cn, const std::string& table) {
  try {
    cn->Execute("SELECT COUNT(*) FROM " + table);
    return true;
  } catch (const com::Error&) {
    return false;
  }
}

void CreateSchemas(const std::string& product, const std::string& common) {
  auto cn = ado::Connection::New();
  cn->Open(com::Variant(product));
  if (!HasTable(cn, "CONTRACTHEADER")) Lib::CreateProductSchema(cn);
  cn->Close();
  auto cc = ado::Connection::New();
  cc->Open(com::Variant(common));
  if (!HasTable(cc, "INSTALLEDLANGUAGE")) {
    Lib::CreateCommonSchema(cc);
    cc->Execute("INSERT INTO INSTALLEDLANGUAGE (LOCALEID, LANGUAGEDESCRIPTION) VALUES (1033, 'English')");
  }
  cc->Close();
  vylenor::CreateMembershipSchema(common);
}

// The component libraries built beside the host (test libraries excluded).
std::vector<std::string> BuiltLibraries() {
  std::vector<std::string> libs;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return libs;
  fs::path dir = exe.parent_path().parent_path() / "lib";
  for (auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (e.path().extension() != ".so" || name.rfind("lib", 0) == 0 || name.rfind("ZeqoTest", 0) == 0) continue;
    libs.push_back(fs::canonical(e.path()).string());
  }
  std::sort(libs.begin(), libs.end());
  return libs;
}

}  // namespace

int Init(const std::vector<std::string>& args) {
  std::string dir, postgres;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) dir = args[++i];
    else if (args[i] == "--postgres" && i + 1 < args.size()) postgres = args[++i];
    else com::Raise(com::err::InvalidCall, kSource, "usage: zeqo init [--dir D] [--postgres CONN]");
  }
  if (dir.empty()) dir = DefaultDir();
  fs::create_directories(dir);
  dir = fs::canonical(dir).string();

  const std::string configPath = (fs::path(dir) / "config.json").string();
  const std::string siteDir = (fs::path(dir) / "sites" / "quor").string();
  const std::string product = postgres.empty() ? "Provider=SQLite;Data Source=" + dir + "/quor.db" : postgres;
  const std::string common = postgres.empty() ? "Provider=SQLite;Data Source=" + dir + "/common.db" : postgres;

  json config = {
      {"installDirectory", dir},
      {"logFile", dir + "/log/zeqo.log"},
      {"sections",
       {{"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
        {"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", dir + "/mail/pickup"}}},  // mails without a server
        {"GLOBAL",
         {{"NONSECUREHOSTNAME", "localhost"}, {"SECUREHOSTNAME", "localhost"}, {"APPLICATIONDIRECTORY", "quor"}}}}},
      {"applications",
       {{"Fenwa",
         {{"connectionStrings", {{"Maldra", product}}},
          {"sections",
           {{"CONNECTIONS",
             {{"MaldraConnection_CommandTimeout", 30},
              {"MaldraConnection_ConnectionTimeout", 15},
              {"MaldraConnection_CursorLocation", 3}}},
            {"TENDARAPARAMETERS",
             {{"CENTRALFILESTORAGE", 0},
              {"FILESTORAGEPATH", dir + "/central"},
              {"ORIGINATINGEMAIL", "quor@localhost"}}}}},
          {"sites", json::array({{{"name", "Quor"}, {"configDir", siteDir}}})}}},
        {"VylServer",
         {{"connectionStrings", {{"Tircom", common}}},
          {"sections",
           {{"CONNECTIONS",
             {{"TircomConnection_CommandTimeout", 30},
              {"TircomConnection_ConnectionTimeout", 15},
              {"TircomConnection_CursorLocation", 3}}}}}}}}}};
  vylenor::WriteConfiguration(configPath, config.dump(2));
  if (!fs::exists(fs::path(siteDir) / "siteConfiguration.xml"))
    vylenor::WriteSiteConfiguration(
        siteDir,
        {{"MEMBERSHIP", {{"MemScriptUser", "quor-directory"}, {"MemScriptCode", NewSecret()}, {"LDAPRoot", ""}}}});

  CreateSchemas(product, common);

  // The registry lives beside the configuration unless the caller named one.
  if (!std::getenv("ZEQO_REGISTRY")) setenv("ZEQO_REGISTRY", (fs::path(dir) / "registry.json").c_str(), 1);
  json registered = json::array();
  for (auto& lib : BuiltLibraries()) {
    com::RegisterLibrary(lib);
    registered.push_back(fs::path(lib).filename().string());
  }

  json out = {{"initialised", dir},
              {"config", configPath},
              {"registry", com::RegistryPath()},
              {"engine", postgres.empty() ? "SQLite" : "PostgreSQL"},
              {"libraries", registered}};
  std::cout << out.dump() << '\n' << std::flush;
  return 0;
}

}  // namespace zeqo
