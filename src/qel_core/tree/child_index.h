// The position of a child in its parent's element child list, with a cache.
//
// Lookups for one parent usually walk its children in order, so the cache
// keeps the last parent with the last position found and tries the
// neighbours of that position first; a parent with more than 64 children
// gets a full table from child NodeId to position. Whoever changes a
// parent's child list forgets its cached positions (`forget_child_index`).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "qel_core/tree/element_tree_fwd.h"
#include "qel_core/records/node_id.h"

namespace qel_core::tree {

inline constexpr std::string_view kChildMessage = "child";
// Parents with more children than this get a full table.
inline constexpr size_t kIndexTableChildren = 64;

struct ChildIndexCache {
  struct Last {
    std::uint32_t parent = 0;
    std::uint64_t index = 0;
  };
  std::optional<Last> last;
  // Parent key -> child NodeId -> position.
  std::unordered_map<std::uint32_t, std::unordered_map<records::NodeId, std::uint64_t>> tables;
};

// The position of `child` among the element children of `parent_key`.
// A parent that is not live stops the thread ("invalid key"); a child that
// is not among its children stops it ("child").
std::uint64_t child_index(const ElementTree& tree, ChildIndexCache& cache, std::uint32_t parent_key,
                          records::NodeId child);

// Forgets the cached positions of the parent's children.
void forget_child_index(ChildIndexCache& cache, std::uint32_t parent_key);

}  // namespace qel_core::tree
