// "ZeqoUtility.FormCache": the fields of the cache: a post merged into it, and fields read, written and found.
#include <string>
#include <unordered_map>
#include <vector>

#include "FormCacheClass.h"
#include "com/Text.h"
#include "mts/ObjectContext.h"

namespace ZeqoUtility {

using namespace formcache;

namespace {

std::string TrimSpaces(const std::string& s) { return com::Trim(s); }

// The merged post: upper-cased names in the order posted, each with its joined values.
class PostedFields {
 public:
  // A name already present keeps its first position and index while its value is replaced.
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
  // After Take the entry stays in the map, so Contains still finds it, but Has turns false and the
  // entry is no longer appended as a new row.
  bool Has(const std::string& name) const { return Contains(name) && entries_[index_.at(name)].left; }
  const std::string& Take(const std::string& name) {
    auto& e = entries_[index_.at(name)];
    e.left = false;
    return e.value;
  }
  struct Entry {
    std::string name, value;
    // True while the entry still has to be added as a new row.
    bool left;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace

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
      // Several values of one field are joined in order with ", ", so values a and b give "a, b".
      for (int32_t k = 1; k <= values; ++k) {
        if (k > 1) value += ", ";
        value += com::GetProperty(field, "Item", {com::Variant(k)}).ToString();
      }
      const std::string upper = nls::UpperCase(name.ToString());
      // The upper-cased form name is matched against FORMVALUE of existing rows and stored with
      // new ones. Without this field it stays empty.
      if (upper == "HTMLFORMNAME") formName = nls::UpperCase(value);
      post.Set(upper, value);
    }
    if (!i_aForcedElements.IsMissing()) {
      const com::SafeArray& forced = ArrayArg(i_aForcedElements);
      for (int32_t i = forced.LBound(); i <= forced.UBound(); ++i) {
        const std::string upper = nls::UpperCase(Text(forced.At(i)));
        // Forced names missing from the post enter with an empty value, so their rows are blanked
        // or created.
        if (!post.Contains(upper)) post.Set(upper, "");
      }
    }
    // Every row is visited, wherever an earlier call left the position, so that a second merge on the
    // same instance updates the rows instead of appending them again.
    if (!(rs.BOF() && rs.EOF_())) rs.MoveFirst();
    while (!rs.EOF_()) {
      const std::string name = rs.Value(kFieldName);
      // Row names were stored upper-cased, so they compare directly with the post's keys. A row of
      // the same form that the post lacks has its value blanked.
      if (post.Has(name)) {
        rs.SetValue(kFieldValue, post.Take(name));
      } else if (rs.Value(kFormValue) == formName) {
        rs.SetValue(kFieldValue, "");
      }
      rs.MoveNext();
    }
    // Entries not taken by an existing row are appended in posted order, each tagged with the form
    // name.
    for (auto& e : post.Entries()) {
      if (!e.left) continue;
      rs.AddNew();
      rs.SetValue(kFieldName, e.name);
      rs.SetValue(kFieldValue, e.value);
      rs.SetValue(kFormValue, formName);
      rs.Update();
    }
    // SaveCache runs inside this call's scope, so it uses the installation directory this call
    // already read.
    SaveCache();
    // Back on the first row: lookups after a merge see every row.
    if (!(rs.BOF() && rs.EOF_())) rs.MoveFirst();
    return std::string();
  });
}

std::string FormCache::GetValueFromCache(const std::string& i_sVarName) {
  ZEQO_CALL_SCOPE;
  return Trapped("GetValueFromCache", [&] {
    std::string value;
    // Without a table row the answer is an empty string. An unknown name also returns empty, and
    // found values are trimmed.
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
        // The value is taken at the same index as the name, and the values argument is checked
        // only when a name is found.
        rs.SetValue(kFieldValue, Text(ArrayArg(i_aVarValue).At(i)));
        written = true;
      });
    }
    // Saved only when at least one name matched.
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

com::Variant FormCache::CheckIfFieldExists(const com::Variant& i_aVarName) {
  ZEQO_CALL_SCOPE;
  return Trapped("CheckIfFieldExists", [&] {
    // Without a readable table the answer is Empty, not an array.
    if (!Readable()) return com::Variant();
    const com::SafeArray& names = ArrayArg(i_aVarName);
    // The result runs from 0 to the names' upper bound, whatever their lower bound. For names 1 to
    // 3, slot 0 stays false and slots 1 to 3 hold the answers.
    com::SafeArray found = com::SafeArray::Vector(0, names.UBound());
    for (int32_t i = 0; i <= names.UBound(); ++i) found.At(i) = com::Variant(false);
    for (int32_t i = names.LBound(); i <= names.UBound(); ++i)
      found.At(i) = com::Variant(FindField(Text(names.At(i)), nullptr));
    return com::Variant(std::move(found));
  });
}

}  // namespace ZeqoUtility
