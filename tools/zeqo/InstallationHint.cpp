/*
 * Builds the text of an error, adding a hint when a class cannot be created because this account
 * has no readable installation. WithInstallationHint first walks the class registry's path with
 * FirstClosed to find the first folder the account may not pass through, or the file it may not
 * read. Closed then reports that entry's owner and mode. If nothing is closed but the registry is
 * absent, the hint names the configuration that is expected and how to make one. Any other error
 * keeps its plain description.
 */
#include "InstallationHint.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "com/Registry.h"

namespace zeqo {
namespace {

namespace fs = std::filesystem;

// The first folder on the way to the file that this account may not pass through, or the file itself when it
// may not read it; empty when the account may read it or something on the way is missing.
fs::path FirstClosed(const fs::path& file) {
  std::error_code ec;
  // The path is made absolute so that the walk starts at the root and checks every folder above
  // the file; failure gives no hint.
  const fs::path path = fs::absolute(file, ec);
  if (ec) return {};
  fs::path at;
  for (auto it = path.begin(); it != path.end(); ++it) {
    at /= *it;
    const bool last = std::next(it) == path.end();
    // AT_EACCESS checks the effective ids, the same account that geteuid names in the message.
    // Folders need search permission and only the last part needs read. For /opt/z/registry the
    // checks are "/", "/opt" and "/opt/z" for X_OK, then the registry itself for R_OK.
    if (::faccessat(AT_FDCWD, at.c_str(), last ? R_OK : X_OK, AT_EACCESS) == 0) continue;
    // Only EACCES marks a closed entry; a missing part or any other failure gives an empty path,
    // so the caller falls through to the "no installation" check.
    return errno == EACCES ? at : fs::path();
  }
  return {};
}

std::string AccountName(uid_t uid) {
  passwd pw{}, *found = nullptr;
  char buf[4096];
  // A uid with no account entry leaves found null, and the number itself is shown instead.
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string Closed(const std::string& registry, const fs::path& closed) {
  struct stat st {};
  if (::stat(closed.c_str(), &st) != 0) return {};
  char mode[8];
  // Permission bits with setuid, setgid and sticky, as four octal digits such as 0750.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string owner = AccountName(st.st_uid);
  return " (the account \"" + AccountName(::geteuid()) + "\" may not read the class registry \"" + registry +
         "\": the " + (S_ISDIR(st.st_mode) ? "folder" : "file") + " \"" + closed.string() + "\" belongs to \"" +
         owner + "\", mode " + mode + "; run zeqo as that account, for instance runuser -u " + owner +
         " -- zeqo ...)";
}

}  // namespace

std::string WithInstallationHint(const com::Error& e) {
  if (e.Number() != com::err::CannotCreate) return e.Description();
  const std::string registry = com::RegistryPath();
  if (const fs::path closed = FirstClosed(registry); !closed.empty()) {
    if (std::string hint = Closed(registry, closed); !hint.empty()) return e.Description() + hint;
  }
  std::error_code ec;
  // A registry that exists and is not closed gets no hint, since the failure has another cause.
  if (fs::exists(registry, ec)) return e.Description();
  const char* c = std::getenv("ZEQO_CONFIG");
  // An empty ZEQO_CONFIG counts as unset, and config.json beside the registry is named instead.
  const std::string config = c && *c ? c : (fs::path(registry).parent_path() / "config.json").string();
  return e.Description() + " (there is no installation here: no class registry \"" + registry +
         "\", configuration \"" + config +
         "\"; make one with \"zeqo init --dir <folder>\" and set ZEQO_CONFIG=<folder>/config.json)";
}

}  // namespace zeqo
