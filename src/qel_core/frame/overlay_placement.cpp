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

// The placement every anchored overlay takes: the props carry no side,
// alignment or gap of their own yet.
constexpr geometry::PlacementOptions kAnchorPlacement{
    .gap = 0, .align = geometry::Alignment::Start, .side = geometry::PlacementSide::Bottom};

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
  // The room around the anchor: the window's, narrowed by the area the
  // platform reported for the overlay's own window.
  float left = 0, top = 0, right = window_w, bottom = window_h;
  if (const std::optional<std::array<float, 4>>& limits = core.tree().overlays().records.at(key).area_limits) {
    left = std::max(left, anchor.rect[0] - (*limits)[0]);
    top = std::max(top, anchor_top - (*limits)[1]);
    right = std::min(right, anchor.rect[0] + (*limits)[2]);
    bottom = std::min(bottom, anchor_bottom + (*limits)[3]);
  }
  // Below the anchor with the left edges aligned, flipped above when that
  // side has the room (or more of it), kept inside the area.
  const geometry::PlacementRect area{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
  const geometry::OverlayPlacement placed = geometry::compute_placement(
      {anchor.rect[0], anchor_top, anchor.rect[2], anchor.rect[3]}, w, h, area, kAnchorPlacement, false);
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
