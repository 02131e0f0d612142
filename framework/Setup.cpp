// Writing the configuration and a site's file for installers and tests. Both files may hold secrets, so
// they are written readable by their owner only, and atomically so that a reader never sees half a file.
#include "VylenorFramework/Setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "ConfigFile.h"
#include "VylenorFramework/Errors.h"
#include "com/Error.h"
#include "com/Path.h"

namespace fs = std::filesystem;

namespace vylenor {

namespace {

// Every write failure raises PermissionDenied whatever the errno was, and the errno's text goes
// into the message.
[[noreturn]] void CannotWrite(const std::string& what, const std::string& path, const std::string& why) {
  com::Raise(com::err::PermissionDenied, kConfigurationSource,
             "Cannot write the " + what + " \"" + path + "\": " + why);
}

void WriteAtomically(const std::string& what, const std::string& path, const std::string& content) {
  fs::path target(path);
  if (target.has_parent_path()) {
    if (!com::CreatePrivateFolders(target.parent_path().string())) CannotWrite(what, path, std::strerror(errno));
  }
  // The temporary file sits beside the target so that rename stays within one filesystem, and the
  // pid keeps concurrent processes apart: "conf.json" written by pid 4242 uses
  // "conf.json.tmp-4242".
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  // Mode 0600 makes the file readable by its owner only, and O_TRUNC discards anything left by an
  // earlier failed run that had the same pid.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) CannotWrite(what, path, std::strerror(errno));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      CannotWrite(what, path, std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // fsync runs before rename so that the content is on disk before the target name points at it;
  // on failure the temporary file is removed.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    CannotWrite(what, path, std::strerror(e));
  }
  // rename replaces the target in one step, so a reader opens either the old file or the new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    CannotWrite(what, path, std::strerror(e));
  }
}

}  // namespace

void WriteConfiguration(const std::string& path, const std::string& jsonText) {
  // The parsed result is discarded; parsing is done only so that invalid text raises before
  // anything is written.
  ParseConfiguration(jsonText, path);  // refuses what the components could not read
  WriteAtomically("configuration file", path, jsonText);
}

void WriteSiteConfiguration(const std::string& folder, const std::vector<SiteSection>& sections) {
  std::string path = (fs::path(folder) / "siteConfiguration.xml").string();
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = doc.append_child("siteConfiguration");
  for (auto& s : sections) {
    // An empty name is rejected here because the reader in SiteConfiguration.cpp refuses a section
    // without a name.
    if (s.name.empty()) com::Raise(com::err::InvalidCall, kConfigurationSource, "A site section needs a name");
    pugi::xml_node section = root.append_child("section");
    section.append_attribute("name") = s.name.c_str();
    for (auto& [key, value] : s.entries) {
      // A NUL would cut the c_str() value short, and an empty key is refused by the reader; the
      // check raises before any file is written.
      if (key.empty() || key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        com::Raise(com::err::InvalidCall, kConfigurationSource,
                   "A site entry of section \"" + s.name + "\" has an empty key or a NUL character");
      pugi::xml_node entry = section.append_child("entry");
      entry.append_attribute("key") = key.c_str();
      entry.append_attribute("value") = value.c_str();
    }
  }
  std::ostringstream out;
  // The output is indented by two spaces, and the declaration added above makes the encoding
  // utf-8.
  doc.save(out, "  ");
  WriteAtomically("site configuration file", path, out.str());
}

}  // namespace vylenor
