/*
 * Keeps placeholder views at roughly the size of their laid-out siblings. Marking a view flags its
 * node and adds a key and id record to the core state; the estimate pass then walks those records,
 * averages the siblings once per parent and writes the result into the view's layout style.
 * Pausing leaves the record and the last size in place, but the pass no longer resizes the view.
 * Marks are drained through the same marking function, which pauses a view at once when it has no
 * culling scope.
 */
#include "qel_core/frame/lists/estimates.h"

#include <algorithm>
#include <cmath>

#include "qel_core/frame/lists/positioning.h"
#include "qel_util/panic.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::lists {

using qel_layout::Length;
using tree::ElementNode;

namespace {

bool is_length(const Length& l) { return l.kind == qel_layout::LengthKind::pixels; }

// Gives the element's layout node a copy of its style of that size.
void set_style_size(layout::LayoutTree& layout, layout::NodeKey node, const qel_layout::AxisPair<Length>& size) {
  const layout::LayoutStyleRecord& current = *layout.node(node).style;
  // An equal size returns before `set_style`, so the layout tree is not touched for nothing.
  if (current.layout.size == size) return;
  layout::LayoutStyleRecord sized = current;
  sized.layout.size = size;
  layout.set_style(node, sized);
}

// The rounded average laid-out size of the parent's children that count:
// laid out, not estimated themselves, in the flow, displayed.
state::SiblingAverage sibling_average(const tree::ElementTree& tree, std::uint32_t parent) {
  state::SiblingAverage out{parent};
  const layout::LayoutTree& layout = tree.layout_tree();
  double width = 0, height = 0;
  std::uint32_t count = 0;
  for (std::uint32_t c : tree.element(parent).children) {
    if (!tree.contains(c)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& child = tree.element(c);
    // Estimated children are left out so that estimates never feed on each other. It also keeps a
    // cached average valid while the pass resizes views under the same parent.
    if (child.parent != parent || !child.layout || child.size_estimated || separately_positioned(child)) continue;
    if (!layout.contains(*child.layout)) qel_util::invariant_stop(layout::kInvalidKey);
    const layout::LayoutNode& ln = layout.node(*child.layout);
    const qel_layout::LayoutStyle& style = ln.style->layout;
    if (style.display == qel_layout::Display::none || style.position == qel_layout::Position::absolute) continue;
    width += ln.layout.size.width;
    height += ln.layout.size.height;
    ++count;
  }
  // `found` stays false here, and the pass then leaves the view's size alone instead of dividing
  // by zero.
  if (count == 0) return out;
  out.found = true;
  out.width = std::round(static_cast<float>(width / count));
  out.height = std::round(static_cast<float>(height / count));
  return out;
}

}  // namespace

bool close_to_estimate(float value, float estimate) {
  // The 1-point floor rules up to an estimate of 20, and 5 % above it. For 42 the tolerance is
  // 2.1, so 44 is close and 44.2 is not; the bound itself is excluded.
  return std::fabs(value - estimate) < std::max(0.05f * estimate, 1.0f);
}

void mark_size_estimated(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  if (n.node_kind != tree::NodeKind::View || n.size_estimated) return;
  n.size_estimated = true;
  // The record is added even without a layout node; the pass skips it until there is one.
  core.size_estimates.push_back({key, n.id});
  if (!n.layout) return;
  layout::LayoutTree& layout = tree.layout_tree();
  const qel_layout::AxisPair<Length>& size = layout.node(*n.layout).style->layout.size;
  // Only the height is provisional; the width keeps its styled value.
  set_style_size(layout, *n.layout, {size.width, Length::px(kInitialEstimate)});
}

void start_marked_estimates(state::CoreState& core) {
  std::vector<std::uint32_t>& marked = core.dispatcher.marked_views();
  for (std::uint32_t key : marked) {
    // A marked element may be gone by the time the marks are handled.
    if (!core.tree().contains(key)) continue;
    mark_size_estimated(core, key);
    // Outside every culling scope no cull pass ever comes near the view:
    // its estimate stops at once, so that what it stands for is not held
    // back for good.
    const ElementNode& n = core.tree().element(key);
    if (n.size_estimated && !n.estimate_paused && !core.tree().culling_scope(key)) pause_estimate(core, key);
  }
  marked.clear();
}

void pause_estimate(state::CoreState& core, std::uint32_t key) {
  ElementNode& n = core.tree().element_mut(key);
  if (n.estimate_paused) return;
  n.estimate_paused = true;
  // The callback is moved out before the erase, which destroys the map entry.
  if (const auto waiting = core.size_estimate_index.find(n.id); waiting != core.size_estimate_index.end()) {
    core.frame_callbacks.push_back(std::move(waiting->second));
    core.size_estimate_index.erase(waiting);
    return;
  }
  core.paused_estimates.push_back(n.id);
}

bool update_size_estimates(state::CoreState& core) {
  std::vector<state::SizeEstimate>& records = core.size_estimates;
  if (records.empty()) return false;
  tree::ElementTree& tree = core.tree();
  layout::LayoutTree& layout = tree.layout_tree();
  std::vector<state::SiblingAverage>& averages = core.sibling_averages;
  // Averages are valid for one pass only, since sibling sizes can change between passes.
  averages.clear();
  bool changed = false;
  for (std::size_t i = 0; i < records.size();) {
    state::SizeEstimate& r = records[i];
    const ElementNode* n = tree.contains(r.key) ? &tree.element(r.key) : nullptr;
    // Keys are reused, so the id must match too; otherwise a new element would inherit an old
    // record.
    if (!n || n->id != r.node_id || !n->size_estimated) {
      core.size_estimate_index.erase(r.node_id);
      // The last record fills the gap and `i` stays put, so the moved record is examined next. The
      // callback is erased first, while `r` still holds the old id.
      if (i + 1 != records.size()) r = records.back();
      records.pop_back();
      continue;
    }
    ++i;
    if (!n->layout || n->parent == layout::kNoNode || n->estimate_paused) continue;
    auto cached = std::find_if(averages.begin(), averages.end(),
                               [&](const state::SiblingAverage& a) { return a.parent == n->parent; });
    if (cached == averages.end()) cached = averages.insert(averages.end(), sibling_average(tree, n->parent));
    const state::SiblingAverage estimate = *cached;
    if (!estimate.found) continue;
    const qel_layout::AxisPair<Length> size = layout.node(*n->layout).style->layout.size;
    // Both axes must be pixel lengths: a new view of height 44 is close to an average of 42, yet
    // is still resized if its width is not in pixels.
    if (is_length(size.width) && is_length(size.height) && close_to_estimate(size.width.value, estimate.width) &&
        close_to_estimate(size.height.value, estimate.height)) {
      r.has_previous = false;
      continue;
    }
    // The estimate has swung back to the size the view just left, so the current size is held.
    // After a change from 100x40 to 100x50, an average of 100x41 is not close to 50 but is close
    // to 40, and the view stays at 50. The memory is kept, so this holds until the average moves
    // elsewhere or nears the current size.
    if (r.has_previous && is_length(r.previous_width) && is_length(r.previous_height) &&
        close_to_estimate(r.previous_width.value, estimate.width) &&
        close_to_estimate(r.previous_height.value, estimate.height)) {
      continue;
    }
    r.has_previous = true;
    r.previous_width = size.width;
    r.previous_height = size.height;
    set_style_size(layout, *n->layout, {Length::px(estimate.width), Length::px(estimate.height)});
    changed = true;
  }
  if (changed) {
    core.layout_needed = true;
    core.estimates_changed = true;
    core.anchors_requested = true;
    core.frame_needed = true;
  }
  return changed;
}

}  // namespace qel_core::frame::lists
