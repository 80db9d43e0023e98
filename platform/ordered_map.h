// OrderedMap: a map from text to a value that remembers insertion order.
// Replacing the value of an existing key keeps its place; new keys are
// appended. Lookups are linear in small maps (the handful of outputs of a
// layout); a large one (a store of hundreds of profiles) keeps an index of
// positions by key, built at its first lookup. Keys are never changed through
// an iterator.
//
// Thread-safety: plain value, no internal locking; a lookup may build the
// index, so even const use of one map needs a single thread at a time.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator find(const std::string& key) { return entries_.begin() + position(key); }
  const_iterator find(const std::string& key) const { return entries_.begin() + position(key); }
  bool contains(const std::string& key) const { return find(key) != end(); }

  // The value under `key`, or nullptr.
  V* get(const std::string& key) {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }
  const V* get(const std::string& key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }

  // REQUIRES: contains(key); throws std::out_of_range otherwise.
  V& at(const std::string& key) {
    if (V* v = get(key)) return *v;
    throw std::out_of_range("no entry `" + key + "'");
  }
  const V& at(const std::string& key) const {
    if (const V* v = get(key)) return *v;
    throw std::out_of_range("no entry `" + key + "'");
  }

  // Replaces the value in place when the key exists, else appends.
  V& insert_or_assign(const std::string& key, V value) {
    if (V* v = get(key)) {
      *v = std::move(value);
      return *v;
    }
    return append(key, std::move(value));
  }

  // Appends without looking for the key.
  // REQUIRES: !contains(key) (a directory listing's names, for instance).
  V& append(const std::string& key, V value) {
    entries_.emplace_back(key, std::move(value));
    if (indexed_) index_.emplace(key, entries_.size() - 1);
    return entries_.back().second;
  }

  // Removes the key; returns whether it was there.
  bool erase(const std::string& key) {
    auto it = find(key);
    if (it == end()) return false;
    entries_.erase(it);
    forget_index();
    return true;
  }

  template <typename Pred>
  void erase_if(Pred pred) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), pred), entries_.end());
    forget_index();
  }

  // Merges `other` into this map: existing keys keep their place and take
  // the other's value, new keys are appended in the other's order.
  void merge_from(const OrderedMap& other) {
    for (const auto& [k, v] : other) insert_or_assign(k, v);
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }

 private:
  static constexpr size_t kIndexedFrom = 32;

  // The position of `key`, or size() when it is absent.
  size_t position(const std::string& key) const {
    if (entries_.size() < kIndexedFrom) {
      size_t i = 0;
      while (i < entries_.size() && entries_[i].first != key) ++i;
      return i;
    }
    if (!indexed_) {
      index_.clear();
      for (size_t i = entries_.size(); i-- > 0;) index_.insert_or_assign(entries_[i].first, i);
      indexed_ = true;
    }
    auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
  }
  void forget_index() {
    index_.clear();
    indexed_ = false;
  }

  std::vector<Entry> entries_;
  mutable std::unordered_map<std::string, size_t> index_;  // positions, when indexed_
  mutable bool indexed_ = false;
};

}  // namespace platform
