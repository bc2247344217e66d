#include "qel_core/frame/lists/anchoring.h"

#include <algorithm>
#include <cmath>

#include "qel_core/frame/resize_anchor.h"
#include "qel_core/tree/sticky.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

void capture_scroll_anchors(state::CoreState& core) {
  core.scroll_anchors.clear();
  // The tree keeps its scroll views' keys: a page of many plain boxes is
  // not walked element by element to find the few that anchor.
  for (const std::uint32_t key : core.tree().scroll_views()) {
    if (const std::optional<frame::ResizeAnchor> found = frame::find(core, key)) {
      core.scroll_anchors.push_back({found->scroll_view, found->anchor, found->offset});
    }
  }
}

void adjust_scroll_anchors(state::CoreState& core) {
  if (core.scroll_anchors.empty()) return;
  std::vector<state::ScrollAnchor> anchors = std::move(core.scroll_anchors);
  core.scroll_anchors.clear();
  tree::ElementTree& tree = core.tree();
  for (const state::ScrollAnchor& a : anchors) {
    if (!tree.contains(a.scroll_view)) qel_util::invariant_stop(layout::kInvalidKey);
    if (!tree.contains(a.anchor)) continue;
    const auto [found, s] = tree::offset_along(tree, a.anchor, a.scroll_view, 1);
    if (!found || std::isnan(s)) continue;
    tree::ElementNode& view = tree.element_mut(a.scroll_view);
    if (!view.scroll_view() || !view.layout) continue;
    const float f = tree::reported_offset(*view.scroll_view()).second;
    const qel_layout::LayoutResult& box = tree.layout_tree().node(*view.layout).result();
    const float content = std::isnan(box.content_size.height) ? 0.0f : box.content_size.height;
    float t = f + s - a.anchor_offset;
    if (const float upper = content - box.size.height; !std::isnan(upper)) t = std::min(t, upper);
    t = std::max(t, 0.0f);
    if (std::fabs(t - f) < kAnchorTolerance) continue;
    view.scroll_view()->reported_y = t;
    view.scroll_view()->position_valid = true;
    state::adjust_scroll(core, a.scroll_view, 0, tree::kAdjustOnly, t - f);
    // The lists this view windows follow the move in the list windows
    // step; the cull pass looks once more at what they hold then.
    core.cull_again = true;
  }
  anchors.clear();
  if (core.scroll_anchors.empty()) core.scroll_anchors = std::move(anchors);
}

}  // namespace qel_core::frame::lists
