#include "service/RegKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "com/Registry.h"
#include "com/Text.h"

namespace service {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The member of an object whose name matches, or nullptr.
json* Member(json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (auto& [k, v] : object.items())
    if (com::SameTextIgnoringCase(k, name)) return &v;
  return nullptr;
}

std::string MemberName(const json& object, std::string_view name) {
  for (auto& [k, v] : object.items())
    if (com::SameTextIgnoringCase(k, name)) return k;
  return std::string(name);
}

// The member that holds a key's subkeys or values, created empty when asked; nullptr when it is missing or is
// not an object.
json* Part(json& node, const char* part, bool create) {
  auto it = node.find(part);
  if (it == node.end()) {
    if (!create) return nullptr;
    it = node.emplace(part, json::object()).first;
  }
  return it->is_object() ? &*it : nullptr;
}

// The node of a key path; nullptr when a key on the way is missing or malformed. With create, missing keys are
// added; the names are rewritten as stored.
json* Find(json& root, std::vector<std::string>& path, bool create) {
  json* node = &root;
  for (auto& name : path) {
    json* keys = Part(*node, "keys", create);
    if (!keys) return nullptr;
    json* next = Member(*keys, name);
    if (!next) {
      if (!create) return nullptr;
      next = &((*keys)[name] = json::object());
    } else {
      name = MemberName(*keys, name);
    }
    if (!next->is_object()) return nullptr;
    node = next;
  }
  return node;
}

// Reads the file: ERROR_SUCCESS with an empty root when it does not exist yet.
int32_t Load(const std::string& path, json& root) {
  root = json::object();
  std::error_code ec;
  if (!fs::exists(path, ec)) return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  std::ifstream in(path);
  if (!in) return ERROR_ACCESS_DENIED;
  try {
    in >> root;
  } catch (const std::exception&) {
    return ERROR_BADDB;
  }
  if (!root.is_object() || (root.contains("keys") && !root["keys"].is_object())) return ERROR_BADDB;
  return ERROR_SUCCESS;
}

bool Writable(const std::string& path) {
  fs::path p(path);
  fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::error_code ec;
  if (fs::exists(p, ec)) return ::access(p.c_str(), W_OK) == 0 && ::access(dir.c_str(), W_OK) == 0;
  while (!dir.empty() && !fs::exists(dir, ec)) dir = dir.parent_path();
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

// Who a file of the registry belongs to: the file's owner while it exists, else its folder's. A change made as
// root (a registration) so never takes the registry from the installation's account.
bool OwnerOf(const fs::path& path, uid_t& uid, gid_t& gid) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (::stat(dir.c_str(), &st) != 0) return false;
  }
  uid = st.st_uid;
  gid = st.st_gid;
  return true;
}

bool GiveTo(int fd, const fs::path& like) {
  uid_t uid = 0;
  gid_t gid = 0;
  return ::geteuid() != 0 || !OwnerOf(like, uid, gid) || ::fchown(fd, uid, gid) == 0;
}

// Runs fn under the file's lock, making the file's folder first (owner-only, as every folder of an
// installation, and its owner the owner of the folder above).
int32_t Locked(const std::string& path, const std::function<int32_t()>& fn) {
  fs::path p(path);
  if (p.has_parent_path()) {
    fs::path made;
    for (const auto& part : p.parent_path()) {
      made /= part;
      if (::mkdir(made.c_str(), 0700) == 0) {
        if (int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
          GiveTo(fd, made.has_parent_path() ? made.parent_path() : fs::path("."));
          ::close(fd);
        }
      } else if (errno != EEXIST) {
        return ERROR_ACCESS_DENIED;
      }
    }
  }
  int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  GiveTo(fd, p);
  ::flock(fd, LOCK_EX);
  int32_t rc = fn();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return rc;
}

// Replaces the file with the text atomically; the new file keeps the old one's owner (see OwnerOf).
int32_t Replace(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  GiveTo(fd, path);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(tmp, path, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// Runs a change of the tree under the file's lock and replaces the file when the change succeeds.
int32_t Change(const std::function<int32_t(json&)>& change) {
  const std::string path = RegistryFilePath();
  return Locked(path, [&] {
    json root;
    std::string text;
    int32_t rc = Load(path, root);
    try {
      if (rc == ERROR_SUCCESS) rc = change(root);
      if (rc == ERROR_SUCCESS) text = root.dump(2) + "\n";
    } catch (const json::exception&) {
      rc = ERROR_BADDB;
    }
    return rc == ERROR_SUCCESS ? Replace(path, text) : rc;
  });
}

// Runs a change of an open key's node in the file, for a key opened for writing.
int32_t ChangeKey(const RegKey& key, const std::function<int32_t(json&)>& change) {
  if (!key.IsOpen()) return ERROR_FILE_NOT_FOUND;
  if (!key.IsWritable()) return ERROR_ACCESS_DENIED;
  auto parts = SplitPath(key.Path());
  return Change([&](json& root) {
    json* node = Find(root, parts, false);
    return node ? change(*node) : ERROR_FILE_NOT_FOUND;
  });
}

// Removes a value ("values") or a subkey with all it holds ("keys").
int32_t RemoveFrom(const RegKey& key, const char* part, std::string_view name) {
  return ChangeKey(key, [&](json& node) {
    json* members = Part(node, part, false);
    if (!members || !Member(*members, name)) return ERROR_FILE_NOT_FOUND;
    members->erase(MemberName(*members, name));
    return ERROR_SUCCESS;
  });
}

}  // namespace

std::string RegistryFilePath() {
  if (const char* r = std::getenv("ZEQO_SERVICE_REGISTRY"); r && *r) return r;
  fs::path classes(com::RegistryPath());
  return (classes.has_parent_path() ? classes.parent_path() / "service-registry.json"
                                    : fs::path("service-registry.json"))
      .string();
}

std::string RegistryErrorText(int32_t code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully";
    case ERROR_FILE_NOT_FOUND: return "The registry key or value does not exist";
    case ERROR_ACCESS_DENIED: return "The registry file \"" + RegistryFilePath() + "\" cannot be read or written";
    case ERROR_MORE_DATA: return "The registry value is longer than allowed";
    case ERROR_BADDB: return "The registry file \"" + RegistryFilePath() + "\" is not a valid registry";
    default: return "Registry error";
  }
}

int32_t RegKey::Open(std::string_view path, RegAccess access) {
  Close();
  auto parts = SplitPath(path);
  if (parts.empty()) return ERROR_FILE_NOT_FOUND;
  json root;
  if (int32_t rc = Load(RegistryFilePath(), root); rc != ERROR_SUCCESS) return rc;
  if (!Find(root, parts, false)) return ERROR_FILE_NOT_FOUND;
  if (access == RegAccess::Write && !Writable(RegistryFilePath())) return ERROR_ACCESS_DENIED;
  path_ = std::move(parts);
  access_ = access;
  open_ = true;
  return ERROR_SUCCESS;
}

int32_t RegKey::Open(const RegKey& parent, std::string_view name, RegAccess access) {
  if (!parent.open_) return ERROR_FILE_NOT_FOUND;
  return Open(parent.Path() + "\\" + std::string(name), access);
}

int32_t RegKey::Create(std::string_view path) {
  Close();
  auto parts = SplitPath(path);
  if (parts.empty()) return ERROR_FILE_NOT_FOUND;
  int32_t rc = Change([&](json& root) { return Find(root, parts, true) ? ERROR_SUCCESS : ERROR_BADDB; });
  if (rc != ERROR_SUCCESS) return rc;
  path_ = std::move(parts);
  access_ = RegAccess::Write;
  open_ = true;
  return ERROR_SUCCESS;
}

void RegKey::Close() {
  path_.clear();
  open_ = false;
}

int32_t RegKey::QueryStringValue(std::string_view name, std::string& out, size_t maxBytes) const {
  if (!open_) return ERROR_FILE_NOT_FOUND;
  json root;
  if (int32_t rc = Load(RegistryFilePath(), root); rc != ERROR_SUCCESS) return rc;
  auto parts = path_;
  json* node = Find(root, parts, false);
  if (!node) return ERROR_FILE_NOT_FOUND;
  json* values = Part(*node, "values", false);
  json* value = values ? Member(*values, name) : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (!value->is_string()) return ERROR_BADDB;
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > maxBytes) return ERROR_MORE_DATA;
  out = text;
  return ERROR_SUCCESS;
}

int32_t RegKey::SetStringValue(std::string_view name, std::string_view value) {
  return ChangeKey(*this, [&](json& node) {
    json* values = Part(node, "values", true);
    if (!values) return ERROR_BADDB;
    (*values)[MemberName(*values, name)] = std::string(value);
    return ERROR_SUCCESS;
  });
}

int32_t RegKey::DeleteValue(std::string_view name) { return RemoveFrom(*this, "values", name); }

int32_t RegKey::RecurseDeleteKey(std::string_view name) { return RemoveFrom(*this, "keys", name); }

RegistrySnapshot::RegistrySnapshot() : path_(RegistryFilePath()) {
  std::error_code ec;
  existed_ = fs::exists(path_, ec);
  if (!existed_) return;
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  text_ = text.str();
}

int32_t RegistrySnapshot::Restore() const {
  return Locked(path_, [&] {
    if (existed_) return Replace(path_, text_);
    std::error_code ec;
    fs::remove(path_, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  });
}

std::string RegKey::Path() const {
  std::string p;
  for (auto& part : path_) p += (p.empty() ? "" : "\\") + part;
  return p;
}

}  // namespace service
