#include "qel_core/frame/lists/anchoring.h"

#include <algorithm>
#include <cmath>

#include "qel_core/frame/resize_anchor.h"
#include "qel_core/tree/sticky.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

void capture_scroll_anchors(core::CoreState& core) {
  core.scroll_anchors.clear();
  const core::ElementTree& tree = core.tree();
  tree.for_each_element([&](std::uint32_t key, const core::ElementNode& n) {
    if (n.node_kind != core::NodeKind::Scroll || !n.scroll_view) return;
    if (const std::optional<core::layout::resize_anchor::ResizeAnchor> found = core::layout::resize_anchor::find(core, key)) {
      core.scroll_anchors.push_back({found->scroll_view, found->anchor, found->offset});
    }
  });
}

void adjust_scroll_anchors(core::CoreState& core) {
  if (core.scroll_anchors.empty()) return;
  std::vector<core::ScrollAnchor> anchors = std::move(core.scroll_anchors);
  core.scroll_anchors.clear();
  core::ElementTree& tree = core.tree();
  for (const core::ScrollAnchor& a : anchors) {
    if (!tree.contains(a.scroll_view)) qel_util::invariant_stop(core::kInvalidKey);
    if (!tree.contains(a.anchor)) continue;
    const auto [found, s] = core::layout::sticky::offset_along(tree, a.anchor, a.scroll_view, 1);
    if (!found || std::isnan(s)) continue;
    core::ElementNode& view = tree.element_mut(a.scroll_view);
    if (!view.scroll_view || !view.layout) continue;
    const float f = core::scroll_extent(view, *view.scroll_view).second;
    const qel_layout::LayoutResult& box = tree.layout_tree().node(*view.layout).layout;
    const float content = std::isnan(box.content_size.height) ? 0.0f : box.content_size.height;
    float t = f + s - a.anchor_offset;
    if (const float upper = content - box.size.height; !std::isnan(upper)) t = std::min(t, upper);
    t = std::max(t, 0.0f);
    if (std::fabs(t - f) < kAnchorTolerance) continue;
    view.scroll_view->reported_y = t;
    view.scroll_view->position_valid = true;
    parent_viewport::adjust_scroll(core, a.scroll_view, 0, parent_viewport::kAdjustOnly, t - f);
  }
  anchors.clear();
  if (core.scroll_anchors.empty()) core.scroll_anchors = std::move(anchors);
}

}  // namespace qel_core::frame::lists
