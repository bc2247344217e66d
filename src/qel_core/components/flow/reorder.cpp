#include "qel_core/components/flow/reorder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qel_core/commands/tree_error.h"
#include "qel_core/tree/child_order.h"
#include "qel_core/list/list_diff.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline flow {

namespace {

// A table from element key to index in one allocation (open addressing,
// linear probing), sized for its entries: the tables of one update cost no
// allocation per node.
class KeyTable {
 public:
  explicit KeyTable(size_t entries) {
    size_t capacity = 16;
    while (capacity < 2 * entries) capacity <<= 1;
    slots_.assign(capacity, {layout::kNoNode, 0});
    mask_ = capacity - 1;
  }
  // False when the key is in the table already.
  bool insert(uint32_t key, size_t value) {
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i].first == key) return false;
      if (slots_[i].first == layout::kNoNode) {
        slots_[i] = {key, value};
        return true;
      }
    }
  }
  std::optional<size_t> find(uint32_t key) const {
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i].first == key) return slots_[i].second;
      if (slots_[i].first == layout::kNoNode) return std::nullopt;
    }
  }

 private:
  size_t slot_of(uint32_t key) const { return (static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull >> 32) & mask_; }
  std::vector<std::pair<uint32_t, size_t>> slots_;
  size_t mask_ = 0;
};

// Whether the parent may have its children rewritten at once: a laid-out
// view or scroll view with no scroll state, and no child stacking apart.
bool plain_parent(const tree::ElementTree& tree, uint32_t key) {
  const tree::ElementNode& p = tree.element(key);
  if (!p.layout) return false;
  if (p.node_kind != tree::NodeKind::View && p.node_kind != tree::NodeKind::Scroll) return false;
  if (tree.viewports().scroll.contains(key)) return false;
  return !p.extra || p.extra->stacked_children.empty();
}

// Whether a node may be moved by the batch: a laid-out view that takes part
// in its parent's layout and stacks in the normal order.
bool movable(const tree::ElementTree& tree, uint32_t key) {
  const tree::ElementNode& n = tree.element(key);
  return n.node_kind == tree::NodeKind::View && n.layout && !n.top_layer && !n.inline_text &&
         !tree::ElementTree::keeps_layout_apart(n) && tree::node_stacking(n) == std::pair{0, false} &&
         tree::takes_part_in_layout(tree, key, n);
}

// The depth of `key` below the root, or none when walking up meets `stop`.
std::optional<uint64_t> depth_unless(const tree::ElementTree& tree, uint32_t key, uint32_t stop) {
  uint64_t depth = 0;
  for (uint32_t k = key; k != layout::kNoNode; k = tree.element(k).parent) {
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
  tree::ElementTree& tree = d.tree_mut();
  const std::optional<uint32_t> parent_key = d.key_of(parent);
  if (!parent_key) return false;
  if (tree.element(*parent_key).children_stale) tree.compact_children(*parent_key);
  if (!plain_parent(tree, *parent_key)) return false;
  std::optional<uint32_t> anchor_key;
  if (anchor) {
    anchor_key = d.key_of(*anchor);
    if (!anchor_key) return false;
  }

  const auto& children = tree.element(*parent_key).children;
  size_t insertion = children.size();
  if (anchor_key) {
    std::optional<size_t> at = find_child_index(children, *anchor_key);
    if (!at) return false;
    insertion = *at;
  }

  // Each node once, movable, and either a child of the parent or a detached
  // element that may join without a cycle or too deep a tree.
  const uint32_t root_key = d.key_of(records::kRootNode).value_or(layout::kNoNode);
  std::optional<uint64_t> parent_depth;
  std::vector<uint32_t> keys;
  keys.reserve(nodes.size());
  KeyTable seen(nodes.size());
  size_t pairs = 0;
  for (NodeId id : nodes) {
    const std::optional<uint32_t> key = d.key_of(id);
    if (!key || key == anchor_key || !seen.insert(*key, 0)) return false;
    if (!movable(tree, *key)) return false;
    const uint32_t node_parent = tree.element(*key).parent;
    if (node_parent == *parent_key) {
      ++pairs;
    } else if (node_parent == layout::kNoNode) {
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
  // The children among the nodes are the block of the parent's children
  // that ends right before the insertion point.
  if (pairs > insertion) return false;
  const size_t start = insertion - pairs;
  KeyTable block(pairs);
  for (size_t i = start; i < insertion; ++i) block.insert(children[i], i);
  // Per node in new order: its old index, or unpaired for a joining one.
  std::vector<uint32_t> old_index(keys.size(), list::kUnpaired);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (tree.element(keys[i]).parent != *parent_key) continue;
    std::optional<size_t> at = block.find(keys[i]);
    if (!at) return false;
    old_index[i] = static_cast<uint32_t>(*at);
  }
  const tree::ElementNode& p = tree.element(*parent_key);
  if (!std::ranges::equal(tree::laid_out_child_keys(tree, children), tree.layout_tree().node(*p.layout).children))
    return false;

  std::vector<uint32_t> order;
  order.reserve(children.size() - pairs + keys.size());
  order.insert(order.end(), children.begin(), children.begin() + static_cast<std::ptrdiff_t>(start));
  order.insert(order.end(), keys.begin(), keys.end());
  order.insert(order.end(), children.begin() + static_cast<std::ptrdiff_t>(insertion), children.end());
  const std::vector<layout::NodeKey> layout_keys = tree::laid_out_child_keys(tree, order);

  // The nodes on the longest run that kept its order stay where they are;
  // the others are attached at their index in the new array.
  const std::vector<bool> kept = list::longest_increasing_chain(old_index);
  ReorderBatch& batch = state.reorder_batch.emplace();
  batch.parent = *parent_key;
  batch.moved.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!kept[i]) batch.moved.emplace_back(start + i, keys[i]);
  }
  d.reorder_children(*parent_key, std::move(order), layout_keys, batch.moved);
  state.reorder_batch.reset();
  return true;
}

}  // namespace qel_core::components::flow
