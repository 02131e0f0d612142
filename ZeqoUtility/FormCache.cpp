// "ZeqoUtility.FormCache": the fields a session's pages post, kept as a table of rows in the instance and in
// one file per session, container and key, in the recordset XML persistence format. This file: the cache's
// life and its file (the fields: FormCacheFields.cpp).
#include "FormCacheClass.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "Classes.h"
#include "Lib/Lib_General.h"
#include "com/Registry.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

using namespace formcache;

namespace {

// Container ids and keys become part of the cache file's name.
void CheckNamePart(const std::string& text, const char* what) {
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok)
      com::Raise(com::err::InvalidCall, "",
                 std::string("The form cache ") + what + " may hold only letters, digits, \"-\" and \"_\"");
  }
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Hours, minutes and seconds of the time of day.
std::string NewTimeKey() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return TwoDigits(tm.tm_hour) + TwoDigits(tm.tm_min) + TwoDigits(tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

// A name no other process can guess, so nothing can be planted where the next save writes.
std::string RandomSuffix() {
  std::random_device rd;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
  return buf;
}

}  // namespace

FormCache::FormCache() {
  Lib::Query::Run(
      "ZeqoUtility.FormCache", "Class_Initialize",
      [&](Lib::Query&) { m_oCacheRs = com::CreateObject("ADODB.Recordset"); }, Lib::Trap::UnlessPending);
}

FormCache::~FormCache() {
  // Releasing the instance drops the table; nothing is saved and nothing can be reported any more.
  try {
    if (m_oCacheRs) {
      Table rs(m_oCacheRs);
      if (rs.State() == ado::adStateOpen) {
        if (rs.OnRow() && rs.EditMode() != ado::adEditNone) rs.CancelBatch();
        rs.Close();
      }
    }
  } catch (...) {}
  m_oCacheRs.reset();
}

std::shared_ptr<IFileSystem> FormCache::FileSystemComponent() const {
  return Lib::GetComponentAs<IFileSystem>("ZeqoUtility.FileSystem");
}

std::shared_ptr<IString> FormCache::StringComponent() const {
  return Lib::GetComponentAs<IString>("ZeqoUtility.String");
}

std::string FormCache::GetCachePath() {
  return Lib::Query::Run(
      "ZeqoUtility.FormCache", "GetCachePath",
      [&](Lib::Query&) {
        const std::string install = files::InstallDirectory(
            [] { return com::CallMethod(Lib::GetComponent("Vylenor.Configuration"), "InstallDirectory").ToString(); });
        auto path = StringComponent();
        path->Add(install);
        if (!install.empty() && install.back() != '/') path->Add("/");
        path->Add("Quor/FileStorage/Application/Cache/");
        return path->Value();
      },
      Lib::Trap::UnlessPending);
}

std::string FormCache::GetCacheFileName(int32_t i_sSessionId, const std::string& i_sContainerId,
                                        const std::string& i_sCacheKey, const std::string& i_sCachePath) {
  return Lib::Query::Run(
      "ZeqoUtility.FormCache", "GetCacheFileName",
      [&](Lib::Query&) {
        int y, mo, d, h, mi, s;
        com::Date::Today().ToParts(y, mo, d, h, mi, s);
        auto name = StringComponent();
        name->Add(i_sCachePath);
        name->Add(std::to_string(mo) + std::to_string(d) + std::to_string(y));
        name->Add("_" + std::to_string(i_sSessionId));
        name->Add("_" + i_sContainerId);
        name->Add("_" + i_sCacheKey);
        name->Add(".sca");
        return name->Value();
      },
      Lib::Trap::UnlessPending);
}

// Writes the whole table beside the cache file and renames it over the old one, so that a failed or
// interrupted save leaves the previous cache as it was.
void FormCache::SaveCache() {
  Trapped("SaveCache", [&] {
    Table rs = CacheTable();
    // The save creates the new file exclusively and never through a link; the rename replaces the old one in
    // one step.
    // Below the installation the folder is reached without a link, and both steps act through it.
    files::TreeEntry cache = CacheEntry(m_sCacheFile);
    const std::string temp = cache.name + "." + RandomSuffix() + ".tmp";
    try {
      rs.Save(cache.parent.Through(temp));
      if (::renameat(cache.parent.Fd(), temp.c_str(), cache.parent.Fd(), cache.name.c_str()) != 0)
        files::RaiseErrno(errno, m_sCacheFile);
    } catch (...) {
      ::unlinkat(cache.parent.Fd(), temp.c_str(), 0);
      throw;
    }
  });
}

// The cache file's entry: its folder opened from the installation without following a link. A cache file
// that does not lie below the installation is refused (70): the folder is the installation's own.
files::TreeEntry FormCache::CacheEntry(const std::string& file) {
  auto e = files::InTree(file);
  if (!e || e->IsRoot())
    com::Raise(com::err::PermissionDenied, "", "The cache file " + file + " lies outside the installation");
  if (!e->parent) files::RaiseErrno(ENOENT, file);
  return std::move(*e);
}

void FormCache::InitializeCache(int32_t i_sSessionId, const std::string& i_sContainerId, com::Variant& io_sCacheKey) {
  ZEQO_CALL_SCOPE;
  Trapped("InitializeCache", [&] {
    CheckNamePart(i_sContainerId, "container id");
    bool isNew = io_sCacheKey.IsEmpty() || (io_sCacheKey.IsString() && io_sCacheKey.Str().empty());
    std::string key = isNew ? NewTimeKey() : io_sCacheKey.ToString();
    if (!isNew) CheckNamePart(key, "key");
    const std::string path = GetCachePath();
    std::string file = GetCacheFileName(i_sSessionId, i_sContainerId, key, path);
    if (!isNew && !FileSystemComponent()->CheckIfFileExists(file)) {
      io_sCacheKey = com::Variant("");
      isNew = true;
      key = NewTimeKey();
      file = GetCacheFileName(i_sSessionId, i_sContainerId, key, path);
    }
    Table rs = CacheTable();
    if (isNew) {
      rs.Put("LockType", com::Variant(ado::adLockBatchOptimistic));
      rs.Put("CursorLocation", com::Variant(ado::adUseClient));
      rs.Append(kFieldName, ado::adLongVarWChar, -1, ado::adFldKeyColumn);
      rs.Append(kFieldValue, ado::adLongVarWChar, -1, ado::adFldUpdatable);
      rs.Append(kFormValue, ado::adLongVarWChar, -1, ado::adFldUpdatable);
      rs.Open({});
      auto fs = FileSystemComponent();
      if (!fs->CheckIfFolderExists(path)) fs->CreateFolder(path);
    } else {
      // Read from the file itself, never through a link at its name or on its way.
      files::TreeEntry cache = CacheEntry(file);
      const int fd = ::openat(cache.parent.Fd(), cache.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ELOOP) com::RaiseLink(file, "");
        files::RaiseErrno(errno, file);
      }
      const com::Dir opened(fd, file);
      rs.Open({com::Variant("/proc/self/fd/" + std::to_string(fd)), com::Variant::Missing(), com::Variant::Missing(),
               com::Variant::Missing(), com::Variant(ado::adCmdFile)});
    }
    m_sCacheFile = file;
    io_sCacheKey = com::Variant(key);
  });
}

void FormCache::ReleaseCache() {
  ZEQO_CALL_SCOPE;
  Lib::Query::Run(
      "ZeqoUtility.FormCache", "ReleaseCache", [&](Lib::Query&) { Lib::CloseRecordset(m_oCacheRs); },
      Lib::Trap::UnlessPending);
}

void FormCache::DeleteCache(int32_t, const std::string&, const std::string&) {
  ZEQO_CALL_SCOPE;
  Trapped("DeleteCache", [&] {
    Lib::CloseRecordset(m_oCacheRs);
    auto fs = FileSystemComponent();
    if (fs->CheckIfFileExists(m_sCacheFile)) fs->DeleteFile(m_sCacheFile);
  });
}

void FormCache::DeleteCacheGarbage() {
  ZEQO_CALL_SCOPE;
  Trapped("DeleteCacheGarbage", [&] {
    std::string folder = GetCachePath();
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    // The folder is reached from the installation without a link, and everything below acts through it.
    auto entry = files::InTree(folder);
    com::Dir cache = entry ? files::OpenTreeFolder(*entry, false) : com::Dir();
    if (!cache) com::Raise(com::err::PathNotFound, "", "Path not found: " + folder);
    const double cutoff = com::Date::Today().value - 1;  // 00:00 of yesterday
    DIR* dir = ::fdopendir(::dup(cache.Fd()));
    if (!dir) files::RaiseErrno(errno, folder);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      struct stat st {};
      // Only what stands in the folder itself: subfolders are not entered and links are not followed.
      if (::fstatat(cache.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
      if (files::DateOf(st).value < cutoff && ::unlinkat(cache.Fd(), name.c_str(), 0) != 0 && errno != ENOENT)
        files::RaiseErrno(errno, folder + "/" + name);
    }
  });
}

ZEQO_DEFINE_DISPATCH(FormCache, ZEQO_UTILITY_FORMCACHE_MEMBERS)

com::ObjectPtr NewFormCache() { return std::make_shared<FormCache>(); }

}  // namespace ZeqoUtility
