// A list of element keys that holds each key once, for the work lists that
// props fill and the frame update drains: adding a listed key changes
// nothing, and removing a key (when its element is released) takes constant
// time, the last key moving into its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qel_core::commands {

class NodeKeyList {
 public:
  // True when the key was not listed yet.
  bool add(std::uint32_t key) {
    if (!positions_.try_emplace(key, keys_.size()).second) return false;
    keys_.push_back(key);
    return true;
  }
  void remove(std::uint32_t key) {
    auto it = positions_.find(key);
    if (it == positions_.end()) return;
    const std::size_t at = it->second;
    positions_.erase(it);
    if (at + 1 != keys_.size()) {
      keys_[at] = keys_.back();
      positions_[keys_[at]] = at;
    }
    keys_.pop_back();
  }
  bool contains(std::uint32_t key) const { return positions_.contains(key); }
  void clear() {
    keys_.clear();
    positions_.clear();
  }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }
  const std::vector<std::uint32_t>& keys() const { return keys_; }

 private:
  std::vector<std::uint32_t> keys_;
  std::unordered_map<std::uint32_t, std::size_t> positions_;
};

}  // namespace qel_core::commands
