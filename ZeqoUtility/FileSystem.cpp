// "ZeqoUtility.FileSystem": file and folder checks, copies, deletions, folder chains and UTF-16 text files on
// the paths its callers give.
#include "ZeqoUtility/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "Classes.h"
#include "Files.h"
#include "Lib/Lib_Query.h"
#include "com/Dispatch.h"
#include "com/Path.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

namespace {

// Each member defined below wraps its body in Lib::Query::Run with Trap::UnlessPending and holds a
// files::CallInstallation for the call. It first asks files::InTree whether the path lies below
// the installation and, if so, works through the returned entry and its parent folder descriptor.
// Only otherwise does it use the plain path helpers or system calls.
class FileSystem final : public IFileSystem {
 public:
  ZEQO_UTILITY_FILESYSTEM_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  const char* ClassName() const override { return "ZeqoUtility.FileSystem"; }
  ZEQO_DISPATCH_TABLE(FileSystem, ZEQO_UTILITY_FILESYSTEM_MEMBERS)

 private:
  // A copy with either side below the installation: every folder reached without a link, the source not
  // through one either; a copy into the installation is its owner's only. False when neither side is there.
  static bool CopyInTree(const std::string& source, const std::string& destination) {
    // Either side alone may lie in the tree. The other side is then reached through outside, so a
    // mixed copy still goes through CopyFileBelow.
    auto from = files::InTree(source), to = files::InTree(destination);
    if (!from && !to) return false;
    // outside gives a path outside the tree an entry shaped like a tree one. "a/b.txt" gives
    // folder "a" and name "b.txt", "b.txt" gives folder "." and "/b.txt" gives folder "/".
    auto outside = [](const std::string& path) {
      const size_t cut = path.rfind('/');
      const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
      files::TreeEntry e;
      e.path = path;
      e.name = cut == std::string::npos ? path : path.substr(cut + 1);
      // The folder is opened as a directory so the copy can work relative to its descriptor, as it
      // does for tree entries.
      e.parent = com::Dir(::open(files::Native(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
      return e;
    };
    files::TreeEntry src = from ? std::move(*from) : outside(source);
    files::TreeEntry dst = to ? std::move(*to) : outside(destination);
    struct stat st {};
    // Returning true also keeps CopyFiles from trying the plain copy, so a missing source ends the
    // call quietly.
    if (!src.Stat(st)) return true;  // a missing source does nothing
    // A source that is itself a link raises the link error instead of being followed.
    if (S_ISLNK(st.st_mode)) com::RaiseLink(source, "Scripting.FileSystemObject");
    // A folder, a device or the installation root is skipped, yet still counts as handled.
    if (!S_ISREG(st.st_mode) || src.IsRoot()) return true;
    if (!dst.parent || dst.IsRoot()) files::RaiseErrno(ENOENT, destination);
    // A copy into the tree gets 0600. A copy out of it keeps the source's bits, so a 0644 source
    // gives a 0644 copy.
    const unsigned mode = to ? 0600 : st.st_mode & 0777;
    // CopyFileBelow returns an errno value, zero on success. Any other value is raised against the
    // destination path.
    if (int e = com::CopyFileBelow(src.parent, src.name, dst.parent, dst.name, mode, "Scripting.FileSystemObject"))
      files::RaiseErrno(e, destination);
    return true;
  }

  // A text file written below the installation: its folder made and reached without a link, the file never
  // through one; a new file is its owner's only, an existing one keeps its identity. False elsewhere.
  static bool WriteInTree(const std::string& content, const std::string& dir, const std::string& name) {
    // This path is only used in error texts; the added slash makes "dir" and "x" read "dir/x".
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    auto folder = files::InTree(dir, true);
    if (!folder) return false;
    com::Dir d = files::OpenTreeFolder(*folder, true);
    // Without O_TRUNC an existing file keeps its inode and permissions; 0600 applies only when the
    // file is created. O_NOFOLLOW makes a final link fail with ELOOP, which is raised as a link
    // error.
    const int fd = ::openat(d.Fd(), files::Native(name), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == ELOOP) com::RaiseLink(path + name, "Scripting.FileSystemObject");
      files::RaiseErrno(errno, path + name);
    }
    // The content becomes UTF-16LE with a byte order mark before anything is written.
    const std::string text = files::Utf16LeWithBom(content);
    // The file is emptied here instead of at open. failure keeps the first errno, and the loop
    // resumes partial writes from off and retries on EINTR.
    int failure = ::ftruncate(fd, 0) == 0 ? 0 : errno;
    for (size_t off = 0; !failure && off < text.size();) {
      ssize_t w = ::write(fd, text.data() + off, text.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failure = errno;
      else off += static_cast<size_t>(w);
    }
    // A close error is raised only when nothing failed before it, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && !failure) failure = errno;
    if (failure) files::RaiseErrno(failure, path + name);
    return true;
  }

  // Closes the stream when there is one and drops it; a failed final write is the stream's failure.
  static void CloseTextConnection(std::unique_ptr<std::ofstream>& io_oStream, const std::string& path) {
    // The stream is dropped even when its close fails, so the caller's pointer is always null
    // afterwards.
    Lib::Query::Run(
        "ZeqoUtility.FileSystem", "CloseTextConnection",
        [&](Lib::Query&) {
          if (!io_oStream) return;
          io_oStream->close();
          // The stream tests false after close when the final flush failed. When errno is zero,
          // EIO is raised.
          bool failed = !*io_oStream;
          io_oStream.reset();
          if (failed) files::RaiseErrno(errno ? errno : EIO, path);
        },
        Lib::Trap::UnlessPending);
  }
};

bool FileSystem::CheckIfFileExists(const std::string& i_sFilePath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  return Lib::Query::Run(
      "ZeqoUtility.FileSystem", "CheckIfFileExists",
      [&](Lib::Query&) {
        // Below the installation the entry itself answers: a link there is no file of it.
        if (auto e = files::InTree(i_sFilePath)) {
          struct stat st {};
          return e->Stat(st) && S_ISREG(st.st_mode);
        }
        // Outside the tree the answer comes from files::FileExists on the path as given.
        return files::FileExists(i_sFilePath);
      },
      Lib::Trap::UnlessPending);
}

bool FileSystem::CheckIfFolderExists(const std::string& i_sFolderPath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  return Lib::Query::Run(
      "ZeqoUtility.FileSystem", "CheckIfFolderExists",
      [&](Lib::Query&) {
        if (auto e = files::InTree(i_sFolderPath)) {
          struct stat st {};
          return e->Stat(st) && S_ISDIR(st.st_mode);
        }
        // Outside the tree the answer comes from files::FolderExists.
        return files::FolderExists(i_sFolderPath);
      },
      Lib::Trap::UnlessPending);
}

void FileSystem::CopyFiles(const com::Variant& i_sSourcePath, const com::Variant& i_sDestinationPath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  Lib::Query::Run(
      "ZeqoUtility.FileSystem", "CopyFiles",
      [&](Lib::Query&) {
        const std::string source = i_sSourcePath.ToString();
        const std::string destination = i_sDestinationPath.ToString();
        // Native is called only so that an unusable destination is refused before anything is read
        // or written; its result is unused.
        files::Native(destination);
        if (CopyInTree(source, destination)) return;
        // A missing source does nothing here too, as in the tree branch.
        if (!files::FileExists(source)) return;
        struct stat a {
        }, b{};
        // A file copied onto itself would be emptied before it is read.
        if (::stat(files::Native(source), &a) == 0 && ::stat(files::Native(destination), &b) == 0 &&
            a.st_dev == b.st_dev && a.st_ino == b.st_ino)
          files::RaiseErrno(EACCES, destination);
        const int in = ::open(files::Native(source), O_RDONLY | O_CLOEXEC);
        if (in < 0) files::RaiseErrno(errno, source);
        struct stat st {};
        ::fstat(in, &st);
        // The copy is never more open than its source while it is written, and ends with the source's bits.
        const mode_t mode = st.st_mode & 0777;
        // O_TRUNC empties an existing destination. Its mode argument only applies on creation, so
        // fchmod below sets the bits in both cases.
        const int out = ::open(files::Native(destination), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (out < 0) {
          int e = errno;
          ::close(in);
          files::RaiseErrno(e, destination);
        }
        // For example, a 0640 source copied over an existing 0666 file leaves a 0640 file.
        int failure = ::fchmod(out, mode) == 0 ? 0 : errno;
        // The loop copies 64 KiB at a time and stops at end of file or on an error. A write of
        // zero bytes counts as EIO, so the inner loop cannot spin.
        char buf[65536];
        while (!failure) {
          ssize_t n = ::read(in, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) failure = errno;
          if (n <= 0) break;
          for (ssize_t done = 0; done < n && !failure;) {
            ssize_t k = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) failure = k < 0 ? errno : EIO;
            else done += k;
          }
        }
        ::close(in);
        // The output's close error counts only when nothing failed earlier.
        if (::close(out) != 0 && !failure) failure = errno;
        if (failure) files::RaiseErrno(failure, destination);
      },
      Lib::Trap::UnlessPending);
}

void FileSystem::CreateFileWithFolder(const std::string& i_sFileContent, const std::string& i_sDirPath,
                                      const std::string& i_sFileName) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  Lib::Query::Run(
      "ZeqoUtility.FileSystem", "CreateFileWithFolder",
      [&](Lib::Query&) {
        files::Native(i_sFileName);  // refused before the folder is made
        // Below the installation WriteInTree does all the work; the code after it handles paths
        // elsewhere.
        if (WriteInTree(i_sFileContent, i_sDirPath, i_sFileName)) return;
        // CreateFolder runs as a full member call here, with its own query and installation scope
        // nested in this one.
        if (!files::FolderExists(i_sDirPath)) CreateFolder(i_sDirPath);
        std::string path = i_sDirPath;
        if (path.empty() || path.back() != '/') path += '/';
        path += i_sFileName;
        // An existing file keeps its identity and is rewritten; a missing one is created.
        // A new file is readable by its owner only; an existing one keeps its permissions.
        const int fd = ::open(files::Native(path), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) files::RaiseErrno(errno, path);
        ::close(fd);
        auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        if (!*out) files::RaiseErrno(errno ? errno : EACCES, path);
        *out << files::Utf16LeWithBom(i_sFileContent);
        // Closing through CloseTextConnection makes a failed final flush raise instead of being
        // lost.
        CloseTextConnection(out, path);
      },
      Lib::Trap::UnlessPending);
}

void FileSystem::CreateFolder(const std::string& i_sFolderPath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  Lib::Query::Run(
      "ZeqoUtility.FileSystem", "CreateFolder",
      [&](Lib::Query&) {
        files::Native(i_sFolderPath);  // refused before any part of the chain is made
        if (auto e = files::InTree(i_sFolderPath, true)) {
          files::OpenTreeFolder(*e, true);
          return;
        }
        // The chain is made one level at a time: "a/b/c" tries "a/", then "a/b/" and then
        // "a/b/c/". A leading "/" makes the first level "/". EEXIST is tolerated when a level
        // appears between the check and mkdir. New levels get 0700.
        std::string sofar;
        size_t start = 0;
        for (;;) {
          size_t slash = i_sFolderPath.find('/', start);
          sofar += i_sFolderPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
          sofar += '/';
          if (!files::FolderExists(sofar) && ::mkdir(files::Native(sofar), 0700) != 0 && errno != EEXIST)
            files::RaiseErrno(errno, sofar);
          if (slash == std::string::npos) break;
          start = slash + 1;
        }
      },
      Lib::Trap::UnlessPending);
}

void FileSystem::DeleteFile(const std::string& i_sFilePath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  Lib::Query::Run(
      "ZeqoUtility.FileSystem", "DeleteFile",
      [&](Lib::Query&) {
        if (auto e = files::InTree(i_sFilePath)) {
          // A link goes itself; what it points to stays.
          struct stat st {};
          // A missing entry, a folder and the installation root all report ENOENT, and nothing is
          // removed.
          if (!e->Stat(st)) files::RaiseErrno(ENOENT, i_sFilePath);
          if (S_ISDIR(st.st_mode) || e->IsRoot()) files::RaiseErrno(ENOENT, i_sFilePath);
          // unlinkat with flags 0 removes only a non-folder entry, relative to the parent's
          // descriptor, so a link goes and its target stays.
          if (::unlinkat(e->parent.Fd(), e->name.c_str(), 0) != 0) files::RaiseErrno(errno, i_sFilePath);
          return;
        }
        files::RemoveFile(i_sFilePath);
      },
      Lib::Trap::UnlessPending);
}

void FileSystem::DeleteFolder(const std::string& i_sFolderPath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  Lib::Query::Run(
      "ZeqoUtility.FileSystem", "DeleteFolder",
      [&](Lib::Query&) {
        if (auto e = files::InTree(i_sFolderPath)) {
          struct stat st {};
          // A missing entry or one that is not a folder is ignored; a link raises instead.
          if (!e->Stat(st)) return;
          if (S_ISLNK(st.st_mode)) com::RaiseLink(i_sFolderPath, "Scripting.FileSystemObject");
          if (!S_ISDIR(st.st_mode)) return;
          if (e->IsRoot()) files::RaiseErrno(EACCES, i_sFolderPath);  // never the installation itself
          // RemoveBelow removes the folder relative to its parent descriptor and returns an errno
          // value, zero on success.
          if (int err = com::RemoveBelow(e->parent.Fd(), e->name)) files::RaiseErrno(err, i_sFolderPath);
          return;
        }
        if (!files::FolderExists(i_sFolderPath)) return;
        std::string path = i_sFolderPath;
        // The trailing slash is dropped, except on "/" itself, so the realpath test sees the
        // folder's own name.
        if (path.size() > 1 && path.back() == '/') path.pop_back();
        // If realpath fails, real is null and root stays false; the removal then goes ahead.
        char* real = ::realpath(files::Native(path), nullptr);
        bool root = real && std::string(real) == "/";
        std::free(real);
        if (root) files::RaiseErrno(EACCES, path);  // never the whole file system
        files::RemoveFolderTree(path);
      },
      Lib::Trap::UnlessPending);
}

com::Date FileSystem::GetFileModificationDate(const std::string& i_sFilePath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  return Lib::Query::Run(
      "ZeqoUtility.FileSystem", "GetFileModificationDate",
      [&](Lib::Query&) {
        if (auto e = files::InTree(i_sFilePath)) {
          struct stat st {};
          // A missing entry and a folder both report ENOENT. A link is raised as a link error, not
          // dated.
          if (!e->Stat(st) || S_ISDIR(st.st_mode)) files::RaiseErrno(ENOENT, i_sFilePath);
          if (S_ISLNK(st.st_mode)) com::RaiseLink(i_sFilePath, "Scripting.FileSystemObject");
          return files::DateOf(st);
        }
        // A folder outside the tree reports ENOENT, as it does inside.
        if (files::FolderExists(i_sFilePath)) files::RaiseErrno(ENOENT, i_sFilePath);
        return files::ModificationDate(i_sFilePath);
      },
      Lib::Trap::UnlessPending);
}

void FileSystem::MakeFilesWritable(const std::string& i_sFilePath) {
  ZEQO_CALL_SCOPE;
  files::CallInstallation call;
  Lib::Query::Run(
      "ZeqoUtility.FileSystem", "MakeFilesWritable",
      [&](Lib::Query&) {
        if (auto e = files::InTree(i_sFilePath)) {
          struct stat st {};
          if (!e->Stat(st)) files::RaiseErrno(ENOENT, i_sFilePath);
          if (S_ISLNK(st.st_mode)) com::RaiseLink(i_sFilePath, "Scripting.FileSystemObject");
          if (S_ISDIR(st.st_mode)) files::RaiseErrno(ENOENT, i_sFilePath);
          // Bits change only when the owner's write bit is missing. 07777 keeps the set-id and
          // sticky bits; for example, 0444 becomes 0644.
          if (!(st.st_mode & S_IWUSR) &&
              ::fchmodat(e->parent.Fd(), e->name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
            files::RaiseErrno(errno, i_sFilePath);
          return;
        }
        struct stat st {};
        // Outside the tree a failing stat raises its own errno.
        if (::stat(files::Native(i_sFilePath), &st) != 0) files::RaiseErrno(errno, i_sFilePath);
        if (S_ISDIR(st.st_mode)) files::RaiseErrno(ENOENT, i_sFilePath);
        // Read-only is the owner's missing write permission; every other permission stays.
        if (!(st.st_mode & S_IWUSR) && ::chmod(i_sFilePath.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0)
          files::RaiseErrno(errno, i_sFilePath);
      },
      Lib::Trap::UnlessPending);
}

}  // namespace

// The class has no fields, so every instance behaves the same; each call returns a new one.
com::ObjectPtr NewFileSystem() { return std::make_shared<FileSystem>(); }

}  // namespace ZeqoUtility
