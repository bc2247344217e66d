#include "qel_core/frame/overlay_placement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/frame/root_layout.h"
#include "qel_core/geometry/anchor_placement.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/text_block.h"

namespace qel_core::frame {

namespace {

using tree::ElementNode;
namespace ee = records;

// An overlay's layout node is a root of its own: laid out against the
// content's needs when its cache lost the final layout, its size becomes
// the overlay's rectangle and its children are placed inside it.
void lay_out_overlay(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  if (!n.layout) return;
  layout::LayoutTree& layout = tree.layout_tree();
  if (layout.node(*n.layout).parent != layout::kNoNode || !frame::lacks_final_layout(layout, *n.layout)) return;
  TextMeasure measure(core.text_system.get(), text_rounding(core));
  layout.layout_root(&measure, *n.layout, qel_layout::AvailableSpace::max_content(),
                     qel_layout::AvailableSpace::max_content());
  const qel_layout::LayoutResult& r = layout.node(*n.layout).layout;
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  n.window_rect[2] = snap_to_device(r.size.width, scale);
  n.window_rect[3] = snap_to_device(r.size.height, scale);
  // A size change keeps the origin, so only the frame's size is new.
  if (!std::isnan(n.window_rect[0]) && !std::isnan(n.window_rect[1])) {
    const ElementNode& parent = tree.element(n.parent);
    set_node_frame(core, key,
                   {n.window_rect[0] - parent.window_rect[0], n.window_rect[1] - parent.window_rect[1],
                    n.window_rect[2], n.window_rect[3]});
    refresh_children_geometry(core, key);
  }
}

}  // namespace

void set_anchor_state(state::CoreState& core, std::uint32_t key, std::optional<tree::PlacedAnchor> anchor) {
  auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end() || found->second.anchor_state == anchor) return;
  found->second.anchor_state = anchor;
  core.layout_needed = true;
}

std::array<float, 2> place_overlay(state::CoreState& core, std::uint32_t key, const tree::PlacedAnchor& anchor,
                                   const std::array<float, 4>& rect) {
  const std::array<float, 2> origin = overlay::place(core, key, anchor, rect);
  set_anchor_state(core, key, anchor);
  return origin;
}

void place_overlays(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  if (tree.overlays().stack.empty()) return;
  // The stack is not changed here, but placement reaches code that could.
  std::vector<std::uint32_t> stack = std::move(tree.overlays().stack);
  tree.overlays().stack.clear();
  for (const std::uint32_t key : stack) {
    const ElementNode& n = tree.element(key);  // a dead key stops the thread
    const auto record = tree.overlays().records.find(key);
    std::optional<tree::PlacedAnchor> anchor;
    if (record != tree.overlays().records.end() && record->second.active) anchor = state::anchor_rect(core, key);
    if (!anchor) {
      if (!core.settings.terminal) set_anchor_state(core, key, std::nullopt);
      continue;
    }
    if (!n.mounted || n.parent == layout::kNoNode) continue;
    lay_out_overlay(core, key);
    const ElementNode& placed = tree.element(key);
    const ElementNode& parent = tree.element(placed.parent);
    if (std::isnan(placed.window_rect[2]) || std::isnan(parent.window_rect[0])) continue;
    const std::array<float, 4> rect = placed.window_rect;
    const std::array<float, 2> origin = place_overlay(core, key, *anchor, rect);
    // NaN never equals: an overlay not placed yet always moves; one mounted
    // again has been sent no frame since.
    if (origin[0] == rect[0] && origin[1] == rect[1] && !std::isnan(placed.frame[0])) continue;
    ElementNode& moved = tree.element_mut(key);
    moved.window_rect[0] = origin[0];
    moved.window_rect[1] = origin[1];
    set_node_frame(core, key,
                   {origin[0] - parent.window_rect[0], origin[1] - parent.window_rect[1], rect[2], rect[3]});
    refresh_children_geometry(core, key);
  }
  if (tree.overlays().stack.empty()) tree.overlays().stack = std::move(stack);
}

}  // namespace qel_core::frame
