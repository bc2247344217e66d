#include "qel_core/frame/transitions/batch_order.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/tree/focus_ring.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/frame/transitions/tree_search.h"

namespace qel_core::frame::transitions {

namespace vu = records;
using records::NodeId;
using tree::ElementNode;

namespace {

// A menu or list box this many levels below an overlay reads on its own.
constexpr std::uint64_t kPopupRoleDepth = 3;

void move_pre_frame_updates(state::CoreState& core) {
  std::vector<vu::ViewUpdate>& early = core.tree().commit_marks().pre_frame_updates;
  if (early.empty()) return;
  std::vector<vu::ViewUpdate> taken = std::exchange(early, {});
  std::vector<vu::ViewUpdate>& updates = core.view_updates();
  updates.insert(updates.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

// The element an overlay follows in reading order: the last element of the
// nearest earlier sibling subtree on the way up, or the first mounted
// ancestor when no earlier sibling holds one.
std::optional<NodeId> reading_predecessor(const tree::ElementTree& tree, std::uint32_t overlay) {
  if (find_popup_role(tree, overlay, kPopupRoleDepth)) return std::nullopt;
  for (std::uint32_t cur = overlay;;) {
    const std::uint32_t parent = tree.element(cur).parent;
    if (parent == layout::kNoNode) return std::nullopt;
    const ElementNode& p = tree.element(parent);
    const auto at = std::find(p.children.begin(), p.children.end(), cur);
    if (at == p.children.end()) return std::nullopt;
    for (auto it = std::make_reverse_iterator(at); it != p.children.rend(); ++it) {
      if (!tree.contains(*it) || tree.element(*it).parent != parent) continue;
      if (std::optional<NodeId> last = last_in_order(tree, *it)) return last;
    }
    if (p.mounted) return p.id;
    cur = parent;
  }
}

void record_reading_order(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  if (!std::exchange(tree.commit_marks().overlay_flow_dirty, false)) return;
  // The records are kept by key, so they are visited in ascending key order.
  for (auto& [key, record] : tree.overlays().records) {
    if (!tree.contains(key) || !record.resolved_anchor || !tree.element(key).mounted) continue;
    const std::optional<NodeId> desired = reading_predecessor(tree, key);
    if (desired == record.preceding_element) continue;
    record.preceding_element = desired;
    tree.view_updates().emplace_back(vu::SetPaint{tree.element(key).id, paint_record_with_reading_order(tree, key)});
  }
}

// One element on the traversal's path from the root, with the next of
// its children to visit. A list's children are visited in the order its
// rows are laid out, from a sorted copy; others' straight from the tree.
struct TraversalLevel {
  std::uint32_t key = layout::kNoNode;
  std::size_t next = 0;
  // The element's children in the tree (the tree does not change during
  // the walk); none for a list, whose rows are in `rows`.
  const tree::ChildList* children = nullptr;
  std::vector<std::uint32_t> rows;
};

void send_traversal_order(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  if (!std::exchange(tree.commit_marks().traversal_order_dirty, false)) return;
  vu::SetTraversalOrder order;
  if (core.root_key != layout::kNoNode) {
    // Depth first, in tree order. A childless child is written where it is
    // met, without a level of its own: a wide row's children are each read
    // once.
    std::vector<TraversalLevel> path;
    const auto enter = [&](std::uint32_t key, const ElementNode& n) {
      if (n.mounted) order.nodes.push_back(n.id);
      if (n.children.empty()) return;
      TraversalLevel& level = path.emplace_back();
      level.key = key;
      if (n.node_kind != tree::NodeKind::List) {
        level.children = &n.children;
        return;
      }
      for (std::uint32_t c : n.children) {
        if (tree.contains(c) && tree.element(c).parent == key) level.rows.push_back(c);
      }
      // A list's rows read in the order they are laid out.
      if (level.rows.size() > 1) sort_by_position(level.rows, tree, n.scroll_view() && n.scroll_view()->horizontal);
    };
    enter(core.root_key, tree.element(core.root_key));
    while (!path.empty()) {
      TraversalLevel& level = path.back();
      const std::span<const std::uint32_t> children =
          level.children ? std::span<const std::uint32_t>(*level.children) : std::span<const std::uint32_t>(level.rows);
      if (level.next == children.size()) {
        path.pop_back();
        continue;
      }
      const std::uint32_t c = children[level.next++];
      if (level.children && (!tree.contains(c) || tree.element(c).parent != level.key)) continue;
      const ElementNode& child = tree.element(c);
      if (child.children.empty()) {
        if (child.mounted) order.nodes.push_back(child.id);
        continue;
      }
      // `level` is not read after this: the path may grow and move.
      enter(c, child);
    }
  }
  tree.view_updates().emplace_back(std::move(order));
}

}  // namespace

std::shared_ptr<const vu::NodePaint> paint_record_with_reading_order(tree::ElementTree& tree, std::uint32_t key) {
  tree::ElementNode& n = tree.element_mut(key);
  std::shared_ptr<const vu::NodePaint> paint =
      tree::paint_with_parent_corners(tree, key, tree::node_paint_record(n));
  // A ring not shown is never clipped: its record stays as it is.
  bool ring_inside = false;
  if (tree::ring_shown(n)) paint = tree::fit_focus_ring(tree, key, std::move(paint), ring_inside);
  n.ring_inside = ring_inside;
  // A text input's built-in bar hands the wheel over it to its input.
  if (const std::uint32_t target = tree::node_extra_or_default(n).scroll_target;
      target != layout::kNoNode && tree.contains(target)) {
    auto copy = std::make_shared<vu::NodePaint>(*paint);
    copy->scroll_target = tree.element(target).id;
    paint = std::move(copy);
  }
  const auto& records = tree.overlays().records;
  if (records.empty()) return paint;
  const auto record = records.find(key);
  if (record == records.end() || !record->second.preceding_element) return paint;
  auto copy = std::make_shared<vu::NodePaint>(*paint);
  copy->preceding_element = record->second.preceding_element;
  return copy;
}

void finish_batch(state::CoreState& core) {
  move_pre_frame_updates(core);
  record_reading_order(core);
  send_traversal_order(core);
}

}  // namespace qel_core::frame::transitions
