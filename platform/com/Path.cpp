/*
 * Opens, creates, copies and removes files and folders beneath a root without following symbolic
 * links. PartsBelow reduces a path to the names below a root. OpenBelow turns those names into a
 * Dir, an open folder descriptor kept with its path: it tries a single openat2 call first, and
 * otherwise goes one level at a time with O_NOFOLLOW, making missing levels with mode 0700 when
 * asked. CopyFileBelow and RemoveBelow then work relative to open descriptors. Failures come back
 * as errno values, while a bad name or a link met on the way is raised as BadFileName.
 */
#include "com/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "com/Error.h"

namespace com {

// A C string stops at its first NUL, so such a path would name a different file than the string
// does; it is raised, and otherwise c_str is returned, valid while path lives.
const char* FilePath(const std::string& path, const std::string& source) {
  if (path.find('\0') != std::string::npos)
    Raise(err::BadFileName, source, StandardDescription(err::BadFileName) + ": the path holds a NUL character");
  return path.c_str();
}

bool CreatePrivateFolders(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  // Each prefix that ends before a slash is one level: "/a/b" gives "/a", then "/a/b" once find
  // returns npos and substr takes the whole. The search starts at 1 so a leading slash gives no
  // empty level, and EEXIST accepts a level another process made meanwhile.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    struct stat st {};
    if (!level.empty() && ::stat(level.c_str(), &st) != 0) {
      if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (slash == std::string::npos) return true;
  }
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from fd is set to -1 so its destructor does not close the descriptor now owned here.
Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

// Reaches name inside the open folder whatever its path has become since; fd 7 and "x" give
// "/proc/self/fd/7/x".
std::string Dir::Through(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

namespace {

// Empty and "." parts are dropped and ".." removes the part before it: "a/./b/../c" gives
// ["a","c"], "../a" gives ["..","a"]. The loop runs while start is at most size, so the part after
// the last slash is taken.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t cut = path.find('/', start);
    if (cut == std::string::npos) cut = path.size();
    std::string part = path.substr(start, cut - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else parts.push_back(part);  // above where it started: kept, so that it cannot match a root
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = cut + 1;
  }
  return parts;
}

// Adds a slash only where s does not already end in one: root "/" with ["a","b"] and n 2 gives
// "/a/b", and an empty root gives "a/b". n is clamped to the number of parts.
std::string Joined(const std::string& root, const std::vector<std::string>& parts, size_t n) {
  std::string s = root;
  for (size_t i = 0; i < n && i < parts.size(); ++i) {
    if (!s.empty() && s.back() != '/') s += '/';
    s += parts[i];
  }
  return s;
}

bool IsLink(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// One call for the whole walk where the kernel offers it; -1 with errno ENOSYS where it does not.
int OpenNoLinks(int root, const std::string& relative) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Any link on the way fails with ELOOP, and a result outside root fails with EXDEV; both are
  // errors on which OpenBelow goes on to walk level by level.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how));
}

}  // namespace

// Both paths must be absolute or both relative, and root's parts must be a prefix of path's parts.
// Root "/srv/data" with "/srv/data/x/../y" gives ["y"]; "/srv/other" gives nullopt. A ".." left
// below would climb out of root, so it gives nullopt too.
std::optional<std::vector<std::string>> PartsBelow(const std::string& root, const std::string& path,
                                                   const std::string& source) {
  FilePath(root, source);
  FilePath(path, source);
  const bool rootAbsolute = !root.empty() && root[0] == '/';
  const bool pathAbsolute = !path.empty() && path[0] == '/';
  if (rootAbsolute != pathAbsolute) return std::nullopt;
  const std::vector<std::string> r = Split(root), p = Split(path);
  if (p.size() < r.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i)
    if (p[i] != r[i]) return std::nullopt;
  std::vector<std::string> below(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end());
  for (const auto& part : below)
    if (part == "..") return std::nullopt;
  return below;
}

void RaiseLink(const std::string& path, const std::string& source) {
  Raise(err::BadFileName, source, StandardDescription(err::BadFileName) + ": " + path + " is a link, which the storage never follows");
}

// Every part is checked before anything is opened or made. An empty root opens the current folder.
// On success err is 0; on failure an empty Dir is returned and err holds errno.
Dir OpenBelow(const std::string& root, const std::vector<std::string>& parts, bool create, const std::string& source,
              int& err) {
  err = 0;
  FilePath(root, source);
  for (const auto& part : parts)  // refused before anything is opened
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
        part.find('\0') != std::string::npos)
      Raise(err::BadFileName, source, StandardDescription(err::BadFileName) + ": " + Joined(root, parts, parts.size()));
  Dir at(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root);
  // A configured root that is not there yet is made as the levels below it are.
  if (!at && errno == ENOENT && create && CreatePrivateFolders(root))
    at = Dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root);
  if (!at) {
    err = errno;
    return Dir();
  }
  // With no parts the root itself is the result.
  if (parts.empty()) return Dir(std::move(at));
  return OpenBelow(at, parts, create, source, err);
}

Dir OpenBelow(const Dir& top, const std::vector<std::string>& parts, bool create, const std::string& source,
              int& err) {
  err = 0;
  const std::string& root = top.Path();
  std::string relative;
  for (const auto& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
        part.find('\0') != std::string::npos)
      Raise(err::BadFileName, source, StandardDescription(err::BadFileName) + ": " + Joined(root, parts, parts.size()));
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  const std::string whole = Joined(root, parts, parts.size());
  // A duplicate gives the caller a descriptor of its own, separate from top's.
  if (parts.empty()) return Dir(::dup(top.Fd()), root);
  const int fd = OpenNoLinks(top.Fd(), relative);
  if (fd >= 0) return Dir(fd, whole);
  // Anything but a plain failure goes level by level: no openat2 (ENOSYS), a link (ELOOP), a rename on the way
  // (EAGAIN), a level to make (ENOENT).
  if (errno != ENOSYS && errno != ELOOP && errno != EXDEV && errno != EAGAIN && !(errno == ENOENT && create)) {
    err = errno;
    return Dir();
  }
  // Level by level: to tell which part is a link, and to make the missing ones.
  Dir at(::dup(top.Fd()), root);
  for (size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    int next = ::openat(at.Fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because another process may make the level between the failed open and
      // mkdirat; the open after it still refuses a link.
      if (::mkdirat(at.Fd(), name, 0700) != 0 && errno != EEXIST) {
        err = errno;
        return Dir();
      }
      next = ::openat(at.Fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int e = errno;
      // The link is raised with the path through that level: for parts [a,b] where b is a link,
      // the raised path is root/a/b.
      if (e == ELOOP || IsLink(at.Fd(), parts[i])) RaiseLink(Joined(root, parts, i + 1), source);
      err = e;
      return Dir();
    }
    at = Dir(next, Joined(root, parts, i + 1));
  }
  return at;
}

// Returns 0 or an errno, and a name that is already gone counts as removed. A link is never
// entered: fstatat with AT_SYMLINK_NOFOLLOW reports it as no folder, so only the link itself is
// unlinked.
int RemoveBelow(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // Read-only folders are opened up first, so that what they hold can go.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  // On success the descriptor belongs to the DIR and closedir closes it; only on failure is fd
  // closed here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  // All names are read before any is removed, so removals do not disturb the stream that readdir
  // is walking.
  std::vector<std::string> children;
  while (dirent* e = ::readdir(dir)) {
    const std::string child = e->d_name;
    if (child != "." && child != "..") children.push_back(child);
  }
  int failure = 0;
  for (const auto& child : children)
    if (int e = RemoveBelow(::dirfd(dir), child); e && e != ENOENT && !failure) failure = e;
  ::closedir(dir);
  if (failure) return failure;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace com

namespace com {

// Appends twelve characters from the 36 letters and digits to prefix, one from each getrandom byte
// taken modulo 36. Short reads are topped up until all twelve bytes are filled.
std::string RandomName(const std::string& prefix) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string s = prefix;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

namespace {

// size: what the source held when opened; the copy stops there without asking for the end once more.
int CopyData(int in, int out, off_t size) {
  for (off_t done = 0;;) {
    if (done >= size) return 0;
    // Null offsets advance both descriptors' file positions, so the read and write loop below
    // continues where this one stopped. Each call asks for at most 1 << 30 bytes.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      done += n;
      continue;
    }
    // 0 means the source ended before size, as when the file shrank after it was opened.
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // the rest by reading and writing, from where the kernel's copy stopped
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // write may take fewer bytes than asked, so the rest of the buffer is written before the next
    // read.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      off += w;
    }
  }
}

}  // namespace

// Copies the regular file name from src to dstName in dst and returns 0 or an errno; a link at
// name is raised, not followed. The data goes to an unnamed O_TMPFILE file that is linked in only
// when complete. Where O_TMPFILE is refused, it goes to a hidden .copy- file opened with O_EXCL.
// Either way, dstName never shows a partly written copy.
int CopyFileBelow(const Dir& src, const std::string& name, const Dir& dst, const std::string& dstName, unsigned mode,
                  const std::string& source) {
  const int in = ::openat(src.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    const int e = errno;
    if (e == ELOOP) RaiseLink(src.Path() + "/" + name, source);
    return e;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return ENOENT;  // a folder or a device is no file to copy
  }
  // O_NONBLOCK stays: it only kept the open from waiting on a pipe, and a regular file's reads ignore it.
  std::string temp;
  int out = ::openat(dst.Fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
  const bool unnamed = out >= 0;
  if (!unnamed) {
    temp = RandomName(".copy-");
    out = ::openat(dst.Fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  }
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int failure = CopyData(in, out, st.st_size);
  ::close(in);
  // fchmod sets the bits exactly, since the mode given at creation is reduced by the umask.
  if (!failure && ::fchmod(out, mode & 0777) != 0) failure = errno;
  if (!failure && unnamed) {
    // An unnamed file can be given a name only through its /proc/self/fd entry, linked with
    // AT_SYMLINK_FOLLOW.
    const std::string self = "/proc/self/fd/" + std::to_string(out);
    if (::linkat(AT_FDCWD, self.c_str(), dst.Fd(), dstName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) {
        failure = errno;
      } else {
        // A file of that name is replaced in one step: the copy gets a name of its own, then takes the other.
        temp = RandomName(".copy-");
        if (::linkat(AT_FDCWD, self.c_str(), dst.Fd(), temp.c_str(), AT_SYMLINK_FOLLOW) != 0) failure = errno;
      }
    }
  }
  if (::close(out) != 0 && !failure) failure = errno;
  // A temporary name from either branch is renamed over dstName, replacing any file there in one
  // step.
  if (!failure && !temp.empty() && ::renameat(dst.Fd(), temp.c_str(), dst.Fd(), dstName.c_str()) != 0)
    failure = errno;
  // An unnamed file that was never linked disappears once closed; only a named temporary needs
  // removing.
  if (failure && !temp.empty()) ::unlinkat(dst.Fd(), temp.c_str(), 0);
  return failure;
}

}  // namespace com
