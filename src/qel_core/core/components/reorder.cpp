#include "qel_core/core/components/reorder.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "qel_core/commands/tree_error.h"
#include "qel_core/core/child_order.h"
#include "qel_core/list_diff.h"
#include "qel_util/panic.h"

namespace qel_core::core::components {

namespace {

// Room for this many entries in the tables one update builds.
constexpr size_t kTableStart = 16;

// Whether the parent may have its children rewritten at once: a laid-out
// view or scroll view with no scroll state, and no child stacking apart.
bool plain_parent(const core::ElementTree& tree, uint32_t key) {
  const core::ElementNode& p = tree.element(key);
  if (!p.layout) return false;
  if (p.node_kind != core::NodeKind::View && p.node_kind != core::NodeKind::Scroll) return false;
  if (tree.viewports().scroll.contains(key)) return false;
  return !p.extra || p.extra->stacked_children.empty();
}

// Whether a node may be moved by the batch: a laid-out view that takes part
// in its parent's layout and stacks in the normal order.
bool movable(const core::ElementTree& tree, uint32_t key) {
  const core::ElementNode& n = tree.element(key);
  return n.node_kind == core::NodeKind::View && n.layout && !n.top_layer && !n.inline_text &&
         !core::ElementTree::keeps_layout_apart(n) && core::node_stacking(n) == std::pair{0, false} &&
         core::takes_part_in_layout(tree, key, n);
}

// The depth of `key` below the root, or none when walking up meets `stop`.
std::optional<uint64_t> depth_unless(const core::ElementTree& tree, uint32_t key, uint32_t stop) {
  uint64_t depth = 0;
  for (uint32_t k = key; k != core::kNoNode; k = tree.element(k).parent) {
    if (k == stop) return std::nullopt;
    ++depth;
  }
  return depth;
}

}  // namespace

std::optional<size_t> find_child_index(std::span<const uint32_t> children, uint32_t key) {
  size_t front = 0;
  size_t back = children.size();
  while (front < back) {
    if (children[front] == key) return front;
    --back;
    if (back > front && children[back] == key) return back;
    ++front;
  }
  return std::nullopt;
}

bool batched_reorder(ComponentState& state, NodeId parent, std::span<const NodeId> nodes,
                     std::optional<NodeId> anchor) {
  if (state.reorder_batch) return false;
  commands::Dispatcher& d = state.dispatcher();
  core::ElementTree& tree = d.tree_mut();
  const std::optional<uint32_t> parent_key = d.key_of(parent);
  if (!parent_key) return false;
  if (tree.element(*parent_key).children_stale) tree.compact_children(*parent_key);
  if (!plain_parent(tree, *parent_key)) return false;
  std::optional<uint32_t> anchor_key;
  if (anchor) {
    anchor_key = d.key_of(*anchor);
    if (!anchor_key) return false;
  }

  const std::vector<uint32_t>& children = tree.element(*parent_key).children;
  std::unordered_map<uint32_t, size_t> current(kTableStart);
  for (size_t i = 0; i < children.size(); ++i) current.emplace(children[i], i);
  size_t insertion = children.size();
  if (anchor_key) {
    std::optional<size_t> at = find_child_index(children, *anchor_key);
    if (!at) return false;
    insertion = *at;
  }

  // Each node once, movable, and either a child before the insertion point
  // or a detached element that may join without a cycle or too deep a tree.
  const uint32_t root_key = d.key_of(node_id::kRootNode).value_or(core::kNoNode);
  std::optional<uint64_t> parent_depth;
  std::unordered_set<uint32_t> seen(nodes.size());
  std::vector<uint32_t> keys;
  keys.reserve(nodes.size());
  // Per node in new order: its old index among the children, or unpaired.
  std::vector<uint32_t> old_index(nodes.size(), list_diff::kUnpaired);
  size_t pairs = 0;
  size_t lowest = SIZE_MAX;
  size_t highest = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::optional<uint32_t> key = d.key_of(nodes[i]);
    if (!key || !seen.insert(*key).second || key == anchor_key) return false;
    if (!movable(tree, *key)) return false;
    const uint32_t node_parent = tree.element(*key).parent;
    if (node_parent == *parent_key) {
      const size_t at = current.at(*key);
      if (at >= insertion) return false;
      old_index[i] = static_cast<uint32_t>(at);
      ++pairs;
      lowest = std::min(lowest, at);
      highest = std::max(highest, at);
    } else if (node_parent == core::kNoNode) {
      if (*key == root_key) return false;
      if (!parent_depth) {
        parent_depth = depth_unless(tree, *parent_key, *key);
        if (!parent_depth) return false;
      } else if (!depth_unless(tree, *parent_key, *key)) {
        return false;
      }
      uint64_t height = tree.element(*key).height;
      if (*parent_depth + height > commands::kMaxDepth) height = tree.exact_height(*key);
      if (*parent_depth + height > commands::kMaxDepth) return false;
    } else {
      return false;
    }
    keys.push_back(*key);
  }
  // The children among the nodes stand as one block ending at the
  // insertion point.
  size_t start = insertion;
  if (pairs > 0) {
    if (highest - lowest + 1 != pairs || highest + 1 != insertion) return false;
    start = lowest;
  }
  const core::ElementNode& p = tree.element(*parent_key);
  if (laid_out_child_keys(tree, children) != tree.layout_tree().node(*p.layout).children) return false;

  std::vector<uint32_t> order;
  order.reserve(children.size() - pairs + keys.size());
  order.insert(order.end(), children.begin(), children.begin() + static_cast<std::ptrdiff_t>(start));
  order.insert(order.end(), keys.begin(), keys.end());
  order.insert(order.end(), children.begin() + static_cast<std::ptrdiff_t>(start + pairs), children.end());
  const std::vector<NodeKey> layout_keys = laid_out_child_keys(tree, order);

  // The nodes on the longest run that kept its order stay where they are.
  const std::vector<bool> kept = list_diff::longest_increasing_chain(old_index);
  std::vector<uint32_t> moved;
  moved.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!kept[i]) moved.push_back(keys[i]);
  }

  ReorderBatch& batch = state.reorder_batch.emplace();
  batch.parent = *parent_key;
  batch.index.reserve(std::max(kTableStart, order.size()));
  for (size_t i = 0; i < order.size(); ++i) batch.index.emplace(order[i], i);
  d.reorder_children(*parent_key, std::move(order), layout_keys, moved, batch.index);
  state.reorder_batch.reset();
  return true;
}

}  // namespace qel_core::core::components
