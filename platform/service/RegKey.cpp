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

// Runs a change of the tree under the file's lock and replaces the file when the change succeeds.
int32_t Change(const std::function<int32_t(json&)>& change) {
  const std::string path = RegistryFilePath();
  fs::path p(path);
  std::error_code ec;
  // Owner-only, as every file and folder of an installation.
  if (p.has_parent_path()) {
    fs::path made;
    for (const auto& part : p.parent_path()) {
      made /= part;
      if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_ACCESS_DENIED;
    }
  }
  int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  ::flock(fd, LOCK_EX);
  json root;
  std::string text;
  int32_t rc = Load(path, root);
  try {
    if (rc == ERROR_SUCCESS) rc = change(root);
    if (rc == ERROR_SUCCESS) text = root.dump(2) + "\n";
  } catch (const json::exception&) {
    rc = ERROR_BADDB;
  }
  if (rc == ERROR_SUCCESS) {
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    {
      if (int f = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); f >= 0) ::close(f);
      std::ofstream out(tmp, std::ios::trunc);
      out << text;
      out.flush();
      if (!out) rc = ERROR_ACCESS_DENIED;
    }
    if (rc == ERROR_SUCCESS) fs::rename(tmp, path, ec);
    if (rc != ERROR_SUCCESS || ec) {
      fs::remove(tmp, ec);
      rc = ERROR_ACCESS_DENIED;
    }
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return rc;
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

std::string RegKey::Path() const {
  std::string p;
  for (auto& part : path_) p += (p.empty() ? "" : "\\") + part;
  return p;
}

}  // namespace service
