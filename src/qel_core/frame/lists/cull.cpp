#include "qel_core/frame/lists/cull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "qel_core/tree/cull.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/lists/estimates.h"
#include "qel_core/frame/lists/positioning.h"
#include "qel_core/frame/scroll/scroll_common.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

using tree::ElementNode;

namespace {

// The bands of one scroll view along its axis, in its content.
struct Bands {
  float near_start, near_end, far_start, far_end;
};

// A child's box in the scroll view's content: its window rectangle less
// the view's. Window rectangles stay with elements whose views were taken
// out, where the frames they were last sent do not.
std::array<float, 4> content_box(const ElementNode& view, const ElementNode& child) {
  const std::array<float, 4>& w = child.window_rect;
  return {w[0] - view.window_rect[0], w[1] - view.window_rect[1], w[2], w[3]};
}

struct Visit {
  state::CoreState& core;
  std::uint32_t view_key;
  bool changed = false;

  // Mounts a culled child again and resends the frames of its subtree;
  // an estimated child that came near stops its estimate.
  void show(std::uint32_t child, std::size_t index) {
    tree::ElementTree& tree = core.tree();
    if (tree.element(child).culled) {
      tree.uncull_child(view_key, child, index);
      const ElementNode& n = tree.element(child);
      const ElementNode& view = tree.element(view_key);
      const std::array<float, 4> box = content_box(view, n);
      set_node_frame(core, child, box);
      refresh_children_geometry(core, child);
      changed = true;
    }
    const ElementNode& n = tree.element(child);
    if (n.size_estimated && !n.estimate_paused) pause_estimate(core, child);
  }
  // A subtree that holds a watched element may draw outside its boxes or
  // change its look without a layout change: it keeps its views.
  void hide(std::uint32_t child) {
    tree::ElementTree& tree = core.tree();
    const ElementNode& n = tree.element(child);
    if (n.culled || !n.mounted || n.subtree_totals[0] != 0) return;
    tree.cull_child(child);
    changed = true;
  }
};

bool cullable(const ElementNode& child) {
  return child.layout && !child.inline_text && !separately_positioned(child) && !child.outside_flow;
}

void visit_container(state::CoreState& core, state::CullContainer& container) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& view = tree.element(container.key);
  const tree::ScrollViewRecord& scroll = *view.scroll_view;
  const bool horizontal = scroll.horizontal;
  const int axis = horizontal ? 0 : 1;
  const auto [sx, sy] = tree::scroll_extent(view, scroll);
  const float offset = horizontal ? sx : sy;
  const float size = view.window_rect[axis + 2];
  if (!(size > 0) || std::isnan(offset)) return;
  const Bands bands{offset - kNearBand * size, offset + (1 + kNearBand) * size, offset - kFarBand * size,
                    offset + (1 + kFarBand) * size};
  Visit visit{core, container.key};
  tree::AxisIndex& index = container.index;
  const bool indexed = tree::fill_axis_index(
      tree, container.key, horizontal, index, [&](const ElementNode& child) { return content_box(view, child); },
      [](const ElementNode& child) { return child.mounted && !child.culled; });
  // The children list does not change while the pass visits it (mounting
  // and unmounting leave it alone).
  const std::vector<std::uint32_t>& children = view.children;
  if (indexed) {
    // First child ending past the near band's start, first starting at or
    // past its end.
    const auto first = static_cast<std::size_t>(
        std::upper_bound(index.ends.begin(), index.ends.end(), bands.near_start) - index.ends.begin());
    const auto last = static_cast<std::size_t>(
        std::lower_bound(index.starts.begin(), index.starts.end(), bands.near_end) - index.starts.begin());
    // Views leave before others come back, so that a child mounted again
    // counts only the views that stay before it.
    if (index.first_mounted != tree::kNoChild) {
      for (std::size_t i = index.first_mounted; i < index.last_mounted; ++i) {
        if (index.ends[i] <= bands.far_start || index.starts[i] >= bands.far_end) visit.hide(children[i]);
      }
    }
    for (std::size_t i = first; i < last; ++i) visit.show(children[i], i);
  } else {
    for (std::size_t i = 0; i < children.size(); ++i) {
      const std::uint32_t c = children[i];
      if (!tree.contains(c)) qel_util::invariant_stop(layout::kInvalidKey);
      const ElementNode& child = tree.element(c);
      if (child.parent != container.key || !cullable(child)) continue;
      const std::array<float, 4> box = content_box(view, child);
      // A translated child is tested with the reach of its translation; one
      // whose transform does more than move it could be anywhere.
      const std::optional<std::array<float, 2>> slack = tree::translation_extent(child, &core.dispatcher.reach());
      const float reach = slack ? (*slack)[axis] : std::numeric_limits<float>::infinity();
      const float start = box[axis] - reach;
      const float end = box[axis] + box[axis + 2] + reach;
      if (std::isnan(start) || std::isnan(end)) continue;
      if (end > bands.near_start && start < bands.near_end) {
        visit.show(c, i);
      } else if (end <= bands.far_start || start >= bands.far_end) {
        visit.hide(c);
      }
    }
  }
  if (visit.changed) core.cull_changed = true;
}

void take_candidates(state::CoreState& core) {
  std::vector<std::uint32_t>& queued = core.dispatcher.flags().cull_candidates;
  if (queued.empty()) return;
  for (std::uint32_t key : queued) {
    if (core.tree().contains(key)) register_cull_container(core, key);
  }
  queued.clear();
}

}  // namespace

void register_cull_container(state::CoreState& core, std::uint32_t key) {
  ElementNode& n = core.tree().element_mut(key);
  if (n.node_kind != tree::NodeKind::Scroll || !n.scroll_view || n.scroll_view->cull_registered) return;
  n.scroll_view->cull_registered = true;
  core.cull_containers.push_back({key, n.id});
  core.cull_roots = static_cast<std::uint32_t>(core.cull_containers.size());
}

void cull_pass(state::CoreState& core) {
  take_candidates(core);
  tree::ElementTree& tree = core.tree();
  std::vector<state::CullContainer>& containers = core.cull_containers;
  for (std::size_t i = 0; i < containers.size();) {
    state::CullContainer& c = containers[i];
    ElementNode* view = tree.contains(c.key) ? &tree.element_mut(c.key) : nullptr;
    const bool live = view && view->id == c.node_id && view->scroll_view && view->scroll_view->cull_registered;
    if (!live) {
      if (view && view->id == c.node_id && view->scroll_view) view->scroll_view->cull_registered = false;
      if (i + 1 != containers.size()) c = std::move(containers.back());
      containers.pop_back();
      continue;
    }
    ++i;
    if (!view->mounted || std::isnan(view->window_rect[0]) || !tree::is_shown(tree, c.key)) continue;
    visit_container(core, c);
  }
  core.cull_roots = static_cast<std::uint32_t>(containers.size());
}

void run_first_cull(state::CoreState& core, bool estimate_changed) {
  if (estimate_changed) return;
  take_candidates(core);
  if (core.frame_needed || core.cull_roots != 0) cull_pass(core);
}

void run_second_cull(state::CoreState& core, bool estimate_changed) {
  if (!std::exchange(core.cull_again, false)) return;
  if (!estimate_changed && core.cull_roots != 0) cull_pass(core);
}

bool mount_chain(state::CoreState& core, std::uint32_t key) {
  if (key == layout::kNoNode) return false;
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> chain;
  for (std::uint32_t at = key; !scroll::live_element(tree, at).mounted;) {
    const ElementNode& n = tree.element(at);
    if (n.parent == layout::kNoNode) return false;
    chain.push_back(at);
    at = n.parent;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::uint32_t child = *it;
    const ElementNode& n = tree.element(child);
    const std::uint32_t parent = n.parent;
    const ElementNode& p = scroll::live_element(tree, parent);
    // Attachments are mounted by their text block, spans get no view, and
    // nothing else below a mounted parent stays unmounted.
    if (n.inline_text || p.node_kind == tree::NodeKind::Text || !(n.culled || n.attach_pending)) break;
    const auto at = std::find(p.children.begin(), p.children.end(), child);
    if (at == p.children.end()) qel_util::invariant_stop(records::kInvalidKey);
    const std::size_t index = static_cast<std::size_t>(at - p.children.begin());
    if (n.culled) {
      tree.uncull_child(parent, child, index);
    } else {
      tree.mount_waiting(child, index);
    }
    // The subtree was laid out while it waited: its frames go to the new
    // views.
    const ElementNode& mounted = tree.element(child);
    if (mounted.layout && !mounted.builtin_bar && !mounted.overlay_layer &&
        !scroll::separately_positioned(mounted.node_kind)) {
      set_node_frame(core, child, scroll::box_in_parent(tree, mounted));
      refresh_children_geometry(core, child);
    }
  }
  return tree.element(key).mounted;
}

}  // namespace qel_core::frame::lists
