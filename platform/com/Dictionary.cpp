#include "com/Dictionary.h"

#include <cmath>
#include <cstring>

#include "com/SafeArray.h"
#include "com/Text.h"

namespace com {

std::string Dictionary::NormKey(const Variant& key) {
  auto num = [](char tag, double d) {
    if (d == 0) d = 0;  // -0 and 0 are one key
    std::string s(1, tag);
    s.append(reinterpret_cast<const char*>(&d), sizeof d);
    return s;
  };
  switch (key.Type()) {
    case VT::Empty: return "e";
    case VT::Null: return "z";
    case VT::Missing: Raise(err::ArgNotOptional);
    case VT::String: return "s" + key.Str();
    case VT::Date: return num('d', key.ToDouble());
    case VT::Boolean: return key.ToBool() ? "b1" : "b0";
    case VT::Currency: {
      // Exact when the amount is whole; otherwise the amount as a double like other numbers.
      Currency c = key.ToCurrency();
      return num('n', c.ToDouble());
    }
    case VT::Object: {
      std::string s(1, 'o');
      const void* p = key.Obj().get();
      s.append(reinterpret_cast<const char*>(&p), sizeof p);
      return s;
    }
    case VT::Array: Raise(err::TypeMismatch);
    default: return num('n', key.ToDouble());
  }
}

void Dictionary::Add(const Variant& key, const Variant& item) {
  std::string k = NormKey(key);
  if (index_.count(k)) Raise(err::KeyExists);
  index_.emplace(std::move(k), entries_.size());
  entries_.push_back({key, item});
}

bool Dictionary::Exists(const Variant& key) const { return index_.count(NormKey(key)) != 0; }

const Variant* Dictionary::Find(const Variant& key) const {
  auto it = index_.find(NormKey(key));
  return it == index_.end() ? nullptr : &entries_[it->second].item;
}

Variant& Dictionary::Item(const Variant& key) {
  std::string k = NormKey(key);
  auto it = index_.find(k);
  if (it != index_.end()) return entries_[it->second].item;
  index_.emplace(std::move(k), entries_.size());
  entries_.push_back({key, Variant()});
  return entries_.back().item;
}

void Dictionary::SetItem(const Variant& key, const Variant& item) { Item(key) = item; }

void Dictionary::Remove(const Variant& key) {
  auto it = index_.find(NormKey(key));
  if (it == index_.end()) Raise(err::ElementNotFound);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
  Reindex();
}

void Dictionary::RemoveAll() {
  entries_.clear();
  index_.clear();
}

void Dictionary::Reindex() {
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(NormKey(entries_[i].key), i);
}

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

void Dictionary::RenameKey(const Variant& key, const Variant& newKey) {
  auto it = index_.find(NormKey(key));
  if (it == index_.end()) Raise(err::ElementNotFound);
  std::string nk = NormKey(newKey);
  if (index_.count(nk)) Raise(err::KeyExists);
  size_t pos = it->second;
  index_.erase(it);
  entries_[pos].key = newKey;
  index_.emplace(std::move(nk), pos);
}

namespace {
bool Is(std::string_view a, const char* b) { return SameTextIgnoringCase(a, b); }
void Arity(std::span<Variant> args, size_t n) {
  if (args.size() != n) Raise(err::WrongArgCount);
  for (auto& a : args)
    if (a.IsMissing()) Raise(err::ArgNotOptional);
}
}  // namespace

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
