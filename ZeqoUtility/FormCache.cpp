// "ZeqoUtility.FormCache": the fields a session's pages post, kept as a table of rows in the instance and in
// one file per session, container and key, in the recordset XML persistence format.
#include "ZeqoUtility/FormCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Classes.h"
#include "Files.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_General.h"
#include "Lib/Lib_Query.h"
#include "ZeqoUtility/FileSystem.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/SafeArray.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"
#include "nls/Locale.h"

namespace {
// Test hook: when set, a save ends the process right after the new file is written, before it replaces the
// old one, so that a test can show what such a crash leaves behind.
int g_exitBeforeRename = -1;
}  // namespace

extern "C" __attribute__((visibility("default"))) void ZeqoUtilityTest_ExitBeforeCacheRename(int exitCode) {
  g_exitBeforeRename = exitCode;
}

namespace ZeqoUtility {

namespace {

constexpr const char* kFieldName = "FIELDNAME";
constexpr const char* kFieldValue = "FIELDVALUE";
constexpr const char* kFormValue = "FORMVALUE";

// Container ids and keys become part of the cache file's name.
void CheckNamePart(const std::string& text, const char* what) {
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok)
      com::Raise(com::err::InvalidCall, "",
                 std::string("The form cache ") + what + " may hold only letters, digits, \"-\" and \"_\"");
  }
}

std::string TrimSpaces(const std::string& s) { return com::Trim(s); }

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Hours, minutes and seconds of the time of day.
std::string NewTimeKey() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return TwoDigits(tm.tm_hour) + TwoDigits(tm.tm_min) + TwoDigits(tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

const com::SafeArray& ArrayArg(const com::Variant& v) {
  if (!v.IsArray()) com::Raise(com::err::TypeMismatch);
  return v.Arr();
}

std::string Text(const com::Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }

// The merged post: upper-cased names in the order posted, each with its joined values.
class PostedFields {
 public:
  void Set(const std::string& name, const std::string& value) {
    auto it = index_.find(name);
    if (it == index_.end()) {
      index_.emplace(name, entries_.size());
      entries_.push_back({name, value, true});
    } else {
      entries_[it->second].value = value;  // a later field of the same name wins
    }
  }
  bool Contains(const std::string& name) const { return index_.count(name) != 0; }
  bool Has(const std::string& name) const { return Contains(name) && entries_[index_.at(name)].left; }
  const std::string& Take(const std::string& name) {
    auto& e = entries_[index_.at(name)];
    e.left = false;
    return e.value;
  }
  struct Entry {
    std::string name, value;
    bool left;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

// The table, a recordset of the data layer, called by member name as the platform's recordset is.
class Table {
 public:
  explicit Table(const com::ObjectPtr& rs) : rs_(rs) {}
  int32_t State() const { return Get("State").ToLong(); }
  int32_t EditMode() const { return Get("EditMode").ToLong(); }
  bool BOF() const { return Get("BOF").ToBool(); }
  bool EOF_() const { return Get("EOF").ToBool(); }
  bool OnRow() const { return !BOF() && !EOF_(); }
  void MoveFirst() { Call("MoveFirst"); }
  void MoveNext() { Call("MoveNext"); }
  void AddNew() { Call("AddNew"); }
  void Update() { Call("Update"); }
  void Close() { Call("Close"); }
  void CancelBatch() { Call("CancelBatch", {com::Variant(ado::adAffectAll)}); }
  void Put(const char* property, const com::Variant& v) { com::PutProperty(rs_, property, v); }
  void Append(const char* name, int32_t type, int32_t size, int32_t attributes) {
    com::CallMethod(com::GetProperty(rs_, "Fields").ToObject(), "Append",
                    {com::Variant(name), com::Variant(type), com::Variant(size), com::Variant(attributes)});
  }
  void Open(std::vector<com::Variant> args) { com::CallMethod(rs_, "Open", args); }
  void Save(const std::string& path) { Call("Save", {com::Variant(path), com::Variant(ado::adPersistXML)}); }
  std::string Value(const char* field) const { return Text(com::GetProperty(Field(field), "Value")); }
  void SetValue(const char* field, const std::string& v) { com::PutProperty(Field(field), "Value", com::Variant(v)); }

 private:
  com::ObjectPtr Field(const char* name) const {
    return com::GetProperty(rs_, "Fields", {com::Variant(name)}).ToObject();
  }
  com::Variant Get(const char* property) const { return com::GetProperty(rs_, property); }
  void Call(const char* method, std::initializer_list<com::Variant> args = {}) { com::CallMethod(rs_, method, args); }
  com::ObjectPtr rs_;
};

// A name no other process can guess, so nothing can be planted where the next save writes.
std::string RandomSuffix() {
  std::random_device rd;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
  return buf;
}

class FormCache final : public IFormCache {
 public:
  ZEQO_UTILITY_FORMCACHE_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  FormCache() {
    Lib::Query::Run(
        "ZeqoUtility.FormCache", "Class_Initialize",
        [&](Lib::Query&) { m_oCacheRs = com::CreateObject("ADODB.Recordset"); }, Lib::Trap::UnlessPending);
  }

  ~FormCache() override {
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

  const char* ClassName() const override { return "ZeqoUtility.FormCache"; }
  ZEQO_DISPATCH_TABLE(FormCache, ZEQO_UTILITY_FORMCACHE_MEMBERS)

 private:
  // Runs an operation with the class's rule: a failure with no error pending at entry releases the cache and
  // goes to the handler with the operation's source; one with an error pending passes unwrapped.
  template <class F>
  auto Trapped(const char* member, F&& body) -> decltype(body()) {
    const bool pending = com::ErrorPending();
    return Lib::Query::Run(
        "ZeqoUtility.FormCache", member,
        [&](Lib::Query& q) {
          if (!pending) q.OnFailure([this] { Lib::CloseRecordset(m_oCacheRs); });
          return body();
        },
        Lib::Trap::UnlessPending);
  }

  // The table; a dropped one is not there any more (91).
  Table CacheTable() const {
    if (!m_oCacheRs) com::Raise(com::err::ObjectNotSet);
    return Table(m_oCacheRs);
  }

  // Whether the finding operations act: the table is there and on a row. A closed table is an error.
  bool Readable() const { return m_oCacheRs && CacheTable().OnRow(); }

  // Searches from the first row for the field of that name, compared as plain text after upper-casing; runs
  // onFound on its row, then returns to the first row.
  template <class F>
  bool FindField(const std::string& name, F&& onFound) {
    Table rs = CacheTable();
    const std::string wanted = nls::UpperCase(name);
    bool found = false;
    rs.MoveFirst();
    while (!rs.EOF_()) {
      if (rs.Value(kFieldName) == wanted) {
        found = true;
        if constexpr (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) onFound(rs);
        break;
      }
      rs.MoveNext();
    }
    rs.MoveFirst();
    return found;
  }

  std::shared_ptr<IFileSystem> FileSystemComponent() const {
    return Lib::GetComponentAs<IFileSystem>("ZeqoUtility.FileSystem");
  }

  std::shared_ptr<IString> StringComponent() const { return Lib::GetComponentAs<IString>("ZeqoUtility.String"); }

  std::string GetCachePath() {
    return Lib::Query::Run(
        "ZeqoUtility.FormCache", "GetCachePath",
        [&](Lib::Query&) {
          com::ObjectPtr config = Lib::GetComponent("Vylenor.Configuration");
          const std::string install = com::CallMethod(config, "InstallDirectory").ToString();
          config.reset();
          auto path = StringComponent();
          path->Add(install);
          if (!install.empty() && install.back() != '/') path->Add("/");
          path->Add("Quor/FileStorage/Application/Cache/");
          return path->Value();
        },
        Lib::Trap::UnlessPending);
  }

  std::string GetCacheFileName(int32_t i_sSessionId, const std::string& i_sContainerId, const std::string& i_sCacheKey,
                               const std::string& i_sCachePath) {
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
  void SaveCache() {
    Trapped("SaveCache", [&] {
      Table rs = CacheTable();
      // The save creates the new file exclusively and never through a link; the rename replaces the old one in
      // one step.
      // Below the installation the folder is reached without a link, and both steps act through it.
      files::TreeEntry cache = CacheEntry(m_sCacheFile);
      const std::string temp = cache.name + "." + RandomSuffix() + ".tmp";
      try {
        rs.Save(cache.parent.Through(temp));
        if (g_exitBeforeRename >= 0) ::_exit(g_exitBeforeRename);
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
  static files::TreeEntry CacheEntry(const std::string& file) {
    auto e = files::InTree(file);
    if (!e || e->IsRoot())
      com::Raise(com::err::PermissionDenied, "", "The cache file " + file + " lies outside the installation");
    if (!e->parent) files::RaiseErrno(ENOENT, file);
    return std::move(*e);
  }

  com::ObjectPtr m_oCacheRs;
  std::string m_sCacheFile;
};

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

std::string FormCache::UpdateCache(const com::Variant& i_vRequestForm, const com::Variant& i_aForcedElements) {
  ZEQO_CALL_SCOPE;
  return Trapped("UpdateCache", [&] {
    Table rs = CacheTable();
    PostedFields post;
    std::string formName;
    com::ObjectPtr form = i_vRequestForm.ToObject();
    const int32_t count = com::GetProperty(form, "Count").ToLong();
    for (int32_t i = 1; i <= count; ++i) {
      const com::Variant name = com::GetProperty(form, "Key", {com::Variant(i)});
      com::ObjectPtr field = com::GetProperty(form, "Item", {name}).ToObject();
      const int32_t values = com::GetProperty(field, "Count").ToLong();
      std::string value;
      for (int32_t k = 1; k <= values; ++k) {
        if (k > 1) value += ", ";
        value += com::GetProperty(field, "Item", {com::Variant(k)}).ToString();
      }
      const std::string upper = nls::UpperCase(name.ToString());
      if (upper == "HTMLFORMNAME") formName = nls::UpperCase(value);
      post.Set(upper, value);
    }
    if (!i_aForcedElements.IsMissing()) {
      const com::SafeArray& forced = ArrayArg(i_aForcedElements);
      for (int32_t i = forced.LBound(); i <= forced.UBound(); ++i) {
        const std::string upper = nls::UpperCase(Text(forced.At(i)));
        if (!post.Contains(upper)) post.Set(upper, "");
      }
    }
    // Every row is visited, wherever an earlier call left the position, so that a second merge on the
    // same instance updates the rows instead of appending them again.
    if (!(rs.BOF() && rs.EOF_())) rs.MoveFirst();
    while (!rs.EOF_()) {
      const std::string name = rs.Value(kFieldName);
      if (post.Has(name)) {
        rs.SetValue(kFieldValue, post.Take(name));
      } else if (rs.Value(kFormValue) == formName) {
        rs.SetValue(kFieldValue, "");
      }
      rs.MoveNext();
    }
    for (auto& e : post.Entries()) {
      if (!e.left) continue;
      rs.AddNew();
      rs.SetValue(kFieldName, e.name);
      rs.SetValue(kFieldValue, e.value);
      rs.SetValue(kFormValue, formName);
      rs.Update();
    }
    SaveCache();
    // Back on the first row: lookups after a merge see every row.
    if (!(rs.BOF() && rs.EOF_())) rs.MoveFirst();
    return std::string();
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

std::string FormCache::GetValueFromCache(const std::string& i_sVarName) {
  ZEQO_CALL_SCOPE;
  return Trapped("GetValueFromCache", [&] {
    std::string value;
    if (!Readable()) return value;
    FindField(i_sVarName, [&](Table& rs) { value = TrimSpaces(rs.Value(kFieldValue)); });
    return value;
  });
}

void FormCache::UpdateValueInCache(const com::Variant& i_aVarName, const com::Variant& i_aVarValue) {
  ZEQO_CALL_SCOPE;
  Trapped("UpdateValueInCache", [&] {
    if (!Readable()) return;
    const com::SafeArray& names = ArrayArg(i_aVarName);
    bool written = false;
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i) {
      FindField(Text(names.At(i)), [&](Table& rs) {
        rs.SetValue(kFieldValue, Text(ArrayArg(i_aVarValue).At(i)));
        written = true;
      });
    }
    if (written) SaveCache();
  });
}

bool FormCache::CheckIfAtleastOneFieldExists(const com::Variant& i_aVarName) {
  ZEQO_CALL_SCOPE;
  return Trapped("CheckIfAtleastOneFieldExists", [&] {
    if (!Readable()) return false;
    const com::SafeArray& names = ArrayArg(i_aVarName);
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i)
      if (FindField(Text(names.At(i)), nullptr)) return true;
    return false;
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

com::Variant FormCache::CheckIfFieldExists(const com::Variant& i_aVarName) {
  ZEQO_CALL_SCOPE;
  return Trapped("CheckIfFieldExists", [&] {
    if (!Readable()) return com::Variant();
    const com::SafeArray& names = ArrayArg(i_aVarName);
    com::SafeArray found = com::SafeArray::Vector(0, names.UBound());
    for (int32_t i = 0; i <= names.UBound(); ++i) found.At(i) = com::Variant(false);
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i)
      found.At(i) = com::Variant(FindField(Text(names.At(i)), nullptr));
    return com::Variant(std::move(found));
  });
}

}  // namespace

com::ObjectPtr NewFormCache() { return std::make_shared<FormCache>(); }

}  // namespace ZeqoUtility
