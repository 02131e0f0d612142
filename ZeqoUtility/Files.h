#pragma once
// File-system calls shared by the classes of the library, with failures raised as the scripting runtime's
// file errors (53 file not found, 58 file exists, 61 disk full, 70 permission denied, 75 access error,
// 76 path not found), source "Scripting.FileSystemObject".
#include <sys/stat.h>
#include <optional>
#include <string>

#include "com/Path.h"
#include "com/Variant.h"

namespace ZeqoUtility::files {

[[noreturn]] void RaiseErrno(int err, const std::string& path);

// The path for a system call; one holding NUL fails with 52. Every operation below passes through it first.
const char* Native(const std::string& path);

bool FileExists(const std::string& path);  // a regular file (links followed)
bool FolderExists(const std::string& path);  // a directory (links followed)
// The entry's last modification, local time to the second; 53 when there is none.
com::Date ModificationDate(const std::string& path, bool followLinks = true);
// Deletes a file or a link (not what it points to); 53 when there is none.
void RemoveFile(const std::string& path);
// Deletes a folder and all it holds, read-only items included; links inside are removed, not followed.
void RemoveFolderTree(const std::string& path);

// While one lives on the thread (around each public member of the file system and the form cache), the
// installation directory is read from the configuration once: every path of the call, and of the calls it
// makes, is checked against the same folder. The next call reads it afresh.
class CallInstallation {
 public:
  CallInstallation();
  ~CallInstallation();
  CallInstallation(const CallInstallation&) = delete;
  CallInstallation& operator=(const CallInstallation&) = delete;
};
// The installation directory of the call: read() when the call has not read it yet (or outside a call).
std::string InstallDirectory(std::string (*read)());

// An entry below the configured installation directory: the folder that holds it, opened from the installation
// one level at a time without following a link (a link on the way raises 52), and its name. Every operation on
// such a path acts through the folder, never through a link; paths elsewhere are the caller's own.
struct TreeEntry {
  com::Dir parent;  // empty when a folder on the way is missing (and not made)
  std::string name;  // empty for the installation directory itself
  std::string path;
  bool IsRoot() const { return name.empty(); }
  // The entry's status, not following a link; false when there is none.
  bool Stat(struct stat& st) const;
};
// The entry when path lies below the installation (nothing otherwise, or without a configured installation);
// createParent makes the missing folders above it (0700).
std::optional<TreeEntry> InTree(const std::string& path, bool createParent = false);
// The folder path names below the installation, opened (made with the missing levels when create is set; empty
// when missing otherwise).
com::Dir OpenTreeFolder(const TreeEntry& entry, bool create);
com::Date DateOf(const struct stat& st);  // the entry's last modification, local time to the second

// UTF-8 text as UTF-16 little-endian with its byte-order mark; invalid bytes become U+FFFD.
std::string Utf16LeWithBom(const std::string& utf8);

}  // namespace ZeqoUtility::files
