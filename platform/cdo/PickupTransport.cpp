// The pickup folder: the rendered message as one .eml file, written under a temporary name in the folder and
// renamed, so that a reader of the folder sees only whole mails.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Transport.h"
#include "cdo/Message.h"

namespace cdo::detail {

namespace {

[[noreturn]] void PickupFailed(const std::string& folder, const std::string& why) {
  com::Raise(err::SendFailed, kSource, "Cannot write the message to the pickup folder \"" + folder + "\": " + why);
}

// The folder and its missing parents, each made owner-only.
void MakeFolder(const std::string& folder) {
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(folder)) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) PickupFailed(folder, std::strerror(errno));
  }
}

// ".<32 hex digits>.tmp", the temporary name of a message being written.
bool IsTemporaryName(const char* name) {
  return std::strlen(name) == 37 && name[0] == '.' && std::strspn(name + 1, "0123456789abcdef") == 32 &&
         std::strcmp(name + 33, ".tmp") == 0;
}

int Flock(int fd, int operation) {
  int r;
  while ((r = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return r;
}

// A writer holds the folder shared from before it creates its temporary file until the file is gone; the lock
// goes with its process. One that gets the folder to itself (exclusive, without waiting) knows that every
// temporary file there belongs to a writer that died, and removes them first. A lock, not an age: a live
// writer's file may be of any age. A folder that cannot be opened or locked is written without cleaning.
class FolderHold {
 public:
  explicit FolderHold(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    if (Flock(fd_, LOCK_EX | LOCK_NB) == 0) RemoveStale();
    if (Flock(fd_, LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

 private:
  void RemoveStale() const {
    const int listing = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
      ::close(listing);
      return;
    }
    while (const dirent* e = ::readdir(dir))
      if (IsTemporaryName(e->d_name)) ::unlinkat(fd_, e->d_name, 0);
    ::closedir(dir);
  }
  int fd_;
};

}  // namespace

void WriteToPickup(const std::string& message, const std::string& folder) {
  MakeFolder(folder);
  const FolderHold hold(folder);
  // Exclusive create under an unpredictable name, so that nothing can be planted or read half-written.
  std::string temporary, name;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = RandomHex();
    temporary = folder + "/." + name + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno != EEXIST || attempt > 3)) PickupFailed(folder, std::strerror(errno));
  }
  auto failed = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    PickupFailed(folder, std::strerror(error));
  };
  for (size_t done = 0; done < message.size();) {
    ssize_t k = ::write(fd, message.data() + done, message.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) failed(errno);
    done += size_t(k);
  }
  if (::fsync(fd) != 0) failed(errno);
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    PickupFailed(folder, std::strerror(error));
  }
  const std::string final = folder + "/" + name + ".eml";
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    PickupFailed(folder, std::strerror(error));
  }
}

}  // namespace cdo::detail
