// Folders and central copies written or deleted in a transaction that has not ended with every effect of its
// outcome. A process killed between writing an attachment's folder and the end of its transaction leaves a
// folder whose row never commits; one killed between the commit of a deletion and the removal of the files
// leaves the files of a row that is gone. Both are listed in a file the writing process holds locked, so that
// the next writer can tell the entries of a dead process from those of live ones, and from the files of another
// database that shares the tree, and remove the files of every listed attachment whose row does not exist.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AttachmentImpl.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_SqlFormat.h"
#include "ado/Connection.h"
#include "com/Path.h"
#include "mts/ObjectContext.h"
#include "mts/Transaction.h"

namespace ZeqoGeneralMTS {

namespace {

const std::vector<std::string> kPendingParts = {"Quor", "FILESTORAGE", "PENDING"};

// The database the rows live in, named without its password: a list of another database is not this one's to
// judge.
std::string DatabaseIdentity() {
  com::ObjectPtr oCnn = Lib::GetQuorConnection();
  std::string text = std::dynamic_pointer_cast<ado::Connection>(oCnn)->ConnectionString();
  Lib::CloseConnection(oCnn);
  std::string kept;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ';');) {
    std::string key = item.substr(0, item.find('='));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
    if (key != "password" && key != "pwd") kept += item + ";";
  }
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : kept) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// One transaction's list: made at its first folder, locked while it lives, gone when the transaction has ended
// and every effect of its outcome has run (the last of them releases it).
class PendingList {
 public:
  PendingList(com::Dir folder, std::string name, int fd) : folder_(std::move(folder)), name_(std::move(name)), fd_(fd) {}
  ~PendingList() {
    ::unlinkat(folder_.Fd(), name_.c_str(), 0);
    ::close(fd_);
  }
  const std::string& Name() const { return name_; }
  void Add(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd_, text.data(), text.size()) < 0) {
      // A list that cannot grow only loses the clean-up after a crash.
    }
  }

 private:
  com::Dir folder_;
  std::string name_;
  int fd_;
};

std::mutex g_mutex;
std::map<uint64_t, std::weak_ptr<PendingList>> g_lists;  // by transaction

std::shared_ptr<PendingList> ListOf(mts::Transaction& tx) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (auto list = g_lists[tx.Id()].lock()) return list;
  int err = 0;
  com::Dir folder = OpenInTree(InstallDirectory(), kPendingParts, true, err);
  if (!folder) RaiseErrno(err, WithSeparator(InstallDirectory()) + "Quor/FILESTORAGE/PENDING");
  const std::string name = com::RandomName("") + ".lst";
  // Written unnamed, locked and headed before it is given its name: a process killed on the way leaves no list
  // that nobody would ever take.
  const int fd = ::openat(folder.Fd(), ".", O_TMPFILE | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) RaiseErrno(errno, folder.Path());
  ::flock(fd, LOCK_EX);
  const std::string head = "database " + DatabaseIdentity() + "\n";
  if (::write(fd, head.data(), head.size()) < 0) {
  }
  if (::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), folder.Fd(), name.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
    const int e = errno;
    ::close(fd);
    RaiseErrno(e, folder.Path() + "/" + name);
  }
  auto list = std::make_shared<PendingList>(std::move(folder), name, fd);
  g_lists[tx.Id()] = list;
  const uint64_t id = tx.Id();
  // Held by the handlers until every effect of the outcome has run.
  tx.OnOutcome([list, id](bool) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lists.erase(id);
  });
  return list;
}

// The names of the lists in the folder.
std::vector<std::string> ListNames(const com::Dir& folder) {
  std::vector<std::string> names;
  const int fd = ::dup(folder.Fd());
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lst") == 0) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// The entries (type, header, line, id, folder) of a list's lines below its head that are listed as made and
// not taken back, in the order listed.
std::vector<std::vector<std::string>> MadeEntries(std::stringstream& in) {
  std::vector<std::vector<std::string>> entries;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; f.size() < 5 && std::getline(fields, field, '\t');) f.push_back(field);
    std::string path;
    if (f.size() < 5 || !std::getline(fields, path)) continue;
    f[0] == "+" ? entries.push_back({f[1], f[2], f[3], f[4], path}) : (void)std::erase_if(entries, [&](const auto& e) {
      return e[4] == path;
    });
  }
  return entries;
}

}  // namespace

bool AwaitAbortingMaker(const std::string& folder) {
  int err = 0;
  const com::Dir pending = OpenInTree(InstallDirectory(), kPendingParts, false, err);
  if (!pending) return false;
  std::vector<std::string> own;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& [id, weak] : g_lists)
      if (auto list = weak.lock()) own.push_back(list->Name());
  }
  for (const auto& name : ListNames(pending)) {
    if (std::find(own.begin(), own.end(), name) != own.end()) continue;  // this process's flock would not tell
    const int fd = ::openat(pending.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    bool listed = false;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {  // its writer is alive
      std::stringstream in(ReadAll(fd));
      std::string head;
      std::getline(in, head);
      for (const auto& entry : MadeEntries(in)) listed = listed || entry[4] == folder;
    }
    if (listed) {
      // Its transaction has ended (the identifier is free again) and its clean-up is under way: bounded, so that
      // a writer that hangs there costs a delay, not the call.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (::flock(fd, LOCK_SH | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    if (listed) return true;
  }
  return false;
}

void NotePending(int32_t type, int32_t header, int32_t line, int32_t id, const std::string& folder, bool made) {
  auto tx = mts::CurrentTransaction();
  if (!tx) return;  // outside a transaction the row is written first and stays
  auto list = ListOf(*tx);
  list->Add(std::string(made ? "+" : "-") + "\t" + std::to_string(type) + "\t" + std::to_string(header) + "\t" + std::to_string(line) + "\t" +
            std::to_string(id) + "\t" + folder);
  // The list lives until the last effect of the outcome (registered after the folder's own) has run.
  tx->OnOutcome([list](bool) {});
}

void SweepInterrupted() {
  int err = 0;
  com::Dir folder = OpenInTree(InstallDirectory(), kPendingParts, false, err);
  if (!folder) return;
  const std::vector<std::string> names = ListNames(folder);
  if (names.empty()) return;
  std::string identity;
  for (const auto& name : names) {
    const int fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // its writer is alive
      ::close(fd);
      continue;
    }
    const std::string text = ReadAll(fd);
    std::stringstream in(text);
    std::string line;
    std::getline(in, line);
    if (identity.empty()) identity = DatabaseIdentity();
    if (line != "database " + identity) {  // another database's: not this one's to judge
      ::close(fd);
      continue;
    }
    // The folders listed as made and not taken back, in the order listed.
    const auto entries = MadeEntries(in);
    bool done = true;
    for (const auto& entry : entries) {
      const std::string &type = entry[0], &header = entry[1], &lineId = entry[2], &id = entry[3], &path = entry[4];
      try {
        const Lib::SqlFormatter& f = Lib::ThreadFormatter();
        const int32_t lLine = std::stoi(lineId);
        const std::string sql = "SELECT ATTACHMENTID FROM ATTACHMENT WHERE ATTACHMENTID=" + f.Long(std::stoi(id)) +
                                " AND OBJECTTYPE=" + f.Long(std::stoi(type)) + " AND HEADERID=" +
                                f.Long(std::stoi(header)) +
                                (lLine > 0 ? " AND LINEID=" + f.Long(lLine) : std::string(" AND LINEID IS NULL"));
        if (Lib::CheckIfExistsWithSql(sql)) continue;  // a copy that committed, or a deletion that did not
        if (path.rfind(kFtpEntry, 0) == 0) {
          // On the FTP server while it is the central storage; kept for a later writer otherwise.
          if (CentralFileStorage() != ECentralFileStorage::FileTransferProtocol) {
            done = false;
            continue;
          }
          const std::string file = path.substr(std::strlen(kFtpEntry));
          const size_t cut = file.rfind('/');
          if (cut == std::string::npos) continue;
          std::make_shared<Attachment>()->DeleteFileUsingFTP(file.substr(0, cut + 1), file.substr(cut + 1));
          continue;
        }
        const TreePath where = Locate(path);
        const com::Dir parent = OpenParent(where, false);
        if (parent) {
          const int e = com::RemoveBelow(parent.Fd(), where.parts.back());
          if (e && e != ENOENT) done = false;
        }
      } catch (...) {
        done = false;  // kept for a later writer
      }
    }
    if (done) ::unlinkat(folder.Fd(), name.c_str(), 0);
    ::close(fd);
  }
}

}  // namespace ZeqoGeneralMTS
