#include "com/Registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "com/ContextHooks.h"
#include "com/Text.h"

namespace com {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct InProcess {
  Factory factory;
  TxAttribute attribute;
};

// Found by a view of the lowered identifier: every creation by name looks its class up.
using ByIdentifier = ByText<InProcess>;

struct State {
  std::mutex mu;
  ByIdentifier factories;  // lower-case identifier
  // Registry file cache, reloaded when the file changes.
  std::string cachedPath;
  struct timespec cachedMtime {};
  off_t cachedSize = -1;
  std::map<std::string, RegistryEntry> entries;  // lower-case identifier
  // factories found in libraries for entries, by lower-case identifier
  ByIdentifier resolved;
  uint64_t generation = 1;  // counts the states of the cache; a registration of this process starts a new one
  std::map<std::string, void*> libraries;  // path -> handle
};

State& S() {
  static State* s = new State;  // never destroyed: libraries may still run at exit
  return *s;
}

using GetClassObjectFn = int (*)(const char*, const void**);
using RegisterFn = int (*)();

std::map<std::string, RegistryEntry> ParseRegistry(const std::string& path) {
  std::map<std::string, RegistryEntry> out;
  std::ifstream in(path);
  if (!in) return out;
  json j;
  try {
    in >> j;
  } catch (const std::exception&) {
    Raise(err::InvalidCall, "Zeqo Runtime", "The class registry \"" + path + "\" is not valid JSON");
  }
  if (!j.contains("classes")) return out;
  for (auto& [progid, v] : j["classes"].items()) {
    RegistryEntry e;
    e.progid = progid;
    e.library = v.value("library", "");
    e.className = v.value("class", "");
    e.attribute = AttributeFromName(v.value("transaction", "None"));
    e.threading = v.value("threading", "Apartment");
    out[Lower(progid)] = std::move(e);
  }
  return out;
}

// The outermost call in which this thread last found the file unchanged, and the cache's state then.
thread_local uint64_t t_checkedCall = 0;
thread_local uint64_t t_checkedGeneration = 0;

// Caller holds the lock. The file is checked once per outermost call by name (and at every creation outside
// one): a change made elsewhere is seen from the thread's next call, one made through this process's
// registration at once.
// RegistryPath(), made again only when the variables it is made from change: every creation asks for it.
const std::string& CurrentRegistryPath() {
  struct Made {
    std::string registry, config, home, path;
    bool made = false;
  };
  thread_local Made m;
  const char* registry = std::getenv("ZEQO_REGISTRY");
  const char* config = registry && *registry ? nullptr : std::getenv("ZEQO_CONFIG");
  const char* home = registry && *registry ? nullptr : config && *config ? nullptr : std::getenv("HOME");
  auto same = [](const std::string& kept, const char* now) { return kept == (now ? now : ""); };
  if (!m.made || !same(m.registry, registry) || !same(m.config, config) || !same(m.home, home)) {
    m.registry = registry ? registry : "";
    m.config = config ? config : "";
    m.home = home ? home : "";
    m.path = RegistryPath();
    m.made = true;
  }
  return m.path;
}

void RefreshCache(State& s) {
  const uint64_t call = OutermostCall();
  // Within the call that found the file unchanged the variables the path is made from are not read again: a
  // path another thread took since has started a new state of the cache.
  if (call != 0 && call == t_checkedCall && s.generation == t_checkedGeneration) return;
  const std::string& path = CurrentRegistryPath();
  t_checkedCall = call;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (path == s.cachedPath && exists && st.st_mtim.tv_sec == s.cachedMtime.tv_sec &&
      st.st_mtim.tv_nsec == s.cachedMtime.tv_nsec && st.st_size == s.cachedSize) {
    t_checkedGeneration = s.generation;
    return;
  }
  s.cachedPath = path;
  s.cachedMtime = exists ? st.st_mtim : timespec{};
  s.cachedSize = exists ? st.st_size : -1;
  s.entries = exists ? ParseRegistry(path) : std::map<std::string, RegistryEntry>{};
  s.resolved.clear();
  t_checkedGeneration = ++s.generation;
}

// After a write of this process: every thread checks the file again at its next lookup.
void Invalidate() {
  State& s = S();
  std::lock_guard lock(s.mu);
  ++s.generation;
}

void* LoadLibrary(State& s, const std::string& path) {
  auto it = s.libraries.find(path);
  if (it != s.libraries.end()) return it->second;
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    Raise(err::CannotCreate, "Zeqo Runtime", StandardDescription(err::CannotCreate) + " (" + (e ? e : path) + ")");
  }
  s.libraries.emplace(path, h);
  return h;
}

class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

 private:
  int fd_ = -1;
};

// The missing folders of a path, owner-only as every folder of an installation.
void MakeFolders(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
      Raise(err::PermissionDenied, "Zeqo Runtime", "Cannot make the folder \"" + made.string() + "\"");
  }
}

void WriteAll(const std::string& path, const std::map<std::string, RegistryEntry>& entries) {
  json classes = json::object();
  for (auto& [k, e] : entries) {
    classes[e.progid] = {{"library", e.library},
                         {"class", e.className},
                         {"transaction", AttributeName(e.attribute)},
                         {"threading", e.threading}};
  }
  json j = {{"classes", classes}};
  fs::path p(path);
  if (p.has_parent_path()) MakeFolders(p.parent_path());
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  {
    // Readable by its owner only, as every file of an installation.
    if (int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) Raise(err::PermissionDenied, "Zeqo Runtime", "Cannot write the class registry \"" + path + "\"");
    out << j.dump(2) << "\n";
    if (!out.flush()) Raise(err::PermissionDenied, "Zeqo Runtime", "Cannot write the class registry \"" + path + "\"");
  }
  fs::rename(tmp, path);
}

std::string LibraryPathOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code ec;
  auto p = fs::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}

}  // namespace

std::string RegistryPath() {
  if (const char* r = std::getenv("ZEQO_REGISTRY"); r && *r) return r;
  if (const char* c = std::getenv("ZEQO_CONFIG"); c && *c) {
    fs::path p(c);
    return (p.has_parent_path() ? p.parent_path() / "registry.json" : fs::path("registry.json")).string();
  }
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : "/tmp") / ".zeqo" / "registry.json").string();
}

void RegisterFactory(const std::string& progid, Factory factory, TxAttribute attribute) {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.factories[Lower(progid)] = InProcess{std::move(factory), attribute};
}

void UnregisterFactory(const std::string& progid) {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.factories.erase(Lower(progid));
}

std::optional<RegistryEntry> LookupClass(std::string_view progid) {
  State& s = S();
  std::lock_guard lock(s.mu);
  RefreshCache(s);
  auto it = s.entries.find(Lower(progid));
  if (it == s.entries.end()) return std::nullopt;
  return it->second;
}

std::vector<RegistryEntry> ReadRegistry() {
  State& s = S();
  std::lock_guard lock(s.mu);
  RefreshCache(s);
  std::vector<RegistryEntry> v;
  for (auto& [k, e] : s.entries) v.push_back(e);
  return v;
}

ObjectPtr CreateObject(std::string_view progid) { return CreateObjectFrom(progid, nullptr); }

ObjectPtr CreateObjectFrom(std::string_view progid, const ObjectPtr& creator) {
  Factory factory;
  TxAttribute attribute = TxAttribute::None;
  {
    State& s = S();
    std::lock_guard lock(s.mu);
    // Lowered on the stack: a creation by name is found without a copy of the name.
    char buf[128];
    std::string spill;
    const std::string_view key = LowerView(progid, buf, spill);
    auto f = s.factories.find(key);
    if (f != s.factories.end()) {
      factory = f->second.factory;
      attribute = f->second.attribute;
    } else {
      RefreshCache(s);  // a changed registry drops the factories found before
      auto r = s.resolved.find(key);
      if (r == s.resolved.end()) {
        auto e = s.entries.find(std::string(key));
        if (e == s.entries.end()) Raise(err::CannotCreate);
        void* h = LoadLibrary(s, e->second.library);
        auto get = reinterpret_cast<GetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
        const void* cf = nullptr;
        if (!get || get(e->second.progid.c_str(), &cf) != kS_OK || !cf) Raise(err::CannotCreate);
        auto entry = static_cast<const ClassEntry*>(cf);
        r = s.resolved.emplace(std::string(key), InProcess{entry->create, entry->attribute}).first;
      }
      factory = r->second.factory;
      attribute = r->second.attribute;
    }
  }
  ObjectPtr obj = factory();
  if (!obj) Raise(err::CannotCreate);
  if (auto create = InstalledContextHooks().create) obj->SetContext(create(attribute, creator, *obj));
  return obj;
}

void WriteRegistryEntries(const std::vector<RegistryEntry>& entries) {
  std::string path = RegistryPath();
  fs::path p(path);
  if (p.has_parent_path()) MakeFolders(p.parent_path());
  FileLock lock(path);
  auto all = ParseRegistry(path);
  for (auto& e : entries) all[Lower(e.progid)] = e;
  WriteAll(path, all);
  Invalidate();
}

void RemoveRegistryEntries(const std::string& library) {
  std::string path = RegistryPath();
  if (!fs::exists(path)) return;
  FileLock lock(path);
  auto all = ParseRegistry(path);
  for (auto it = all.begin(); it != all.end();) it = it->second.library == library ? all.erase(it) : std::next(it);
  WriteAll(path, all);
  Invalidate();
}

namespace {
int CallEntry(const std::string& path, const char* name) {
  std::error_code ec;
  auto canon = fs::canonical(path, ec);
  std::string p = ec ? path : canon.string();
  void* h;
  {
    State& s = S();
    std::lock_guard lock(s.mu);
    h = LoadLibrary(s, p);
  }
  auto fn = reinterpret_cast<RegisterFn>(::dlsym(h, name));
  if (!fn) Raise(err::CannotCreate, "Zeqo Runtime", "\"" + p + "\" is not a component library (no " + name + ")");
  return fn();
}
}  // namespace

void RegisterLibrary(const std::string& path) {
  if (CallEntry(path, "DllRegisterServer") != kS_OK)
    Raise(kSelfRegError, "Zeqo Runtime", "DllRegisterServer failed for \"" + path + "\"");
}

void UnregisterLibrary(const std::string& path) {
  if (CallEntry(path, "DllUnregisterServer") != kS_OK)
    Raise(kSelfRegError, "Zeqo Runtime", "DllUnregisterServer failed for \"" + path + "\"");
}

int LibraryGetClassObject(const ClassEntry* table, size_t n, const char* progid, const void** factory) {
  if (!factory) return kClassNotAvailable;
  *factory = nullptr;
  std::string want = Lower(progid ? progid : "");
  for (size_t i = 0; i < n; ++i) {
    if (Lower(table[i].progid) == want) {
      *factory = &table[i];
      return kS_OK;
    }
  }
  return kClassNotAvailable;
}

int LibraryRegister(const ClassEntry* table, size_t n, const void* addressInLibrary) {
  try {
    std::string lib = LibraryPathOf(addressInLibrary);
    if (lib.empty()) return kSelfRegError;
    std::vector<RegistryEntry> entries;
    for (size_t i = 0; i < n; ++i)
      entries.push_back(RegistryEntry{table[i].progid, lib, table[i].className, table[i].attribute, "Apartment"});
    WriteRegistryEntries(entries);
    return kS_OK;
  } catch (...) {
    return kSelfRegError;
  }
}

int LibraryUnregister(const void* addressInLibrary) {
  try {
    std::string lib = LibraryPathOf(addressInLibrary);
    if (lib.empty()) return kSelfRegError;
    RemoveRegistryEntries(lib);
    return kS_OK;
  } catch (...) {
    return kSelfRegError;
  }
}

int LibraryCanUnloadNow() { return kS_FALSE; }  // libraries stay loaded for the life of the process

}  // namespace com
