/*
 * Wraps the POSIX file calls the library uses so that failures surface as the scripting runtime's
 * file errors, each raised through RaiseErrno with the path added to the message. Paths below the
 * configured installation go through TreeEntry. InTree splits such a path and opens the folder
 * that holds it. OpenTreeFolder and TreeEntry::Stat then act on names relative to that open
 * folder. CallInstallation and InstallDirectory share thread-local state, so nested calls read the
 * installation directory once and the outermost CallInstallation's destructor forgets it.
 * Utf16LeWithBom is a standalone UTF-8 to UTF-16LE encoder.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/Path.h"
#include "com/Registry.h"

namespace ZeqoUtility::files {

namespace {
constexpr const char* kSource = "Scripting.FileSystemObject";
}

const char* Native(const std::string& path) { return com::FilePath(path, kSource); }

// Maps err to a runtime error number and text. For example, ENOTEMPTY gives the file-exists error
// with "File already exists: " and the path, and any errno not listed falls to "Path/File access
// error".
void RaiseErrno(int err, const std::string& path) {
  int32_t number;
  const char* text;
  switch (err) {
    case ENOENT:
      number = com::err::FileNotFound;
      text = "File not found";
      break;
    case ENOTDIR:
      number = com::err::PathNotFound;
      text = "Path not found";
      break;
    case EEXIST:
    case ENOTEMPTY:
      number = com::err::FileExists;
      text = "File already exists";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      number = com::err::PermissionDenied;
      text = "Permission denied";
      break;
    case ENOSPC:
    case EDQUOT:
      number = 61;
      text = "Disk full";
      break;
    default:
      number = 75;
      text = "Path/File access error";
      break;
  }
  com::Raise(number, kSource, std::string(text) + ": " + path);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  const char* p = Native(path);
  // An empty native path answers false without calling stat. stat follows links, so a link to a
  // regular file counts as a file.
  return *p && ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  const char* p = Native(path);
  return *p && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

com::Date ModificationDate(const std::string& path, bool followLinks) {
  struct stat st {};
  const char* p = Native(path);
  // With followLinks false, lstat reports the link itself rather than its target.
  int rc = followLinks ? ::stat(p, &st) : ::lstat(p, &st);
  if (rc != 0) RaiseErrno(errno, path);
  return DateOf(st);
}

com::Date DateOf(const struct stat& st) {
  std::tm tm{};
  time_t t = st.st_mtim.tv_sec;
  localtime_r(&t, &tm);
  // localtime_r can give a tm_sec of 60 on a leap second, so it is clamped to 59 to keep the parts
  // a valid time.
  return com::Date::FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

void RemoveFile(const std::string& path) {
  struct stat st {};
  if (::lstat(Native(path), &st) != 0) RaiseErrno(errno, path);
  if (S_ISDIR(st.st_mode)) RaiseErrno(ENOENT, path);  // a folder is not a file
  if (::unlink(path.c_str()) != 0) RaiseErrno(errno, path);
}

void RemoveFolderTree(const std::string& path) {
  struct stat st {};
  // lstat rather than stat, so a link to a folder is unlinked below as a link and its target is
  // left alone.
  if (::lstat(Native(path), &st) != 0) RaiseErrno(errno, path);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) RaiseErrno(errno, path);
    return;
  }
  // Read-only folders are opened up first, so that what they hold can go.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), st.st_mode | S_IRWXU);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) RaiseErrno(errno, path);
  // Names are collected and the stream is closed before recursing, so no directory stream stays
  // open across deeper levels and none is read while its entries are removed.
  std::vector<std::string> children;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") children.push_back(path + "/" + name);
  }
  ::closedir(dir);
  for (auto& child : children) RemoveFolderTree(child);
  if (::rmdir(path.c_str()) != 0) RaiseErrno(errno, path);
}

namespace {

// Counts the live CallInstallation objects on this thread. Only the destructor that brings it back
// to 0 clears t_callInstall.
thread_local int t_callDepth = 0;
thread_local std::optional<std::string> t_callInstall;  // read by the call now running on the thread

// The installation directory as configured, or nothing when no configuration can be read.
std::optional<std::string> ConfiguredInstallDirectory() {
  // Any com::Error while reading the configuration becomes nothing, so InTree then treats every
  // path as outside the tree.
  try {
    return InstallDirectory(
        [] { return com::CallMethod(com::CreateObject("Vylenor.Configuration"), "InstallDirectory").ToString(); });
  } catch (const com::Error&) {
    return std::nullopt;
  }
}

}  // namespace

CallInstallation::CallInstallation() { ++t_callDepth; }

CallInstallation::~CallInstallation() {
  if (--t_callDepth == 0) t_callInstall.reset();
}

std::string InstallDirectory(std::string (*read)()) {
  // Inside a call scope the first read is kept. With two nested CallInstallation objects, the
  // first call reads and stores the directory and later ones reuse it until both are destroyed.
  // Outside any scope, read() runs every time.
  if (t_callInstall) return *t_callInstall;
  std::string dir = read();
  if (t_callDepth > 0) t_callInstall = dir;
  return dir;
}

bool TreeEntry::Stat(struct stat& st) const {
  if (!parent) return false;
  // For the installation itself, parent is the installation folder, so its status comes from that
  // descriptor.
  if (IsRoot()) return ::fstat(parent.Fd(), &st) == 0;
  return ::fstatat(parent.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<TreeEntry> InTree(const std::string& path, bool createParent) {
  Native(path);
  const auto install = ConfiguredInstallDirectory();
  if (!install || install->empty()) return std::nullopt;
  auto parts = com::PartsBelow(*install, path, kSource);
  if (!parts) return std::nullopt;
  TreeEntry e;
  e.path = path;
  // An empty parts list is the installation itself, which leaves name empty so IsRoot holds.
  // Otherwise the last part is the name and the rest are the folders to open.
  if (!parts->empty()) {
    e.name = parts->back();
    parts->pop_back();
  }
  int err = 0;
  e.parent = com::OpenBelow(*install, *parts, createParent, kSource, err);
  // A missing folder on the way is tolerated when not creating, and the entry comes back with an
  // empty parent. Any other failure, or any failure while creating, raises.
  if (!e.parent && (createParent || (err != ENOENT && err != ENOTDIR))) RaiseErrno(err, path);
  return e;
}

com::Dir OpenTreeFolder(const TreeEntry& entry, bool create) {
  if (!entry.parent) return com::Dir();
  // The descriptor is duplicated so that the returned Dir and the entry each own one.
  if (entry.IsRoot()) return com::Dir(::dup(entry.parent.Fd()), entry.path);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(entry.parent.Fd(), entry.name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST is let through so that a folder made between the openat and the mkdirat is opened
    // rather than reported.
    if (::mkdirat(entry.parent.Fd(), entry.name.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno(errno, entry.path);
    fd = ::openat(entry.parent.Fd(), entry.name.c_str(), flags);
  }
  if (fd < 0) {
    const int e = errno;
    struct stat st {};
    // Either ELOOP or a no-follow status showing a link raises the link error before the errno
    // mapping is tried.
    if (e == ELOOP || (entry.Stat(st) && S_ISLNK(st.st_mode))) com::RaiseLink(entry.path, kSource);
    if (create || (e != ENOENT && e != ENOTDIR)) RaiseErrno(e, entry.path);
    return com::Dir();
  }
  return com::Dir(fd, entry.path);
}

std::string Utf16LeWithBom(const std::string& s) {
  std::string out("\xFF\xFE", 2);
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // need is the sequence length given by the lead byte. A stray continuation byte, or a byte
      // of 0xF8 and above, gives 0 and becomes U+FFFD.
      size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      // A sequence cut off by the end of the string is replaced as a single byte.
      if (need && i + need <= s.size()) {
        uint32_t v = need == 2 ? (c & 0x1Fu) : need == 3 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          unsigned char cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (cc & 0x3Fu);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin rejects overlong forms: C0 80 decodes to 0, below 0x80, so C0 becomes U+FFFD
        // consuming one byte, and the lone 80 after it does too. Surrogate values and values above
        // 0x10FFFF are rejected the same way.
        if (ok && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    i += len;
    // Above the BMP a surrogate pair is written. For example, U+1F600 leaves 0xF600, giving 0xD83D
    // and then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

}  // namespace ZeqoUtility::files
