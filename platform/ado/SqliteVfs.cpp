#include "SqliteVfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "SqliteLibrary.h"
#include "ado/Ado.h"
#include "ado/Diagnostics.h"
#include "com/Error.h"

namespace ado::detail {

namespace {

constexpr const char* kName = "zeqo-unsynced";

sqlite3_vfs g_vfs;
sqlite3_vfs* g_base = nullptr;

int NoSync(sqlite3_file*, int) { return SQLITE_OK; }

std::atomic<uint64_t> g_sharedLocks{0};

// A file's methods as the base layer gave them, with the sync left out; one copy per table the base uses (one
// per locking style). A copy is written once, before any file has it.
constexpr size_t kStyles = 8;
std::array<std::pair<const sqlite3_io_methods*, sqlite3_io_methods>, kStyles> g_copies{};

// Counts the shared locks taken (one per read transaction of the engine), then locks as the base does.
template <size_t I>
int CountedLock(sqlite3_file* file, int level) {
  if (level == SQLITE_LOCK_SHARED) g_sharedLocks.fetch_add(1, std::memory_order_relaxed);
  return g_copies[I].first->xLock(file, level);
}

template <size_t... I>
constexpr std::array<int (*)(sqlite3_file*, int), kStyles> LockEntries(std::index_sequence<I...>) {
  return {&CountedLock<I>...};
}
constexpr auto kLocks = LockEntries(std::make_index_sequence<kStyles>());

const sqlite3_io_methods* Unsynced(const sqlite3_io_methods* base) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  for (size_t i = 0; i < kStyles; ++i) {
    auto& [from, copy] = g_copies[i];
    if (from == base) return &copy;
    if (!from) {
      from = base;
      copy = *base;
      copy.xSync = &NoSync;
      if (base->xLock) copy.xLock = kLocks[i];
      return &copy;
    }
  }
  return base;  // more styles than any build has: synced, which is only dearer
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  // A super-journal is made readable by its owner only, as the database files are (the base layer would give it
  // the default mode): made here, then opened by the base layer as a file that exists.
  const bool made = name && (flags & SQLITE_OPEN_SUPER_JOURNAL) && (flags & SQLITE_OPEN_EXCLUSIVE);
  if (made) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return SQLITE_CANTOPEN;
    ::close(fd);
    flags &= ~SQLITE_OPEN_EXCLUSIVE;
  }
  const int rc = g_base->xOpen(g_base, name, file, flags, outFlags);
  if (file->pMethods) file->pMethods = Unsynced(file->pMethods);
  else if (made) ::unlink(name);
  return rc;
}

// Nor is the folder synced after a file is removed from it.
int Delete(sqlite3_vfs*, const char* name, int) { return g_base->xDelete(g_base, name, 0); }

}  // namespace

const char* UnsyncedVfs() {
  static const std::string error = [] {
    const SqliteLibrary& sq = Sqlite();
    g_base = sq.sqlite3_vfs_find("unix");
    if (!g_base) return std::string("SQLite has no unix file layer.");
    // The base's other entries take the base's own data, which is copied with them.
    g_vfs = *g_base;
    g_vfs.pNext = nullptr;
    g_vfs.zName = kName;
    g_vfs.xOpen = &Open;
    g_vfs.xDelete = &Delete;
    if (sq.sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) return std::string("SQLite refused its file layer.");
    return std::string();
  }();
  if (!error.empty()) com::Raise(errors::Unspecified, kSourceSQLite, error);
  return kName;
}

}  // namespace ado::detail

namespace ado {

uint64_t SqliteLockCount() { return detail::g_sharedLocks.load(std::memory_order_relaxed); }

}  // namespace ado
