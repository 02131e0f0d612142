#pragma once
// The scripting dictionary used as record: insertion-ordered, typed keys, case-sensitive text keys.
// Numeric keys of any width compare by value (5 as Integer, Long or Double is one key); text, dates and
// Booleans are kinds of their own, so 5 and "5" are different keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/Object.h"

namespace com {

class Dictionary : public Object {
 public:
  Dictionary() = default;
  static std::shared_ptr<Dictionary> New() { return std::make_shared<Dictionary>(); }

  void Add(const Variant& key, const Variant& item);  // 457 when the key exists
  void Add(Variant&& key, Variant&& item);  // the same, the values moved in
  bool Exists(const Variant& key) const;
  Variant& Item(const Variant& key);  // adds the key with Empty when missing
  const Variant* Find(const Variant& key) const;  // nullptr when missing; adds nothing
  void SetItem(const Variant& key, const Variant& item);  // adds or replaces
  void Remove(const Variant& key);  // 32811 when missing
  void RemoveAll();
  // Room for n entries, so that a record whose keys are known grows and is indexed once.
  void Reserve(size_t n);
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
  // A key as it compares: its kind and its canonical value (the text of a text key, read in place).
  struct Norm {
    explicit Norm(char t, uint64_t b = 0, std::string_view s = {}) : tag(t), bits(b), text(s) {}
    char tag;
    uint64_t bits;
    std::string_view text;
    bool operator==(const Norm&) const = default;
  };
  static Norm NormOf(const Variant& key);
  static uint64_t HashOf(const Norm& n);
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t Slot(const Norm& n, uint64_t hash) const;  // the slot holding the key, or the empty slot it would take
  size_t PositionOf(const Variant& key) const;  // the entry's position, or kNone
  size_t Append(Variant&& key, Variant&& item, size_t slot, uint64_t hash);
  void Reindex();
  void Reindex(size_t size);  // a table of size slots, a power of two
  std::vector<Entry> entries_;
  // The index, built from the entries' own keys: open addressing over a power-of-two table whose slots hold an
  // entry's position + 1 (0: empty), with each entry's hash beside it, so that no key is copied to be found.
  std::vector<uint64_t> hashes_;
  std::vector<uint32_t> slots_;
};
using DictionaryPtr = std::shared_ptr<Dictionary>;

}  // namespace com
