// The order in which items stand in the element tree. Each item has a path:
// the child positions from a common root down to its element (the root's
// own path is empty; an item whose element is not under the root has
// none). Items are ordered by their paths, an ancestor before its
// descendants, items without a path last, and the sort is stable.
//
// The paths of one sort live end to end in one vector of steps, so that
// building and sorting them allocates nothing per item once the vectors
// have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qel_core::frame::watches {

inline constexpr std::string_view kKeyOutOfRangeMessage = "a tree-order position without a key";
// Up to this many positions are sorted by insertion.
inline constexpr std::size_t kInsertionSortLimit = 20;

// One item's path: `length` steps from `start` in the steps vector, or
// none.
struct PathKey {
  bool present = false;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

struct TreePaths {
  std::vector<std::uint32_t> steps;
  std::vector<PathKey> keys;

  void clear() {
    steps.clear();
    keys.clear();
  }
  std::span<const std::uint32_t> path(const PathKey& key) const { return {steps.data() + key.start, key.length}; }
};

// Whether `a` sorts before `b`: a path before none; the first differing
// step decides, compared as unsigned numbers; a proper prefix first.
bool tree_order_before(const TreePaths& paths, const PathKey& a, const PathKey& b);

// Sorts `positions` (indices into `paths.keys`) in place by their paths,
// keeping the input order of equal paths. A position outside the keys is a
// broken invariant.
void sort_by_tree_order(std::span<std::size_t> positions, const TreePaths& paths);

}  // namespace qel_core::frame::watches
