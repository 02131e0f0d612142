#pragma once
// Registry keys and text values of the service host, kept in one JSON file of ours that stands for the
// platform's class root (HKEY_CLASSES_ROOT). Operations answer the platform's error codes instead of raising,
// as the programs that use them test each code. The file and its lock keep their owner, or take their
// folder's, also when root changes them (a registration as root of an account's installation).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace service {

constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;  // no such key or value
constexpr int32_t ERROR_ACCESS_DENIED = 5;  // the registry file or its folder may not be written or read
constexpr int32_t ERROR_MORE_DATA = 234;  // the value is longer than the caller allows
constexpr int32_t ERROR_BADDB = 1009;  // the registry file is not a valid registry

// $ZEQO_SERVICE_REGISTRY, else "service-registry.json" beside the class registry.
std::string RegistryFilePath();
// A short text for a code ("The registry key does not exist").
std::string RegistryErrorText(int32_t code);

enum class RegAccess { Read, Write };

// An open key of the class root. Names compare without regard to case; "" is a key's default value. Every
// operation reads the file afresh; writers lock it and replace it atomically.
class RegKey {
 public:
  // Opens "AppID" or "AppID\\{...}" below the root, or a subkey of an open key.
  int32_t Open(std::string_view path, RegAccess access = RegAccess::Read);
  int32_t Open(const RegKey& parent, std::string_view name, RegAccess access = RegAccess::Read);
  // Opens the key, creating it and any missing key above it.
  int32_t Create(std::string_view path);
  void Close();
  bool IsOpen() const { return open_; }
  bool IsWritable() const { return open_ && access_ == RegAccess::Write; }

  // Reads a text value; a value longer than maxBytes answers ERROR_MORE_DATA and leaves out unchanged.
  int32_t QueryStringValue(std::string_view name, std::string& out, size_t maxBytes = 1 << 20) const;
  int32_t SetStringValue(std::string_view name, std::string_view value);
  // ERROR_FILE_NOT_FOUND when there is no such value.
  int32_t DeleteValue(std::string_view name);
  // Removes a subkey with all it holds; ERROR_FILE_NOT_FOUND when there is none.
  int32_t RecurseDeleteKey(std::string_view name);

  // The key's path from the root, names as stored ("AppID\\{...}").
  std::string Path() const;

 private:
  std::vector<std::string> path_;
  RegAccess access_ = RegAccess::Read;
  bool open_ = false;
};

// The registry file as it is now, to be put back when a registration of several values fails half-way.
class RegistrySnapshot {
 public:
  RegistrySnapshot();
  // Puts the file back under its lock: the same text, or no file when there was none.
  int32_t Restore() const;

 private:
  std::string path_;
  bool existed_ = false;
  std::string text_;
};

}  // namespace service
