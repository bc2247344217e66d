/*
 * Finds a child's position by trying cheap guesses before any search: the parent's table, the
 * neighbours of the last position found, then the two ends of the list. Each guess is checked
 * against the live child list, so a stale cached position falls through to the next step instead
 * of being returned. Every hit becomes the new last position, which keeps a walk in either
 * direction cheap.
 */
#include "qel_core/tree/child_index.h"

#include "qel_util/panic.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

namespace {

constexpr std::string_view kInvalidKeyText = "invalid key";

bool holds(const ElementTree& tree, std::span<const std::uint32_t> children, std::uint64_t i,
           records::NodeId child) {
  return i < children.size() && tree.element(children[i]).id == child;
}

}  // namespace

std::uint64_t child_index(const ElementTree& tree, ChildIndexCache& cache, std::uint32_t parent_key,
                          records::NodeId child) {
  if (!tree.contains(parent_key)) qel_util::invariant_stop(kInvalidKeyText);
  const auto& children = tree.element(parent_key).children;
  auto found = [&](std::uint64_t i) {
    cache.last = ChildIndexCache::Last{parent_key, i};
    return i;
  };
  if (auto table = cache.tables.find(parent_key); table != cache.tables.end()) {
    if (auto at = table->second.find(child); at != table->second.end() && holds(tree, children, at->second, child)) {
      return found(at->second);
    }
  }
  if (cache.last && cache.last->parent == parent_key) {
    const std::uint64_t last = cache.last->index;
    if (holds(tree, children, last + 1, child)) return found(last + 1);
    if (last > 0 && holds(tree, children, last - 1, child)) return found(last - 1);
  }
  // Must come before the ends are tried: with no children, `children.size() - 1` would wrap.
  if (children.empty()) qel_util::invariant_stop(kChildMessage);
  if (holds(tree, children, children.size() - 1, child)) return found(children.size() - 1);
  if (holds(tree, children, 0, child)) return found(0);
  if (children.size() > kIndexTableChildren) {
    std::unordered_map<records::NodeId, std::uint64_t> table;
    table.reserve(children.size());
    for (std::uint64_t i = 0; i < children.size(); ++i) table.emplace(tree.element(children[i]).id, i);
    auto at = table.find(child);
    if (at == table.end()) qel_util::invariant_stop(kChildMessage);
    const std::uint64_t index = at->second;
    // Replaces a stale table if there is one. The index is read out first because the table is
    // moved from here.
    cache.tables.insert_or_assign(parent_key, std::move(table));
    return found(index);
  }
  // From both ends at once.
  for (std::uint64_t lo = 0, hi = children.size() - 1; lo <= hi; ++lo, --hi) {
    if (holds(tree, children, lo, child)) return found(lo);
    if (holds(tree, children, hi, child)) return found(hi);
    // With a single child `hi` is already 0, and `--hi` would wrap and keep `lo <= hi` true. Five
    // children are tried as 0 and 4, 1 and 3, then 2.
    if (hi == 0) break;
  }
  qel_util::invariant_stop(kChildMessage);
}

void forget_child_index(ChildIndexCache& cache, std::uint32_t parent_key) {
  if (cache.last && cache.last->parent == parent_key) cache.last.reset();
  cache.tables.erase(parent_key);
}

}  // namespace qel_core::tree
