/*
 * Reads the JSON configuration file into an immutable ConfigData snapshot and caches it by path.
 * LoadConfiguration stamps the file by device, inode, size and modification time, and returns the
 * cached snapshot when the stamp matches one that was settled. Otherwise it reads the text again
 * and parses it only if the text differs from the cached text. ParseConfiguration walks the JSON
 * through the helpers below, each of which raises ConfigInvalid naming the place. Names of
 * sections, keys, applications and connection strings are stored lowered, so every lookup ignores
 * case.
 */
#include "ConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "VylenorFramework/Errors.h"
#include "VylenorFramework/Setup.h"
#include "ado/Connection.h"
#include "com/Error.h"
#include "com/ContextHooks.h"
#include "com/Registry.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace vylenor {

// Both names are lowered before the lookup, to match the keys ReadSections stores; null when
// either the section or the key is absent.
const com::Variant* FindEntry(const Sections& sections, std::string_view section, std::string_view key) {
  auto s = sections.find(Lower(section));
  if (s == sections.end()) return nullptr;
  auto e = s->second.entries.find(Lower(key));
  return e == s->second.entries.end() ? nullptr : &e->second;
}

const Application* ConfigData::FindApplication(std::string_view name) const {
  auto it = applications.find(Lower(name));
  return it == applications.end() ? nullptr : &it->second;
}

// A non-empty ZEQO_CONFIG wins; otherwise config.json in the directory of the registry file.
std::string ConfigurationPath() {
  if (const char* c = std::getenv("ZEQO_CONFIG"); c && *c) return c;
  fs::path registry(com::RegistryPath());
  return (registry.parent_path() / "config.json").string();
}

// False when stat fails, leaving the stamp partly unset; the modification time is folded into
// nanoseconds, e.g. 5 s and 7 ns give 5000000007.
bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Settled means modified more than two seconds before now on the realtime clock: an mtime of 10 s
// read at 12.5 s gives 2500000000 > 2000000000, so it is settled.
bool Settled(const FileStamp& stamp) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return nowNs - stamp.mtimeNs > 2000000000;
}

// Existence is checked first so a missing file raises FileNotFound; an open, copy or stream
// failure afterwards raises PermissionDenied.
std::string ReadWholeFile(const std::string& path, const std::string& what, const char* source) {
  std::error_code ec;
  if (!fs::exists(path, ec))
    com::Raise(com::err::FileNotFound, source, "The " + what + " \"" + path + "\" does not exist");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf()) || in.bad())
    com::Raise(com::err::PermissionDenied, source, "The " + what + " \"" + path + "\" cannot be read");
  return text.str();
}

namespace {

// Layout errors name the file and the place in it, never a value (values may be secrets).
[[noreturn]] void Invalid(const std::string& path, const std::string& where, const std::string& what) {
  com::Raise(err::ConfigInvalid, kConfigurationSource,
             "The configuration file \"" + path + "\": \"" + where + "\" " + what);
}

// A relative path is taken against the directory of base, then normalized and stripped of trailing
// slashes except a lone root: base /a/config.json and "log/" give "/a/log".
std::string Resolve(const std::string& base, const std::string& p) {
  fs::path path(p);
  if (path.is_relative()) path = fs::path(base).parent_path() / path;
  std::string r = path.lexically_normal().string();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

const json* Member(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

const json& ObjectAt(const json& j, const std::string& path, const std::string& where) {
  if (!j.is_object()) Invalid(path, where, "must be an object");
  return j;
}

std::string TextAt(const json& j, const std::string& path, const std::string& where) {
  if (!j.is_string()) Invalid(path, where, "must be a text");
  return j.get<std::string>();
}

// Whole numbers within the int32 range become int32 variants and larger ones doubles, e.g.
// 3000000000 becomes 3e9; arrays and objects are rejected.
com::Variant EntryValue(const json& v, const std::string& path, const std::string& where) {
  switch (v.type()) {
    case json::value_t::string: return com::Variant(v.get<std::string>());
    case json::value_t::boolean: return com::Variant(v.get<bool>());
    case json::value_t::null: return com::Variant::Null();
    case json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT32_MAX)) return com::Variant(static_cast<int32_t>(u));
      return com::Variant(v.get<double>());
    }
    case json::value_t::number_integer: {
      int64_t i = v.get<int64_t>();
      if (i >= INT32_MIN && i <= INT32_MAX) return com::Variant(static_cast<int32_t>(i));
      return com::Variant(v.get<double>());
    }
    case json::value_t::number_float: return com::Variant(v.get<double>());
    default: Invalid(path, where, "must be a text, a number, true, false or null");
  }
}

// Each section and its body must be objects; the Section keeps the name as written while the map
// key is lowered, so "Mail" and "mail" collide.
Sections ReadSections(const json& j, const std::string& path, const std::string& where) {
  Sections out;
  for (auto& [name, body] : ObjectAt(j, path, where).items()) {
    std::string w = where + "." + name;
    Section s{name, {}};
    for (auto& [key, value] : ObjectAt(body, path, w).items()) {
      if (!s.entries.emplace(Lower(key), EntryValue(value, path, w + "." + key)).second)
        Invalid(path, w + "." + key, "is given twice (names ignore case)");
    }
    if (!out.emplace(Lower(name), std::move(s)).second) Invalid(path, w, "is given twice (names ignore case)");
  }
  return out;
}

// connectionStrings, sections and sites are optional; each site needs configDir, resolved against
// the configuration file, while its name may be left out.
Application ReadApplication(const std::string& name, const json& j, const std::string& path) {
  std::string where = "applications." + name;
  ObjectAt(j, path, where);
  Application app;
  app.name = name;
  if (auto* cs = Member(j, "connectionStrings")) {
    for (auto& [entry, value] : ObjectAt(*cs, path, where + ".connectionStrings").items()) {
      std::string w = where + ".connectionStrings." + entry;
      if (!app.connectionStrings.emplace(Lower(entry), TextAt(value, path, w)).second)
        Invalid(path, w, "is given twice (names ignore case)");
    }
  }
  if (auto* s = Member(j, "sections")) app.sections = ReadSections(*s, path, where + ".sections");
  if (auto* sites = Member(j, "sites")) {
    if (!sites->is_array()) Invalid(path, where + ".sites", "must be an array");
    for (size_t i = 0; i < sites->size(); ++i) {
      std::string w = where + ".sites[" + std::to_string(i) + "]";
      const json& site = ObjectAt((*sites)[i], path, w);
      SiteInfo info;
      if (auto* n = Member(site, "name")) info.name = TextAt(*n, path, w + ".name");
      auto* dir = Member(site, "configDir");
      if (!dir) Invalid(path, w + ".configDir", "is missing");
      info.configDir = Resolve(path, TextAt(*dir, path, w + ".configDir"));
      app.sites.push_back(std::move(info));
    }
  }
  return app;
}

}  // namespace

// The top level must be an object; without logFile the log goes to log/vylenor.log beside the
// configuration file.
std::shared_ptr<const ConfigData> ParseConfiguration(const std::string& text, const std::string& path) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser's own message quotes the text it read, which may hold a secret: name the place only.
    com::Raise(
        err::ConfigInvalid, kConfigurationSource,
        "The configuration file \"" + path + "\" is not valid JSON (error at byte " + std::to_string(e.byte) + ")");
  }
  ObjectAt(j, path, "(top level)");
  auto data = std::make_shared<ConfigData>();
  data->path = path;
  if (auto* d = Member(j, "installDirectory"))
    data->installDirectory = Resolve(path, TextAt(*d, path, "installDirectory"));
  if (auto* l = Member(j, "logFile")) data->logFile = Resolve(path, TextAt(*l, path, "logFile"));
  else data->logFile = Resolve(path, "log/vylenor.log");
  if (auto* s = Member(j, "sections")) data->sections = ReadSections(*s, path, "sections");
  if (auto* apps = Member(j, "applications")) {
    for (auto& [name, body] : ObjectAt(*apps, path, "applications").items()) {
      if (!data->applications.emplace(Lower(name), ReadApplication(name, body, path)).second)
        Invalid(path, "applications." + name, "is given twice (names ignore case)");
    }
  }
  return data;
}

// Returns the snapshot for the current path, reading and parsing only when the cached one cannot
// be trusted; a missing file raises FileNotFound.
std::shared_ptr<const ConfigData> LoadConfiguration() {
  static std::mutex mu;
  struct Cached {
    FileStamp stamp;
    std::string text;
    std::shared_ptr<const ConfigData> data;
    // The stamp was settled when the text was read: a later change cannot keep it, so the file is not read
    // again while the stamp stays.
    bool settled = false;
  };
  static std::map<std::string, Cached> cache;

  // The snapshot this thread found current in its outermost call by name: one call sees one configuration.
  thread_local struct {
    uint64_t call = 0;
    std::string path;
    std::shared_ptr<const ConfigData> data;
  } checked;

  std::string path = ConfigurationPath();
  const uint64_t call = com::OutermostCall();
  // A call of 0 never matches, so outside an outermost call the file is stamped each time; a
  // changed ZEQO_CONFIG also bypasses the pinned snapshot.
  if (call != 0 && call == checked.call && path == checked.path) return checked.data;
  FileStamp stamp;
  if (!StampOf(path, stamp))
    com::Raise(com::err::FileNotFound, kConfigurationSource, "The configuration file \"" + path + "\" does not exist");
  std::shared_ptr<const ConfigData> known;
  std::string knownText;
  {
    std::lock_guard lock(mu);
    auto it = cache.find(path);
    // An equal but unsettled stamp cannot prove the content unchanged, so its data and text are
    // kept only to compare with a fresh read.
    if (it != cache.end() && it->second.stamp == stamp) {
      if (it->second.settled) {
        checked = {call, path, it->second.data};
        return it->second.data;
      }
      known = it->second.data;
      knownText = it->second.text;
    }
  }
  // A young file may have changed within the clock tick of its stamp: its text decides, and an unchanged text
  // keeps the snapshot without parsing it again.
  const bool settled = Settled(stamp);  // before the read: no change after it can keep the stamp
  std::string text = ReadWholeFile(path, "configuration file", kConfigurationSource);
  // An identical text reuses the old snapshot, so callers keep the same pointer and KnowDatabase
  // is not repeated.
  auto data = known && text == knownText ? known : ParseConfiguration(text, path);
  // The data layer learns every database of the configuration before a component opens one, so that the
  // first session of the process finishes what a crash left of a commit over two of them.
  if (data != known)
    for (const auto& [name, app] : data->applications)
      for (const auto& [entry, cs] : app.connectionStrings) ado::KnowDatabase(cs);
  // The mutex is not held across the read and parse, so two threads may both parse; the later
  // store simply overwrites the earlier.
  FileStamp after;
  std::lock_guard lock(mu);
  // A file replaced while it was read is read again by the next caller.
  if (StampOf(path, after) && after == stamp) {
    cache[path] = Cached{stamp, std::move(text), data, settled};
    checked = {call, path, data};
  }
  return data;
}

}  // namespace vylenor
