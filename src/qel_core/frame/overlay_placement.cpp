#include "qel_core/frame/overlay_placement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/frame/root_layout.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/text_block.h"

namespace qel_core::frame {

namespace {

using core::ElementNode;
namespace ee = element_event;

constexpr std::uint8_t kPositionKind = static_cast<std::uint8_t>(event_kind::EventKind::Position);

float word_number(std::uint32_t word) { return std::bit_cast<float>(word); }

// An overlay's layout node is a root of its own: laid out against the
// content's needs when its cache lost the final layout, its size becomes
// the overlay's rectangle and its children are placed inside it.
void lay_out_overlay(core::CoreState& core, std::uint32_t key) {
  core::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  if (!n.layout) return;
  core::LayoutTree& layout = tree.layout_tree();
  if (layout.node(*n.layout).parent != core::kNoNode || !core::lacks_final_layout(layout, *n.layout)) return;
  TextMeasure measure(core.text_system.get());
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

std::optional<overlay::PlacedAnchor> anchor_rect(const core::CoreState& core, std::uint32_t key) {
  const core::ElementTree& tree = core.tree();
  const overlay::OverlayState& state = tree.overlays();
  const auto found = state.records.find(key);
  if (found == state.records.end()) return std::nullopt;
  const overlay::OverlayRecord& r = found->second;
  if (r.external_anchor) {
    for (const overlay::ExternalAnchorEntry& e : state.external_anchors) {
      if (e.id != *r.external_anchor) continue;
      const std::array<float, 4>& a = e.anchor.rect;
      return overlay::PlacedAnchor{e.anchor.point ? std::array<float, 4>{a[0], a[1], 0, 0} : a, false};
    }
    return std::nullopt;
  }
  if (r.anchor_kind == 2) {
    float x = word_number(r.placement[0]);
    float y = word_number(r.placement[1]);
    if (core.settings.terminal && core.settings.terminal->cell_width > 0 && core.settings.terminal->cell_height > 0) {
      x = std::floor(x / core.settings.terminal->cell_width) * core.settings.terminal->cell_width;
      y = std::floor(y / core.settings.terminal->cell_height) * core.settings.terminal->cell_height;
    }
    return overlay::PlacedAnchor{{x, y, 0, 0}, false};
  }
  if (r.anchor_kind == 3) {
    return overlay::PlacedAnchor{
        {word_number(r.placement[0]), word_number(r.placement[1]), word_number(r.placement[2]),
         word_number(r.placement[3])},
        false};
  }
  const std::optional<std::uint32_t> anchor = overlay::anchor_key(state, tree, key);
  if (!anchor || !tree.contains(*anchor)) return std::nullopt;
  const ElementNode& a = tree.element(*anchor);
  if (!a.mounted || std::isnan(a.window_rect[2])) return std::nullopt;
  return overlay::PlacedAnchor{a.window_rect, true};
}

void set_anchor_state(core::CoreState& core, std::uint32_t key, std::optional<overlay::PlacedAnchor> anchor) {
  auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end() || found->second.anchor_state == anchor) return;
  found->second.anchor_state = anchor;
  core.layout_needed = true;
}

std::array<float, 2> place_overlay(core::CoreState& core, std::uint32_t key, const overlay::PlacedAnchor& anchor,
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
  const float below = std::max(0.0f, bottom - anchor_bottom);
  const float above = std::max(0.0f, anchor_top - top);
  const std::uint8_t side = (h > below && above > below) ? overlay::kSideTop : overlay::kSideBottom;
  const float x = std::clamp(anchor.rect[0], left, std::max(left, right - w));
  float y = side == overlay::kSideBottom ? anchor_bottom : anchor_top - h;
  y = std::clamp(y, top, std::max(top, bottom - h));
  const std::array<float, 4> bounds{x, y, w, h};
  const std::array<float, 2> available{window_w, side == overlay::kSideBottom ? below : above};

  core::ElementTree& tree = core.tree();
  overlay::OverlayRecord& r = tree.overlays().records.at(key);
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
      core.script_events.push_back({ee::ElementEvent{std::move(fields), n.id, event_kind::EventKind::Position}});
    }
  }
  set_anchor_state(core, key, anchor);
  return {x, y};
}

void place_overlays(core::CoreState& core) {
  core::ElementTree& tree = core.tree();
  if (tree.overlays().stack.empty()) return;
  // The stack is not changed here, but placement reaches code that could.
  std::vector<std::uint32_t> stack = std::move(tree.overlays().stack);
  tree.overlays().stack.clear();
  for (const std::uint32_t key : stack) {
    const ElementNode& n = tree.element(key);  // a dead key stops the thread
    const auto record = tree.overlays().records.find(key);
    std::optional<overlay::PlacedAnchor> anchor;
    if (record != tree.overlays().records.end() && record->second.active) anchor = anchor_rect(core, key);
    if (!anchor) {
      if (!core.settings.terminal) set_anchor_state(core, key, std::nullopt);
      continue;
    }
    if (!n.mounted || n.parent == core::kNoNode) continue;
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
