#pragma once
// A bounded cache of values by text key that keeps the most recently used. A value that holds something outside
// the cache (a statement prepared on the server, an engine's statement) is let go through the eviction
// callback whenever it leaves; when to drop entries (a schema change) stays with the cache's owner.
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ado::detail {

template <class Value>
class MruCache {
 public:
  using Evict = std::function<void(const std::string& key, Value& value)>;

  // bound: at least one. evict: called for a value that leaves, pushed out, replaced, erased or cleared.
  explicit MruCache(size_t bound, Evict evict = {}) : bound_(bound), evict_(std::move(evict)) {}
  // Destroying the cache evicts nothing: an owner whose values need letting go clears it first.
  ~MruCache() = default;
  MruCache(const MruCache&) = delete;
  MruCache& operator=(const MruCache&) = delete;

  // The value of key, now the most recent; null when there is none.
  Value* Find(std::string_view key) {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return nullptr;
    recent_.splice(recent_.begin(), recent_, it->second);
    return &it->second->second;
  }

  // Keeps value under key as the most recent, in place of the one key had; past the bound the least recent
  // goes.
  Value& Put(std::string key, Value value) {
    if (auto it = byKey_.find(key); it != byKey_.end()) {
      if (evict_) evict_(it->second->first, it->second->second);
      it->second->second = std::move(value);
      recent_.splice(recent_.begin(), recent_, it->second);
      return it->second->second;
    }
    recent_.emplace_front(std::move(key), std::move(value));
    byKey_.emplace(recent_.front().first, recent_.begin());
    if (recent_.size() > bound_) Remove(std::prev(recent_.end()), true);
    return recent_.front().second;
  }

  // False when key has no value.
  bool Erase(std::string_view key) {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return false;
    Remove(it->second, true);
    return true;
  }

  // evict false: what the values held is gone already, so nothing is let go.
  void Clear(bool evict = true) {
    if (evict && evict_)
      for (auto& [key, value] : recent_) evict_(key, value);
    byKey_.clear();
    recent_.clear();
  }

  size_t size() const { return recent_.size(); }
  bool empty() const { return recent_.empty(); }

 private:
  using Entry = std::pair<std::string, Value>;
  using Iterator = typename std::list<Entry>::iterator;

  void Remove(Iterator it, bool evict) {
    if (evict && evict_) evict_(it->first, it->second);
    byKey_.erase(std::string_view(it->first));
    recent_.erase(it);
  }

  size_t bound_;
  Evict evict_;
  std::list<Entry> recent_;  // most recent first
  std::unordered_map<std::string_view, Iterator> byKey_;  // views of the keys in recent_
};

}  // namespace ado::detail
