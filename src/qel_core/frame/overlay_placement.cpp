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

// The overlay's placement options: its preferred side, its alignment and
// its gap to the anchor (a byte out of range counts as the default, bottom
// and start; a gap that is not a number as none).
geometry::PlacementOptions placement_options(const tree::OverlayRecord& r) {
  geometry::PlacementOptions options;
  if (r.option6 <= static_cast<std::uint8_t>(geometry::PlacementSide::Right))
    options.side = static_cast<geometry::PlacementSide>(r.option6);
  if (r.option7 <= static_cast<std::uint8_t>(geometry::Alignment::End))
    options.align = static_cast<geometry::Alignment>(r.option7);
  options.gap = std::isnan(r.option8) ? 0.0f : r.option8;
  return options;
}

// The margin kept from the window's edges: the overlay's own once it gave
// one, else the application's snap margin; never negative.
float window_margin(state::CoreState& core, const tree::OverlayRecord& r) {
  const float margin = r.option9_seen ? r.option9 : core.dispatcher.snap_margin();
  return margin > 0 ? margin : 0.0f;
}

constexpr std::uint8_t kPositionKind = static_cast<std::uint8_t>(records::EventKind::Position);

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
  const float window_w = core.window_size[0];
  const float window_h = core.window_size[1];
  const float w = rect[2];
  const float h = rect[3];
  const float anchor_top = anchor.rect[1];
  const float anchor_bottom = anchor.rect[1] + anchor.rect[3];
  const tree::OverlayRecord& options = core.tree().overlays().records.at(key);
  // The room around the anchor: the window's less the margin, narrowed by
  // the area the platform reported for the overlay's own window.
  const float margin = window_margin(core, options);
  float left = margin, top = margin, right = window_w - margin, bottom = window_h - margin;
  if (const std::optional<std::array<float, 4>>& limits = options.area_limits) {
    left = std::max(left, anchor.rect[0] - (*limits)[0]);
    top = std::max(top, anchor_top - (*limits)[1]);
    right = std::min(right, anchor.rect[0] + (*limits)[2]);
    bottom = std::min(bottom, anchor_bottom + (*limits)[3]);
  }
  // On the preferred side, flipped to the opposite one when that has the
  // room (or more of it), aligned along the side (start and end swapped on
  // top and bottom for a right-to-left overlay), kept inside the area.
  const geometry::PlacementRect area{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
  const bool mirror = core.tree().element(key).class_state.resolved_direction == tree::classes::kRightToLeft;
  const geometry::OverlayPlacement placed =
      geometry::compute_placement({anchor.rect[0], anchor_top, anchor.rect[2], anchor.rect[3]}, w, h, area,
                                  placement_options(options), mirror);
  const std::uint8_t side = static_cast<std::uint8_t>(placed.side);
  const float x = placed.x;
  const float y = placed.y;
  const std::array<float, 4> bounds{x, y, w, h};
  const std::array<float, 2> available{window_w, placed.max_height};

  tree::ElementTree& tree = core.tree();
  tree::OverlayRecord& r = tree.overlays().records.at(key);
  if (r.side != side || r.bounds != bounds || r.available != available) {
    r.side = side;
    r.bounds = bounds;
    r.available = available;
    const ElementNode& n = tree.element(key);
    if (n.listeners.has(kPositionKind)) {
      ee::FieldList fields;
      fields.fields.push_back({std::string(kPlacementField), std::string(kSideNames[side])});
      fields.fields.push_back({std::string(kBoundsField), ee::RectF{x, y, w, h}});
      fields.fields.push_back({std::string(kAvailableField), ee::SizeF{available[0], available[1]}});
      core.script_events.push_back({ee::ElementEvent{std::move(fields), n.id, records::EventKind::Position}});
    }
  }
  set_anchor_state(core, key, anchor);
  return {x, y};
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
