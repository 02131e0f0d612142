// A transaction over two SQLite files commits both or neither on the files themselves: a process killed at any
// file operation of the commit, an I/O failure at any of them, a folder in which no file can be made. The
// file operations are counted below the layer, in the system calls of SQLite's own unix file layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "SqliteLibrary.h"
#include "ado/Connection.h"
#include "ado/Diagnostics.h"
#include "ado/Recordset.h"
#include "com/Error.h"
#include "support/Transaction.h"

namespace {

namespace fs = std::filesystem;
using V = com::Variant;

// What happens at the chosen file operation of the commit.
enum class Fault { Kill, IoError };

// The file operations that change a file or the folder, counted once armed (as the commit begins); the chosen one
// is killed or fails.
struct Counter {
  bool armed = false;
  int seen = 0;
  int at = 0;
  Fault fault = Fault::Kill;
} g_counter;

// True when this operation is the chosen one and fails (a kill does not come back).
bool Hit() {
  if (!g_counter.armed || ++g_counter.seen != g_counter.at) return false;
  if (g_counter.fault == Fault::Kill) ::raise(SIGKILL);
  errno = EIO;
  return true;
}

sqlite3_syscall_ptr g_open, g_write, g_pwrite, g_pwrite64, g_ftruncate, g_unlink;

int Open(const char* path, int flags, int mode) {
  if ((flags & (O_CREAT | O_WRONLY | O_RDWR)) && Hit()) return -1;
  return reinterpret_cast<int (*)(const char*, int, int)>(g_open)(path, flags, mode);
}
ssize_t Write(int fd, const void* p, size_t n) {
  return Hit() ? -1 : reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(g_write)(fd, p, n);
}
ssize_t Pwrite(int fd, const void* p, size_t n, off_t o) {
  return Hit() ? -1 : reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(g_pwrite)(fd, p, n, o);
}
ssize_t Pwrite64(int fd, const void* p, size_t n, off64_t o) {
  return Hit() ? -1 : reinterpret_cast<ssize_t (*)(int, const void*, size_t, off64_t)>(g_pwrite64)(fd, p, n, o);
}
int Ftruncate(int fd, off_t n) { return Hit() ? -1 : reinterpret_cast<int (*)(int, off_t)>(g_ftruncate)(fd, n); }
int Unlink(const char* path) { return Hit() ? -1 : reinterpret_cast<int (*)(const char*)>(g_unlink)(path); }

// Puts the counter between SQLite and the system for the rest of this process; false when SQLite has no such
// calls to replace.
bool InterposeFileCalls() {
  sqlite3_vfs* unix = ado::detail::Sqlite().sqlite3_vfs_find("unix");
  if (!unix) return false;
  struct Call {
    const char* name;
    sqlite3_syscall_ptr* original;
    sqlite3_syscall_ptr counted;
  } calls[] = {{"open", &g_open, reinterpret_cast<sqlite3_syscall_ptr>(&Open)},
               {"write", &g_write, reinterpret_cast<sqlite3_syscall_ptr>(&Write)},
               {"pwrite", &g_pwrite, reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite)},
               {"pwrite64", &g_pwrite64, reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite64)},
               {"ftruncate", &g_ftruncate, reinterpret_cast<sqlite3_syscall_ptr>(&Ftruncate)},
               {"unlink", &g_unlink, reinterpret_cast<sqlite3_syscall_ptr>(&Unlink)}};
  for (const auto& c : calls) {
    *c.original = unix->xGetSystemCall(unix, c.name);
    if (!*c.original) continue;  // a call this build does not use
    if (unix->xSetSystemCall(unix, c.name, c.counted) != SQLITE_OK) return false;
  }
  return g_open && g_pwrite64 && g_ftruncate && g_unlink;
}

std::string Cs(const std::string& file) { return "Provider=SQLite;Data Source=" + file; }

void Exec(const std::string& file, const std::string& sql) {
  auto c = ado::Connection::New();
  c->Open(V(Cs(file)));
  c->Execute(sql);
  c->Close();
}

int32_t Count(const std::string& file, const char* table) {
  auto c = ado::Connection::New();
  c->Open(V(Cs(file)));
  const int32_t n = c->Execute(std::string("SELECT COUNT(*) FROM ") + table)->Collect(V(0)).ToLong();
  c->Close();
  return n;
}

// Runs fn in a child process; answers what it wrote to the pipe and how it ended.
struct Child {
  std::string out;
  int status = 0;
};
Child InChild(const std::function<std::string()>& fn) {
  ado::ClosePooledSessions();  // the child opens its own sessions, and the parent keeps none across it
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string s;
    try {
      s = fn();
    } catch (const com::Error& e) {
      s = "error: " + e.Description();
    } catch (const std::exception& e) {
      s = std::string("error: ") + e.what();
    }
    if (::write(fds[1], s.data(), s.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  Child c;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, &c.status, 0);
  return c;
}

// A journal that the next transaction of its file would play back (a header that is not zero).
bool Hot(const std::string& journal) {
  std::FILE* f = std::fopen(journal.c_str(), "rb");
  if (!f) return false;
  const int first = std::fgetc(f);
  std::fclose(f);
  return first != EOF && first != 0;
}

class TwoFileCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zeqo-twofile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::chmod(root_.c_str(), 0755);  // open to the unprivileged account of the read-only case
  }
  void TearDown() override {
    ado::ClosePooledSessions();
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& d : fs::directory_iterator(root_, ec))
      fs::permissions(d.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // Two fresh files in a folder of their own, each with its table: A in a, B in b.
  void Fresh(const std::string& name) {
    dir_ = root_ + "/" + name;
    fs::create_directory(dir_);
    a_ = dir_ + "/quor.db";
    b_ = dir_ + "/common.db";
    Exec(a_, "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
    Exec(b_, "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)");
    ado::ClosePooledSessions();
  }
  // One transaction that writes A, then B (bFirst: B, then A); returns "ok" when it committed.
  std::string WriteBoth(bool bFirst, const std::function<void()>& beforeCommit = {}) {
    zeqo::test::RunInTransaction([&] {
      auto write = [](const std::string& file, const char* table) {
        auto c = ado::Connection::New();
        c->Open(V(Cs(file)));
        c->Execute(std::string("INSERT INTO ") + table + " (ID) VALUES (1)");
      };
      write(bFirst ? b_ : a_, bFirst ? "B" : "A");
      write(bFirst ? a_ : b_, bFirst ? "A" : "B");
      if (beforeCommit) beforeCommit();
    });
    return "ok";
  }
  // A fresh process opens one file alone, then the other: "<first>/<second>" (the rows of each table); "hot"
  // where the first file's journal still held the leftover after its first statement was answered, and the
  // journals still to be played back once both were read; before it, the files others could read.
  std::string Recover(bool bFirst) {
    std::string open;
    for (const auto& e : fs::directory_iterator(dir_))
      if ((fs::status(e.path()).permissions() & fs::perms::all) != (fs::perms::owner_read | fs::perms::owner_write))
        open += " open to others " + e.path().filename().string();
    const Child c = InChild([&] {
      const std::string first = bFirst ? b_ : a_, second = bFirst ? a_ : b_;
      std::string r = std::to_string(Count(first, bFirst ? "B" : "A"));
      if (Hot(first + "-journal")) r += " hot";
      r += "/" + std::to_string(Count(second, bFirst ? "A" : "B"));
      ado::ClosePooledSessions();
      for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string n = e.path().filename().string();
        // Journals only: a super-journal that a kill left before any journal named it is read by nobody.
        if (n.find("-journal") != std::string::npos && Hot(e.path())) r += " left " + n;
      }
      return r;
    });
    return c.out + open;
  }

  std::string root_, dir_, a_, b_;
};

// A kill at each file operation of the commit in turn, with the transaction writing either file first; the
// files are then opened by a fresh process, each of them alone first.
TEST_F(TwoFileCommit, AKillAtAnyFileOperationLeavesBothOrNeitherForWhicheverFileOpensFirst) {
  std::set<std::string> outcomes;
  for (bool bFirst : {false, true}) {
    for (int at = 1;; ++at) {
      bool done = false;
      for (bool openBFirst : {false, true}) {
        SCOPED_TRACE(std::string(bFirst ? "B written first" : "A written first") + ", killed at operation " +
                     std::to_string(at) + ", " + (openBFirst ? "B" : "A") + " opened first");
        Fresh(std::to_string(bFirst) + "-" + std::to_string(at) + "-" + std::to_string(openBFirst));
        const Child c = InChild([&] {
          if (!InterposeFileCalls()) return std::string("no file calls to count");
          g_counter.fault = Fault::Kill;
          g_counter.at = at;
          return WriteBoth(bFirst, [] { g_counter.armed = true; });
        });
        const bool killed = WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(c.status) && c.out == "ok")) << c.status << " " << c.out;
        const std::string after = Recover(openBFirst);
        EXPECT_TRUE(after == "0/0" || after == "1/1") << after;
        if (!killed) {
          EXPECT_EQ(after, "1/1");
        }
        outcomes.insert(after);
        done = !killed;
      }
      if (done || HasFailure()) break;
      ASSERT_LT(at, 200) << "the commit never ends";
    }
  }
  // Kills before the commit point and after it.
  EXPECT_EQ(outcomes, (std::set<std::string>{"0/0", "1/1"}));
}

// An I/O error at each file operation of the commit in turn: the call's answer and both files agree, in the
// process that saw the error and in a fresh one.
TEST_F(TwoFileCommit, AnIoErrorAtAnyFileOperationLeavesBothOrNeither) {
  for (bool bFirst : {false, true}) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(bFirst ? "B written first" : "A written first") + ", failed at operation " +
                   std::to_string(at));
      Fresh("io-" + std::to_string(bFirst) + "-" + std::to_string(at));
      const Child c = InChild([&] {
        if (!InterposeFileCalls()) return std::string("no file calls to count");
        g_counter.fault = Fault::IoError;
        g_counter.at = at;
        std::string answer;
        try {
          answer = WriteBoth(bFirst, [] { g_counter.armed = true; });
        } catch (const com::Error&) {
          answer = "failed";
        }
        g_counter.armed = false;
        const bool reached = g_counter.seen >= at;
        ado::ClosePooledSessions();
        return answer + " " + std::to_string(Count(a_, "A")) + "/" + std::to_string(Count(b_, "B")) +
               (reached ? "" : " end");
      });
      ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << c.status << " " << c.out;
      EXPECT_TRUE(c.out.rfind("ok 1/1", 0) == 0 || c.out.rfind("failed 0/0", 0) == 0) << c.out;
      EXPECT_EQ(Recover(false), c.out.rfind("ok", 0) == 0 ? "1/1" : "0/0");
      if (c.out.find(" end") != std::string::npos || HasFailure()) break;
      ASSERT_LT(at, 200) << "the commit never ends";
    }
  }
}

// An installation folder in which nothing can be made, with the files writable and a journal left by an earlier
// commit beside either or both: a transaction over both either commits both or fails and writes neither.
TEST_F(TwoFileCommit, AReadOnlyFolderWithALeftJournalNeverCommitsOneFileAlone) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to hand the files to an unprivileged account";
  struct Case {
    bool journalA, journalB, bFirst;
  } cases[] = {{true, true, false}, {true, true, true},   {false, true, false},
               {false, true, true}, {true, false, false}, {true, false, true}};
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("journals ") + (k.journalA ? "A" : "") + (k.journalB ? "B" : "") +
                 (k.bFirst ? ", B written first" : ", A written first"));
    Fresh("ro-" + std::to_string(n++));
    // Each file's commit leaves its (empty) journal; the journal the case does not keep is removed.
    Exec(a_, "INSERT INTO A (ID) VALUES (0)");
    Exec(b_, "INSERT INTO B (ID) VALUES (0)");
    ado::ClosePooledSessions();
    if (!k.journalA) fs::remove(a_ + "-journal");
    if (!k.journalB) fs::remove(b_ + "-journal");
    for (const auto& e : fs::directory_iterator(dir_))
      ASSERT_EQ(::chown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    const Child c = InChild([&] {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) return std::string("no setuid");
      try {
        return WriteBoth(k.bFirst);
      } catch (const com::Error&) {
        return std::string("failed");
      }
    });
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_TRUE(c.out == "ok" || c.out == "failed") << c.out;
    EXPECT_EQ(Recover(false), c.out == "ok" ? "2/2" : "1/1");
  }
}

}  // namespace
