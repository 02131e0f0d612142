/*
 * Implements zeqo init: parses the flags, settles which databases an installation folder uses,
 * merges the wanted configuration into any config.json already there, writes a site account,
 * builds the schemas, registers the libraries built beside the program and prints a JSON summary.
 * Every check that can refuse (the connection string, an unreadable configuration, an engine
 * switch without --change-engine or over stored attachments) runs before anything is written. An
 * Undo object notes the folder first and, unless Done is reached after the last step, removes what
 * init added and puts the kept config.json text back.
 */
#include "Init.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "Install/Install.h"
#include "JsonValue.h"
#include "VylenorFramework/Setup.h"
#include "ado/Connection.h"
#include "ado/Recordset.h"
#include "com/Path.h"
#include "com/Registry.h"

namespace zeqo {

namespace fs = std::filesystem;
using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// The directory service account's code: made up per installation, never built in.
std::string NewSecret() {
  // sizeof counts the terminating NUL, so subtracting 1 keeps every index on a real character.
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 24; ++i) s += kChars[rd() % (sizeof kChars - 1)];
  return s;
}

std::string DefaultDir() {
  // With ZEQO_CONFIG set and non-empty, its folder is the installation: /srv/z/config.json gives
  // /srv/z; otherwise the registry file's folder is used.
  if (const char* c = std::getenv("ZEQO_CONFIG"); c && *c) return fs::path(c).parent_path().string();
  return fs::path(com::RegistryPath()).parent_path().string();
}

// The component libraries built beside the host (test libraries excluded).
std::vector<std::string> BuiltLibraries() {
  std::vector<std::string> libs;
  std::error_code ec;
  // With the program at <prefix>/bin/zeqo, the libraries are looked for in <prefix>/lib; without
  // /proc/self/exe the list stays empty.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return libs;
  fs::path dir = exe.parent_path().parent_path() / "lib";
  for (auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    // Files not ending in .so, names starting with "lib" and test libraries starting with
    // "ZeqoTest" are skipped.
    if (e.path().extension() != ".so" || name.rfind("lib", 0) == 0 || name.rfind("ZeqoTest", 0) == 0) continue;
    libs.push_back(fs::canonical(e.path()).string());
  }
  // Sorting gives a stable order, both for the registrations and the "libraries" list printed.
  std::sort(libs.begin(), libs.end());
  return libs;
}

}  // namespace

namespace {

constexpr const char* kUsage = "usage: zeqo init [--dir D] [--postgres CONN | --postgres -] [--change-engine]";

// Case-insensitive match, so "provider=PostgreSQL" and "Provider=POSTGRESQL" both count.
bool IsPostgres(const std::string& connection) {
  std::string lower;
  for (char c : connection) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("provider=postgresql") != std::string::npos;
}

// Adds to target what defaults hold and it lacks, keeping everything it has; the paths added go to added.
void AddMissing(OrderedJson& target, const OrderedJson& defaults, const std::string& at,
                std::vector<std::string>& added) {
  // Recurses only where both sides hold objects; a key present with another kind of value is kept
  // as it is. Target {"a":{"x":1}} with defaults {"a":{"x":2,"y":3},"b":4} gains "/a/y" and "/b"
  // and keeps x 1.
  for (const auto& [key, value] : defaults.items()) {
    const std::string path = at + "/" + key;
    if (!target.contains(key)) {
      target[key] = value;
      added.push_back(path);
    } else if (value.is_object() && target[key].is_object()) {
      AddMissing(target[key], value, path, added);
    }
  }
}

// The connection string at applications/<app>/connectionStrings/<name>, or empty.
std::string ConnectionOf(const OrderedJson& config, const char* app, const char* name) {
  const OrderedJson* j = &config;
  // Any missing key or non-object step along the way answers empty, as does a final value that is
  // not text.
  for (const char* key : {"applications", app, "connectionStrings", name}) {
    if (!j->is_object() || !j->contains(key)) return {};
    j = &(*j)[key];
  }
  return j->is_string() ? j->get<std::string>() : std::string();
}

// The first regular file below folder (links not followed), or empty.
std::string FirstFileBelow(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file follows links, so is_symlink is checked too to keep linked files out.
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) return it->path().string();
  }
  return {};
}

// Refuses a switch of databases while a storage tree holds attachment files: the new databases number their
// attachments from 1 again, and their files would land on the old ones.
void RefuseWhileTreesHoldFiles(const OrderedJson& existing, const std::string& dir) {
  std::vector<fs::path> trees;
  const std::string install =
      existing.contains("installDirectory") && existing["installDirectory"].is_string()
          ? existing["installDirectory"].get<std::string>()
          : dir;
  // The installation's own tree is always checked; the central tree only when CENTRALFILESTORAGE
  // equals 2, as a number or as the text "2", and FILESTORAGEPATH is text.
  trees.push_back(fs::path(install) / "Quor" / "FILESTORAGE" / "USERDATA");
  const OrderedJson* params = &existing;
  for (const char* key : {"applications", "Fenwa", "sections", "TENDARAPARAMETERS"}) {
    if (!params->is_object() || !params->contains(key)) {
      params = nullptr;
      break;
    }
    params = &(*params)[key];
  }
  if (params && params->is_object() && params->contains("FILESTORAGEPATH") && params->contains("CENTRALFILESTORAGE")) {
    const auto& mode = (*params)["CENTRALFILESTORAGE"];
    const bool central = (mode.is_number() && mode.get<double>() == 2) || (mode.is_string() && mode.get<std::string>() == "2");
    if (central && (*params)["FILESTORAGEPATH"].is_string())
      trees.push_back(fs::path((*params)["FILESTORAGEPATH"].get<std::string>()) / "Quor" / "FILESTORAGE" / "USERDATA");
  }
  for (const auto& tree : trees) {
    const std::string file = FirstFileBelow(tree);
    if (file.empty()) continue;
    const std::string t = tree.string();
    // The first tree holding a file refuses the switch, naming one file and the move that frees
    // it.
    com::Raise(com::err::InvalidCall, kSource,
               "The storage tree " + t + " holds attachment files of the databases in use (" + file +
                   "); the new databases would number their attachments from 1 again and write over them. Move the "
                   "tree aside first (mv " + t + " " + t + ".old) and run init again (nothing was changed)");
  }
}

// What init made or changed in the installation folder, undone when it fails: the folder is left as it was.
class Undo {
 public:
  // Records whether the folder existed and its top-level names before init touches it; this runs
  // before the folder is made.
  explicit Undo(const std::string& dir) : dir_(dir) {
    std::error_code ec;
    existed_ = fs::exists(dir_, ec);
    if (existed_)
      for (auto& e : fs::directory_iterator(dir_, ec)) before_.push_back(e.path().filename().string());
  }
  // Keeps the text of a file that init may rewrite.
  void Keep(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    kept_.emplace_back(path, text.str());
  }
  void Done() { done_ = true; }
  // A folder init created is removed whole; otherwise only top-level names absent at the start are
  // removed, and the kept files are rewritten with their former text.
  ~Undo() {
    if (done_) return;
    std::error_code ec;
    if (!existed_) {
      fs::remove_all(dir_, ec);
      return;
    }
    for (auto& e : fs::directory_iterator(dir_, ec)) {
      const std::string name = e.path().filename().string();
      if (std::find(before_.begin(), before_.end(), name) == before_.end()) fs::remove_all(e.path(), ec);
    }
    for (const auto& [path, text] : kept_) vylenor::WriteConfiguration(path, text);
  }

 private:
  std::string dir_;
  bool existed_ = false, done_ = false;
  std::vector<std::string> before_;
  std::vector<std::pair<std::string, std::string>> kept_;
};

// The connection string of --postgres: read from standard input for "-" (the password kept off the process
// list), and refused when it names no provider.
std::string PostgresArgument(std::string postgres) {
  // "-" reads one line from standard input and drops a trailing CR; an empty line is refused
  // before anything is changed.
  if (postgres == "-") {
    if (!std::getline(std::cin, postgres)) postgres.clear();
    if (!postgres.empty() && postgres.back() == '\r') postgres.pop_back();
    if (postgres.empty())
      com::Raise(com::err::InvalidCall, kSource, "zeqo init --postgres -: no connection string on standard input");
  }
  // An empty string means no --postgres was given and is passed through, leading to SQLite.
  if (!postgres.empty() && !IsPostgres(postgres))
    com::Raise(com::err::InvalidCall, kSource,
               "zeqo init --postgres: the connection string names no provider; it takes the form "
               "\"Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;Password=...\" (nothing was changed)");
  return postgres;
}

// The configuration already there, or an empty one.
OrderedJson ExistingConfiguration(const std::string& configPath) {
  OrderedJson existing;
  if (!fs::exists(configPath)) return existing;
  std::ifstream in(configPath);
  // Parsing without exceptions marks bad JSON as discarded, so it is refused with a message
  // instead of being overwritten.
  existing = OrderedJson::parse(in, nullptr, false);
  if (existing.is_discarded() || !existing.is_object())
    com::Raise(com::err::InvalidCall, kSource,
               "The configuration " + configPath + " is not a JSON object; it is left as it is");
  return existing;
}

// The databases of the installation: an existing installation keeps its engine and databases unless told
// otherwise; changed names the configuration entries a change of engine rewrites.
struct Databases {
  std::string product, common;
  std::vector<std::string> changed;
};

Databases ChooseDatabases(const OrderedJson& existing, const std::string& dir, const std::string& configPath,
                          const std::string& postgres, bool changeEngine) {
  const std::string oldProduct = ConnectionOf(existing, "Fenwa", "Maldra");
  const std::string oldCommon = ConnectionOf(existing, "VylServer", "Tircom");
  Databases d;
  d.product = postgres.empty() ? "Provider=SQLite;Data Source=" + dir + "/quor.db" : postgres;
  d.common = postgres.empty() ? "Provider=SQLite;Data Source=" + dir + "/common.db" : postgres;
  // A folder without either old connection simply takes the new defaults.
  if (oldProduct.empty() && oldCommon.empty()) return d;
  const bool asked = !postgres.empty() || changeEngine;
  const bool differs =
      (!oldProduct.empty() && oldProduct != d.product) || (!oldCommon.empty() && oldCommon != d.common);
  // Without --postgres or --change-engine, or when the wanted strings equal the old ones, the
  // installation keeps its databases.
  if (!asked || !differs) {
    if (!oldProduct.empty()) d.product = oldProduct;
    if (!oldCommon.empty()) d.common = oldCommon;
  } else if (!changeEngine) {
    com::Raise(com::err::InvalidCall, kSource,
               configPath + " uses " + (IsPostgres(oldProduct) ? "PostgreSQL" : "SQLite") +
                   " databases; pass --change-engine to point the installation at the ones given (nothing was "
                   "changed)");
  } else {
    // --change-engine alone asks for the SQLite defaults, so a PostgreSQL installation is switched
    // back to them.
    RefuseWhileTreesHoldFiles(existing, dir);
    d.changed = {"/applications/Fenwa/connectionStrings/Maldra", "/applications/VylServer/connectionStrings/Tircom"};
  }
  return d;
}

install::Configuration WantedConfiguration(const std::string& dir, const Databases& d, const std::string& siteDir) {
  install::Configuration wanted;
  wanted.installDirectory = dir;
  wanted.logFile = install::LogPath(dir);
  wanted.sections = {
      {"COMMONPARAMETERS", {{"SSLMODE", "None"}}},
      {"MAIL", {{"TRANSPORT", "pickup"}, {"PICKUPDIRECTORY", dir + "/mail/pickup"}}},  // mails without a server
      {"GLOBAL",
       {{"NONSECUREHOSTNAME", "localhost"}, {"SECUREHOSTNAME", "localhost"}, {"APPLICATIONDIRECTORY", "quor"}}}};
  wanted.product = d.product;
  // The three numbers fill ConnectionSettings in order: command timeout 30, connection timeout 15,
  // cursor location 3.
  wanted.productSettings = {30, 15, 3};
  wanted.parameters = {{"CENTRALFILESTORAGE", 0},
                       {"FILESTORAGEPATH", dir + "/central"},
                       {"ORIGINATINGEMAIL", "quor@localhost"},
                       // Line amounts are quantity x price; without the entry no contract line can be written.
                       {"PLANNEDACQUISITIONCOST", 2}};
  wanted.sites = {{"Quor", siteDir}};
  wanted.common = d.common;
  wanted.commonSettings = install::ConnectionSettings{30, 15, 3};
  return wanted;
}

// Writes the configuration: whole when there is none, else the entries it lacks and the changed databases.
// Answers the entries added.
std::vector<std::string> WriteInstallationConfig(const std::string& configPath, OrderedJson& existing,
                                                 bool haveConfig, const OrderedJson& config, const Databases& d) {
  std::vector<std::string> added;
  if (!haveConfig) {
    vylenor::WriteConfiguration(configPath, config.dump(2));
    added.push_back("config.json");
    return added;
  }
  // Existing values always win over the wanted ones; only the database strings are overwritten,
  // and only after an engine change.
  AddMissing(existing, config, "", added);
  if (!d.changed.empty()) {
    existing["applications"]["Fenwa"]["connectionStrings"]["Maldra"] = d.product;
    existing["applications"]["VylServer"]["connectionStrings"]["Tircom"] = d.common;
  }
  // When nothing was added or changed the file is not rewritten, so a second init leaves it as it
  // was.
  if (!added.empty() || !d.changed.empty()) vylenor::WriteConfiguration(configPath, existing.dump(2));
  return added;
}

}  // namespace

int Init(const std::vector<std::string>& args) {
  std::string dir, postgres;
  bool changeEngine = false;
  // An unknown argument, or --dir or --postgres with no value after it, prints the usage and
  // returns 2.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) dir = args[++i];
    else if (args[i] == "--postgres" && i + 1 < args.size()) postgres = args[++i];
    else if (args[i] == "--change-engine") changeEngine = true;
    else {
      std::cerr << kUsage << '\n';
      return 2;
    }
  }
  // Checked before Undo is made, so a refused connection string changes nothing.
  postgres = PostgresArgument(postgres);
  if (dir.empty()) dir = DefaultDir();
  // The path is made absolute before the folder exists, since canonical needs an existing path.
  Undo undo(fs::absolute(dir).lexically_normal().string());
  if (!com::CreatePrivateFolders(dir)) com::Raise(com::err::PermissionDenied, kSource, "Cannot make the folder " + dir);
  dir = fs::canonical(dir).string();

  const std::string configPath = (fs::path(dir) / "config.json").string();
  const std::string siteDir = (fs::path(dir) / "sites" / "quor").string();
  const bool haveConfig = fs::exists(configPath);
  OrderedJson existing = ExistingConfiguration(configPath);
  const Databases d = ChooseDatabases(existing, dir, configPath, postgres, changeEngine);
  // Kept after ChooseDatabases, which may still refuse while nothing has been written.
  if (haveConfig) undo.Keep(configPath);

  const OrderedJson config = install::ToJson(WantedConfiguration(dir, d, siteDir));
  std::vector<std::string> added = WriteInstallationConfig(configPath, existing, haveConfig, config, d);
  // An existing site file keeps its account and code; a new one gets a fresh code.
  if (!fs::exists(fs::path(siteDir) / "siteConfiguration.xml")) {
    install::WriteSiteAccount(siteDir, "quor-directory", NewSecret());
    added.push_back("sites/quor/siteConfiguration.xml");
  }

  // If a schema step raises, undo's destructor runs and takes back the configuration and site
  // files written above.
  install::CreateProductDatabase(d.product);
  install::CreateCommonDatabase(d.common, true);

  // The registry lives beside the configuration unless the caller named one.
  if (!std::getenv("ZEQO_REGISTRY")) setenv("ZEQO_REGISTRY", (fs::path(dir) / "registry.json").c_str(), 1);
  // Only file names are listed, while the full paths are registered.
  json registered = json::array();
  for (auto& lib : BuiltLibraries()) {
    com::RegisterLibrary(lib);
    registered.push_back(fs::path(lib).filename().string());
  }

  json out = {{"initialised", dir},
              {"config", configPath},
              {"registry", com::RegistryPath()},
              {"engine", IsPostgres(d.product) ? "PostgreSQL" : "SQLite"},
              {"added", added},
              {"changed", d.changed},
              {"libraries", registered}};
  // Marked done before printing, so the summary appears only for an installation that is kept.
  undo.Done();
  std::cout << out.dump() << '\n' << std::flush;
  return 0;
}

}  // namespace zeqo
