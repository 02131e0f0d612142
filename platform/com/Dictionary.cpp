/*
 * Keeps keys and items in insertion order in entries_, with each key's hash in the parallel
 * hashes_. slots_ is a power-of-two, linear-probing index whose cells hold an entry position plus
 * 1, with 0 meaning empty. Every lookup first maps the key through NormOf, so values that compare
 * equal share a key, then through HashOf. Removing or renaming shifts or changes entries and
 * rebuilds the whole index. Invoke maps late-bound member names onto these methods.
 */
#include "com/Dictionary.h"

#include <cmath>
#include <cstring>

#include "com/SafeArray.h"
#include "com/Text.h"

namespace com {

// Strings are compared exactly, including case. Numeric types become doubles, so an integer 1 and
// a double 1.0 are one key. Dates keep their own tag, so a date never equals a number. Objects
// match by identity. Missing and array keys raise.
Dictionary::Norm Dictionary::NormOf(const Variant& key) {
  auto num = [](char tag, double d) {
    // -0 == 0 holds, so this replaces -0 with +0. Otherwise their bit patterns would differ.
    if (d == 0) d = 0;  // -0 and 0 are one key
    Norm n(tag);
    std::memcpy(&n.bits, &d, sizeof d);
    return n;
  };
  switch (key.Type()) {
    case VT::Empty: return Norm{'e'};
    case VT::Null: return Norm{'z'};
    case VT::Missing: Raise(err::ArgNotOptional);
    case VT::String: return Norm{'s', 0, key.Str()};
    case VT::Date: return num('d', key.ToDouble());
    case VT::Boolean: return Norm{'b', key.ToBool() ? 1u : 0u};
    case VT::Currency: {
      // Exact when the amount is whole; otherwise the amount as a double like other numbers.
      Currency c = key.ToCurrency();
      return num('n', c.ToDouble());
    }
    case VT::Object: return Norm{'o', reinterpret_cast<uintptr_t>(key.Obj().get())};
    case VT::Array: Raise(err::TypeMismatch);
    default: return num('n', key.ToDouble());
  }
}

uint64_t Dictionary::HashOf(const Norm& n) {
  // The tag in the top byte keeps a date and a number with the same bits apart.
  uint64_t h = n.tag == 's' ? std::hash<std::string_view>{}(n.text) : n.bits;
  h ^= static_cast<uint64_t>(static_cast<unsigned char>(n.tag)) << 56;
  // Mixed, so that numbers and pointers spread over the low bits the table uses.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// Returns the slot holding an equal key, or the first empty slot, where such a key would go. The
// probe always ends because the index is at most half full. slots_ must not be empty.
size_t Dictionary::Slot(const Norm& n, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0) return i;
    const size_t e = s - 1;
    // The stored hash is compared first, so NormOf runs only for likely matches.
    if (hashes_[e] == hash && NormOf(entries_[e].key) == n) return i;
  }
}

size_t Dictionary::PositionOf(const Variant& key) const {
  // Normalised before the empty check, so a Missing or array key raises even on an empty
  // dictionary.
  const Norm n = NormOf(key);
  if (slots_.empty()) return kNone;
  const uint32_t s = slots_[Slot(n, HashOf(n))];
  return s == 0 ? kNone : s - 1;
}

// slot must be the empty slot that Slot returned for this hash. For example, with 16 slots, the
// 9th entry makes 18 > 16, and Reindex grows the index to 64, the first power of two at least 4 ×
// 9.
size_t Dictionary::Append(Variant&& key, Variant&& item, size_t slot, uint64_t hash) {
  const size_t pos = entries_.size();
  // A record's first keys come in one step, not one growth after another.
  if (entries_.capacity() == 0) {
    entries_.reserve(8);
    hashes_.reserve(8);
  }
  entries_.push_back(Entry{std::move(key), std::move(item)});
  hashes_.push_back(hash);
  slots_[slot] = static_cast<uint32_t>(pos + 1);
  // At most half full, so that a key not there is told after a few slots.
  if (entries_.size() * 2 > slots_.size()) Reindex();
  return pos;
}

void Dictionary::Add(const Variant& key, const Variant& item) { Add(Variant(key), Variant(item)); }

void Dictionary::Add(Variant&& key, Variant&& item) {
  const Norm n = NormOf(key);
  const uint64_t h = HashOf(n);
  // The index is built lazily with 16 slots on the first insert.
  if (slots_.empty()) Reindex();
  const size_t slot = Slot(n, h);
  if (slots_[slot] != 0) Raise(err::KeyExists);
  Append(std::move(key), std::move(item), slot, h);
}

bool Dictionary::Exists(const Variant& key) const { return PositionOf(key) != kNone; }

const Variant* Dictionary::Find(const Variant& key) const {
  const size_t pos = PositionOf(key);
  return pos == kNone ? nullptr : &entries_[pos].item;
}

// Reading an absent key adds it with an Empty item. The returned reference is valid only until the
// dictionary changes next.
Variant& Dictionary::Item(const Variant& key) {
  const Norm n = NormOf(key);
  const uint64_t h = HashOf(n);
  if (slots_.empty()) Reindex();
  const size_t slot = Slot(n, h);
  if (slots_[slot] != 0) return entries_[slots_[slot] - 1].item;
  // The position returned by Append is used because Append may reallocate entries_ and rebuild the
  // index.
  return entries_[Append(Variant(key), Variant(), slot, h)].item;
}

void Dictionary::SetItem(const Variant& key, const Variant& item) { Item(key) = item; }

void Dictionary::Remove(const Variant& key) {
  const size_t pos = PositionOf(key);
  if (pos == kNone) Raise(err::ElementNotFound);
  // Later entries shift down by one, so every slot number after them is stale, and the whole index
  // is rebuilt.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(pos));
  Reindex();
}

void Dictionary::RemoveAll() {
  entries_.clear();
  hashes_.clear();
  slots_.clear();
}

// Sizes the index to at least twice n, as a power of two. For example, n = 100 gives 256. The
// index never shrinks here.
void Dictionary::Reserve(size_t n) {
  if (n <= entries_.capacity()) return;
  entries_.reserve(n);
  hashes_.reserve(n);
  size_t size = 16;
  while (size < n * 2) size *= 2;
  if (size > slots_.size()) Reindex(size);
}

void Dictionary::Reindex() {
  size_t size = 16;
  while (size < entries_.size() * 4) size *= 2;
  Reindex(size);
}

// size must be a power of two larger than the number of entries, or the probing loop would not
// end.
void Dictionary::Reindex(size_t size) {
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    size_t i = hashes_[e] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(e + 1);
  }
}

// In insertion order. Items does the same, so the two arrays line up.
Variant Dictionary::Keys() const {
  std::vector<Variant> v;
  v.reserve(entries_.size());
  for (auto& e : entries_) v.push_back(e.key);
  return Variant(SafeArray::Vector(std::move(v)));
}

Variant Dictionary::Items() const {
  std::vector<Variant> v;
  v.reserve(entries_.size());
  for (auto& e : entries_) v.push_back(e.item);
  return Variant(SafeArray::Vector(std::move(v)));
}

// The entry keeps its position. A new key equal to the old one counts as existing and raises
// err::KeyExists.
void Dictionary::RenameKey(const Variant& key, const Variant& newKey) {
  const size_t pos = PositionOf(key);
  if (pos == kNone) Raise(err::ElementNotFound);
  const size_t other = PositionOf(newKey);
  if (other != kNone) Raise(err::KeyExists);
  const uint64_t h = HashOf(NormOf(newKey));
  entries_[pos].key = newKey;
  hashes_[pos] = h;
  Reindex();
}

namespace {
bool Is(std::string_view a, const char* b) { return SameTextIgnoringCase(a, b); }
// Exactly n arguments, none of them Missing.
void Arity(std::span<Variant> args, size_t n) {
  if (args.size() != n) Raise(err::WrongArgCount);
  for (auto& a : args)
    if (a.IsMissing()) Raise(err::ArgNotOptional);
}
}  // namespace

// Names match in any case, and an empty name is the default member Item. Putting "Key" renames a
// key, and every other put raises. Reading Item for an absent key adds that key.
Variant Dictionary::Invoke(std::string_view name, DispKind kind, std::span<Variant> args) {
  bool put = kind == DispKind::PropertyPut || kind == DispKind::PropertyPutRef;
  if (name.empty() || Is(name, "Item")) {
    if (put) {
      Arity(args, 2);
      SetItem(args[0], args[1]);
      return Variant();
    }
    Arity(args, 1);
    return Item(args[0]);
  }
  if (Is(name, "Key") && put) {
    Arity(args, 2);
    RenameKey(args[0], args[1]);
    return Variant();
  }
  if (put) Raise(err::NoSuchMember, "", StandardDescription(err::NoSuchMember));
  if (Is(name, "Add")) {
    Arity(args, 2);
    Add(args[0], args[1]);
    return Variant();
  }
  if (Is(name, "Exists")) {
    Arity(args, 1);
    return Variant(Exists(args[0]));
  }
  if (Is(name, "Count")) {
    Arity(args, 0);
    return Variant(Count());
  }
  if (Is(name, "Keys")) {
    Arity(args, 0);
    return Keys();
  }
  if (Is(name, "Items")) {
    Arity(args, 0);
    return Items();
  }
  if (Is(name, "Remove")) {
    Arity(args, 1);
    Remove(args[0]);
    return Variant();
  }
  if (Is(name, "RemoveAll")) {
    Arity(args, 0);
    RemoveAll();
    return Variant();
  }
  Raise(err::NoSuchMember);
}

}  // namespace com
