#pragma once
// The configuration file read into an immutable snapshot, shared by every component of the process until
// the file changes.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/Text.h"
#include "com/Variant.h"

namespace vylenor {

// Names of applications, sections, entries and connection strings compare without regard to case.
using com::Lower;

struct Section {
  std::string name;
  std::map<std::string, com::Variant> entries;  // by lower-case key
};
using Sections = std::map<std::string, Section>;  // by lower-case name

const com::Variant* FindEntry(const Sections& sections, std::string_view section, std::string_view key);

struct SiteInfo {
  std::string name;
  std::string configDir;
};

struct Application {
  std::string name;
  std::map<std::string, std::string> connectionStrings;  // by lower-case entry
  Sections sections;
  std::vector<SiteInfo> sites;
};

struct ConfigData {
  std::string path;
  std::string installDirectory;  // empty when the file names none
  std::string logFile;
  Sections sections;  // site-wide, read when no application has the entry
  std::map<std::string, Application> applications;  // by lower-case name

  const Application* FindApplication(std::string_view name) const;
};

// The configuration at ConfigurationPath(), read again only when the file has changed.
std::shared_ptr<const ConfigData> LoadConfiguration();
// Parses and checks a configuration text as if it were the file at path (relative paths resolve against
// its folder).
std::shared_ptr<const ConfigData> ParseConfiguration(const std::string& text, const std::string& path);

// Reads a whole file; a missing file fails with 53 and an unreadable one with 70, naming what (e.g.
// "configuration file") and the path.
std::string ReadWholeFile(const std::string& path, const std::string& what, const char* source);

// Identity of a file's current content for caches: device, inode, size and modification time.
struct FileStamp {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
bool StampOf(const std::string& path, FileStamp& stamp);
// True when the file was last changed long enough ago that a change within the same clock tick cannot
// hide behind an unchanged stamp; only such stamps are cached.
bool Settled(const FileStamp& stamp);

}  // namespace vylenor
