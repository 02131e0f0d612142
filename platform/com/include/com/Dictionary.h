#pragma once
// The scripting dictionary used as record: insertion-ordered, typed keys, case-sensitive text keys.
// Numeric keys of any width compare by value (5 as Integer, Long or Double is one key); text, dates and
// Booleans are kinds of their own, so 5 and "5" are different keys.
#include <string>
#include <unordered_map>
#include <vector>

#include "com/Object.h"

namespace com {

class Dictionary : public Object {
 public:
  Dictionary() = default;
  static std::shared_ptr<Dictionary> New() { return std::make_shared<Dictionary>(); }

  void Add(const Variant& key, const Variant& item);  // 457 when the key exists
  bool Exists(const Variant& key) const;
  Variant& Item(const Variant& key);  // adds the key with Empty when missing
  const Variant* Find(const Variant& key) const;  // nullptr when missing; adds nothing
  void SetItem(const Variant& key, const Variant& item);  // adds or replaces
  void Remove(const Variant& key);  // 32811 when missing
  void RemoveAll();
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  Variant Keys() const;  // 0-based array
  Variant Items() const;  // 0-based array
  void RenameKey(const Variant& key, const Variant& newKey);

  struct Entry {
    Variant key;
    Variant item;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

  const char* ClassName() const override { return "Scripting.Dictionary"; }
  Variant Invoke(std::string_view name, DispKind kind, std::span<Variant> args) override;

 private:
  static std::string NormKey(const Variant& key);  // kind tag + canonical value
  void Reindex();
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};
using DictionaryPtr = std::shared_ptr<Dictionary>;

}  // namespace com
