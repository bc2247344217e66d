/*
 * Searches, filters and compares child lists given as tree keys, layout keys or node ids, reading
 * the tree without changing it. The layout filter decides child by child and keeps their order.
 * The two helpers in `views` check the caller's positions first and stop the thread when these lie
 * outside the list.
 */
#include "qel_core/tree/child_order.h"

#include "qel_util/panic.h"

namespace qel_core::core {

std::pair<bool, std::size_t> find_key_near(std::span<const NodeKey> keys, NodeKey key, std::size_t hint) {
  if (keys.empty()) return {false, 0};
  // Relies on the empty check above, since `keys.size() - 1` would wrap for an empty list.
  hint = std::min(hint, keys.size() - 1);
  for (std::size_t d = 0; d < keys.size(); ++d) {
    // `d <= hint` keeps `hint - d` from wrapping when the left side is used up before the right.
    if (d <= hint && keys[hint - d] == key) return {true, hint - d};
    if (d > 0 && hint + d < keys.size() && keys[hint + d] == key) return {true, hint + d};
  }
  return {false, 0};
}

bool takes_part_in_layout(const ElementTree& tree, std::uint32_t key, const ElementNode& child) {
  if (!child.layout || child.top_layer) return false;
  switch (child.node_kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay:
      return false;
    default:
      break;
  }
  const auto& overlays = tree.overlays().records;
  return overlays.empty() || !overlays.contains(key);
}

}  // namespace qel_core::core

namespace qel_core::core::components {

std::vector<NodeKey> laid_out_child_keys(const ElementTree& tree, std::span<const std::uint32_t> children) {
  std::vector<NodeKey> keys;
  keys.reserve(4);
  for (std::uint32_t c : children) {
    const ElementNode& child = tree.element(c);
    // The check has made sure that `layout` is set. Skipped children leave no gap, so an index in
    // the result can be lower than the child's own.
    if (takes_part_in_layout(tree, c, child)) keys.push_back(*child.layout);
  }
  return keys;
}

}  // namespace qel_core::core::components

namespace qel_core::core::views {

bool children_match_ids(const ElementTree& tree, std::span<const std::uint32_t> children, std::size_t start,
                        std::size_t end, std::span<const node_id::NodeId> ids) {
  if (start > end || end > children.size()) qel_util::invariant_stop(kIndexOutOfRange);
  const std::size_t n = std::min(end - start, ids.size());
  // An empty range or an empty id list compares nothing and counts as a match.
  for (std::size_t p = 0; p < n; ++p) {
    if (tree.element(children[start + p]).id != ids[p]) return false;
  }
  return true;
}

bool next_shared_child(const ElementTree& tree, std::span<const node_id::NodeId> a, std::size_t* cursor,
                       std::span<const node_id::NodeId> b, std::size_t* i) {
  if (*i > b.size()) qel_util::invariant_stop(kIndexOutOfRange);
  while (*cursor < a.size()) {
    const node_id::NodeId x = a[(*cursor)++];
    // Each id taken moves `*i` on by one, partner or not, so the search start keeps pace with the
    // cursor.
    ++*i;
    // Once `b` is used up, the remaining ids are still consumed, which brings the cursor to the
    // end.
    if (*i >= b.size()) continue;
    const std::optional<std::uint32_t> target = tree.find(x);
    for (std::size_t j = *i; j < b.size(); ++j) {
      // Two empty results of `find` compare equal, which is how ids not in use pair up.
      if (tree.find(b[j]) == target) {
        *i = j;
        return true;
      }
    }
  }
  return false;
}

}  // namespace qel_core::core::views
