#pragma once
// The class "ZeqoUtility.FormCache", shared by its member families: FormCache.cpp (the cache's life and its
// file: opening, saving, releasing, deleting, clearing old files) and FormCacheFields.cpp (the fields: merging
// a post, reading, writing and finding fields).
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Files.h"
#include "Lib/Lib_DataAccess.h"
#include "Lib/Lib_Query.h"
#include "ZeqoUtility/FileSystem.h"
#include "ZeqoUtility/FormCache.h"
#include "ZeqoUtility/String.h"
#include "ado/Ado.h"
#include "com/Dispatch.h"
#include "com/Error.h"
#include "com/SafeArray.h"
#include "nls/Locale.h"

namespace ZeqoUtility {

namespace formcache {

inline constexpr const char* kFieldName = "FIELDNAME";
inline constexpr const char* kFieldValue = "FIELDVALUE";
inline constexpr const char* kFormValue = "FORMVALUE";

inline const com::SafeArray& ArrayArg(const com::Variant& v) {
  if (!v.IsArray()) com::Raise(com::err::TypeMismatch);
  return v.Arr();
}

inline std::string Text(const com::Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }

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

}  // namespace formcache

class FormCache final : public IFormCache {
 public:
  ZEQO_UTILITY_FORMCACHE_MEMBERS(ZEQO_OVERRIDE_MEMBER)

  FormCache();
  ~FormCache() override;

  const char* ClassName() const override { return "ZeqoUtility.FormCache"; }
  const com::DispatchTable* Dispatch() const override;

 private:
  using Table = formcache::Table;

  // Runs an operation with the class's rule: a failure with no error pending at entry releases the cache and
  // goes to the handler with the operation's source; one with an error pending passes unwrapped.
  // The installation directory is read once for the operation.
  template <class F>
  auto Trapped(const char* member, F&& body) -> decltype(body()) {
    const files::CallInstallation call;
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
      if (rs.Value(formcache::kFieldName) == wanted) {
        found = true;
        if constexpr (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) onFound(rs);
        break;
      }
      rs.MoveNext();
    }
    rs.MoveFirst();
    return found;
  }

  std::shared_ptr<IFileSystem> FileSystemComponent() const;
  std::shared_ptr<IString> StringComponent() const;
  std::string GetCachePath();
  std::string GetCacheFileName(int32_t i_sSessionId, const std::string& i_sContainerId, const std::string& i_sCacheKey,
                               const std::string& i_sCachePath);
  // Writes the whole table beside the cache file and renames it over the old one, so that a failed or
  // interrupted save leaves the previous cache as it was.
  void SaveCache();
  // The cache file's entry: its folder opened from the installation without following a link. A cache file
  // that does not lie below the installation is refused (70): the folder is the installation's own.
  static files::TreeEntry CacheEntry(const std::string& file);

  com::ObjectPtr m_oCacheRs;
  std::string m_sCacheFile;
};

}  // namespace ZeqoUtility
