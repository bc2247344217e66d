#include "qel_core/overlay/placement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "qel_core/geometry/anchor_placement.h"
#include "qel_core/geometry/snap.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_util/panic.h"

namespace qel_core::overlay {

namespace {

namespace ee = records;

constexpr std::uint8_t kPositionKind = static_cast<std::uint8_t>(records::EventKind::Position);
constexpr std::string_view kOverlayInvariant = "overlay";

// The overlay's placement options: its preferred side, its alignment and
// its gap to the anchor (a byte out of range counts as the default, bottom
// and start; a gap that is not a number as none; no gap on terminal cells).
geometry::PlacementOptions placement_options(const state::CoreState& core, const tree::OverlayRecord& r) {
  geometry::PlacementOptions options;
  if (r.option6 <= static_cast<std::uint8_t>(geometry::PlacementSide::Right))
    options.side = static_cast<geometry::PlacementSide>(r.option6);
  if (r.option7 <= static_cast<std::uint8_t>(geometry::Alignment::End))
    options.align = static_cast<geometry::Alignment>(r.option7);
  options.gap = std::isnan(r.option8) || core.settings.terminal ? 0.0f : r.option8;
  return options;
}

// The bounds narrowed by the room the platform reported for the overlay's
// own window around its anchor.
Rect narrowed(const Rect& b, const tree::OverlayRecord& r, const tree::PlacedAnchor& anchor) {
  if (!r.area_limits) return b;
  const std::array<float, 4>& limits = *r.area_limits;
  const float left = std::max(b.x, anchor.rect[0] - limits[0]);
  const float top = std::max(b.y, anchor.rect[1] - limits[1]);
  const float right = std::min(b.x + b.width, anchor.rect[0] + limits[2]);
  const float bottom = std::min(b.y + b.height, anchor.rect[1] + anchor.rect[3] + limits[3]);
  return Rect{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

}  // namespace

float snap_coordinate(float value, float scale) {
  return geometry::snap_to_device(value, scale > 0 ? scale : 1.0f);
}

std::array<float, 2> place(state::CoreState& core, std::uint32_t key, const tree::PlacedAnchor& anchor,
                           const std::array<float, 4>& rect) {
  tree::ElementTree& tree = core.tree();
  const auto found = tree.overlays().records.find(key);
  if (found == tree.overlays().records.end()) qel_util::invariant_stop(kOverlayInvariant);
  const records::NodeId window = found->second.bounds_id.value_or(kMainWindow);
  const std::optional<Rect> bounds = available_bounds(core, key, window);
  if (!bounds) return {rect[0], rect[1]};
  const tree::OverlayRecord& options = found->second;
  const Rect b = narrowed(*bounds, options, anchor);
  const float w = rect[2];
  const float h = rect[3];
  const bool mirror = tree.element(key).class_state.resolved_direction == tree::classes::kRightToLeft;
  const geometry::OverlayPlacement placed =
      geometry::compute_placement({anchor.rect[0], anchor.rect[1], anchor.rect[2], anchor.rect[3]}, w, h,
                                  {b.x, b.y, b.width, b.height}, placement_options(core, options), mirror);
  const float scale = core.device_scale;
  const float x = snap_coordinate(placed.x, scale);
  const float y = snap_coordinate(placed.y, scale);
  const std::uint8_t side = static_cast<std::uint8_t>(placed.side);
  const std::array<float, 4> placed_bounds{x, y, w, h};
  const std::array<float, 2> available{std::max(placed.max_width, 0.0f), std::max(placed.max_height, 0.0f)};

  tree::OverlayRecord& r = found->second;
  // kNoSide never equals a side: the first placement always reports.
  if (r.side != side || r.bounds != placed_bounds || r.available != available) {
    r.side = side;
    r.bounds = placed_bounds;
    r.available = available;
    const tree::ElementNode& n = tree.element(key);
    if (n.listeners.has(kPositionKind)) {
      ee::FieldList fields;
      fields.fields.push_back({std::string(kPlacementField), std::string(kSideNames[side])});
      fields.fields.push_back({std::string(kBoundsField), ee::RectF{x, y, w, h}});
      fields.fields.push_back({std::string(kAvailableField), ee::SizeF{available[0], available[1]}});
      core.script_events.push_back({ee::ElementEvent{std::move(fields), n.id, records::EventKind::Position}});
    }
  }
  return {x, y};
}

}  // namespace qel_core::overlay
