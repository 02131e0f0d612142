#pragma once
// The one door from a caller's path to the file system.
#include <optional>
#include <string>
#include <vector>

namespace com {

// The path as the system calls take it. A path holding NUL would be cut short at it by every system call and
// name another file, so it is refused with 52 "Bad file name or number", with the source given.
const char* FilePath(const std::string& path, const std::string& source = {});

// Makes the missing folders of path, each readable by its owner only (0700); folders already there keep their
// permissions. False with errno set when one cannot be made.
bool CreatePrivateFolders(const std::string& path);

// An open folder, closed with the object.
class Dir {
 public:
  Dir() = default;
  Dir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~Dir();
  Dir(Dir&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  Dir& operator=(Dir&& o) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  int Fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }  // as the caller named it, for messages
  // A path that reaches name through this open folder, for a component that takes paths only: the kernel
  // takes the folder from the descriptor, so nothing swapped in on the way since it was opened is followed.
  std::string Through(const std::string& name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// The parts of path below root, taken lexically: empty parts and "." drop out and ".." takes back the part
// before it. Nothing when path is not root or below it. A NUL in either raises 52 with the source.
std::optional<std::vector<std::string>> PartsBelow(const std::string& root, const std::string& path,
                                                   const std::string& source = {});

// Opens root (the links of the root's own path are the installation's and are followed), then each part from
// it, one at a time and never through a link (a missing root is made too when create is set): a part that is
// a link, or a NUL or "/" in one, raises 52
// "Bad file name or number" with the source. A missing part is made (0700) when create is set; otherwise, and
// on any other failure, the result is empty and err holds the errno.
Dir OpenBelow(const std::string& root, const std::vector<std::string>& parts, bool create, const std::string& source,
              int& err);
// The same from a root opened already (its path names it in messages).
Dir OpenBelow(const Dir& root, const std::vector<std::string>& parts, bool create, const std::string& source,
              int& err);

// Raises 52 for a name of folder that is a link (checked without following it).
[[noreturn]] void RaiseLink(const std::string& path, const std::string& source);

// Removes the entry name of the open folder parent with all it holds, never following a link: a link is
// removed itself, read-only folders are opened up first. 0, or the errno of the failure (ENOENT when nothing
// is there).
int RemoveBelow(int parent, const std::string& name);

// Copies the regular file name of the folder src to dstName in the folder dst, replacing a file there, with the
// permissions mode. The source is opened without following a link at its name (a link raises 52 with the
// source text); the copy is written unnamed and put in place in one step, so that no reader sees half a file
// and a process killed on the way leaves none. 0, or the errno of the failure (ENOENT: no source file).
int CopyFileBelow(const Dir& src, const std::string& name, const Dir& dst, const std::string& dstName, unsigned mode,
                  const std::string& source);

// A name of the form prefix + 12 random letters and digits, for a file nothing else can have planted.
std::string RandomName(const std::string& prefix);

}  // namespace com
