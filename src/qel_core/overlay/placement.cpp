#include "qel_core/overlay/placement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "qel_core/geometry/anchor_placement.h"
#include "qel_core/geometry/snap.h"
#include "qel_core/overlay/anchor_state.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_util/panic.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

namespace {

namespace ee = records;

constexpr std::uint8_t kPositionKind = static_cast<std::uint8_t>(records::EventKind::Position);
constexpr std::string_view kOverlayInvariant = "overlay";
// Extents within this of each other count as the same.
constexpr float kSlack = 0.5f;

std::uint8_t preferred_side(const tree::OverlayRecord& r) {
  return r.option6 <= tree::kSideRight ? r.option6 : tree::kSideBottom;
}

bool across_vertical(std::uint8_t side) { return side == tree::kSideTop || side == tree::kSideBottom; }

// The overlay's placement options: its preferred side, its alignment and
// its gap to the anchor (a byte out of range counts as the default, bottom
// and start; a gap that is not a number as none; no gap on terminal cells).
geometry::PlacementOptions placement_options(const state::CoreState& core, const tree::OverlayRecord& r) {
  geometry::PlacementOptions options;
  options.side = static_cast<geometry::PlacementSide>(preferred_side(r));
  if (r.option7 <= static_cast<std::uint8_t>(geometry::Alignment::End))
    options.align = static_cast<geometry::Alignment>(r.option7);
  options.gap = std::isnan(r.option8) || core.settings.terminal ? 0.0f : r.option8;
  return options;
}

// The bounds narrowed by the room the platform reported for the overlay's
// own window around its anchor.
Rect narrowed(const Rect& b, const tree::OverlayRecord& r, const std::array<float, 4>& anchor) {
  if (!r.area_limits) return b;
  const std::array<float, 4>& limits = *r.area_limits;
  const float left = std::max(b.x, anchor[0] - limits[0]);
  const float top = std::max(b.y, anchor[1] - limits[1]);
  const float right = std::min(b.x + b.width, anchor[0] + limits[2]);
  const float bottom = std::min(b.y + b.height, anchor[1] + anchor[3] + limits[3]);
  return Rect{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

// max(min(v, end − size), start), a NaN operand ignored.
float held_inside(float v, float start, float extent, float size) {
  return std::fmax(std::fmin(v, start + extent - size), start);
}

// A between-anchor outside terminal cells widens the anchor across the
// placement direction by the overlay's own border and padding, so its
// content lines up with the two elements rather than its edge.
std::array<float, 2> between_insets(const state::CoreState& core, std::uint32_t key, const tree::OverlayRecord& r,
                                    bool vertical) {
  const tree::ElementNode& n = core.tree().element(key);
  if (r.anchor_kind != 5 || core.settings.terminal || !n.layout) return {0, 0};
  const qel_layout::LayoutResult& box = core.tree().layout_tree().node(*n.layout).result();
  if (vertical) return {box.border.left + box.padding.left, box.border.right + box.padding.right};
  return {box.border.top + box.padding.top, box.border.bottom + box.padding.bottom};
}

struct Outcome {
  float x = 0, y = 0;
  std::array<float, 2> available{};
  std::uint8_t side = tree::kSideBottom;
};

// The aligned item (option 12) lined up with the anchor's middle: the
// overlay moves so the item's vertical centre meets the anchor's, held
// inside the bounds. None when there is no such item on screen.
std::optional<Outcome> aligned_item_outcome(const state::CoreState& core, tree::OverlayRecord& r,
                                            const std::array<float, 4>& a, const Rect& b,
                                            const std::array<float, 2>& outer, const std::array<float, 2>& c,
                                            const std::array<float, 4>& rect) {
  if (!r.option12) return std::nullopt;
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> item = tree.find(*r.option12);
  if (!item || !tree.contains(*item)) return std::nullopt;
  const tree::ElementNode& it = tree.element(*item);
  if (it.id != *r.option12 || !it.mounted || std::isnan(it.window_rect[0]) || std::isnan(it.window_rect[3]))
    return std::nullopt;
  if (!r.aligned_item_cache || r.aligned_item_cache->item != it.window_rect || r.aligned_item_cache->outer != outer) {
    r.aligned_item_cache = tree::AlignedItemCache{{it.window_rect[0] - rect[0], it.window_rect[1] - rect[1]},
                                                  {it.window_rect[2], it.window_rect[3]},
                                                  outer,
                                                  it.window_rect};
  }
  const tree::AlignedItemCache& cache = *r.aligned_item_cache;
  const float x = a[0];
  const float y = a[1] + (a[3] - cache.size[1]) * 0.5f - cache.offset[1] - c[1];
  return Outcome{held_inside(x, b.x, b.width, outer[0]), held_inside(y, b.y, b.height, outer[1]), {b.width, b.height},
                 preferred_side(r)};
}

// Fit mode: an overlay the script sized to the room it was told of is
// placed with the size its content needs, cut to the room on its side.
// Answers the main-axis extent to place with, or none when fit mode does
// not apply.
std::optional<float> fitted_extent(state::CoreState& core, std::uint32_t key, tree::OverlayRecord& r, const Rect& b,
                                   const std::array<float, 2>& c, const std::array<float, 4>& rect, bool vertical,
                                   layout::MeasureServices* measure) {
  const tree::ElementNode& n = core.tree().element(key);
  if (!r.fit || !n.layout) return std::nullopt;
  layout::LayoutTree& layout = core.tree().layout_tree();
  const std::size_t axis = vertical ? 1 : 0;
  const float room = std::max((vertical ? b.height : b.width) - 2 * c[axis], 0.0f);
  const auto& size = layout.node(*n.layout).style->layout.size;
  const qel_layout::Length& style = vertical ? size.height : size.width;
  if (style.kind != qel_layout::LengthKind::pixels) return std::nullopt;
  const float v = style.value;
  const bool told = std::fabs(v - r.fit_extents[axis]) <= kSlack || (r.fit_available && std::fabs(v - *r.fit_available) <= kSlack);
  if (!told) return std::nullopt;
  r.fit_available = v;
  const float current = rect[2 + axis];
  if (current < v - kSlack) return current;
  if (!r.fit_measured) {
    std::optional<float> measured;
    if (measure) {
      layout::LayoutContext context(layout, measure);
      measured = layout.measure_axis(
          context, *n.layout, vertical ? layout::LayoutTree::Axis::vertical : layout::LayoutTree::Axis::horizontal,
          room);
    }
    r.fit_measured = std::max(measured.value_or(current), current);
  }
  return *r.fit_measured;
}

void report_if_changed(state::CoreState& core, std::uint32_t key, tree::OverlayRecord& r, const Outcome& o,
                       const std::array<float, 4>& rect) {
  const std::array<float, 4> placed_bounds{o.x, o.y, rect[2], rect[3]};
  // kNoSide never equals a side: the first placement always reports.
  if (r.side == o.side && r.bounds == placed_bounds && r.available == o.available) return;
  r.side = o.side;
  r.bounds = placed_bounds;
  r.available = o.available;
  const tree::ElementNode& n = core.tree().element(key);
  if (!n.listeners().has(kPositionKind)) return;
  // The script hears how much room it has: from now on it may size the
  // overlay to it, and the placement fits the overlay's content instead.
  r.fit = true;
  r.fit_extents = o.available;
  ee::FieldList fields;
  fields.fields.push_back({std::string(kPlacementField), std::string(kSideNames[o.side])});
  fields.fields.push_back({std::string(kBoundsField), ee::RectF{o.x, o.y, rect[2], rect[3]}});
  fields.fields.push_back({std::string(kAvailableField), ee::SizeF{o.available[0], o.available[1]}});
  core.script_events.push_back({ee::ElementEvent{std::move(fields), n.id, records::EventKind::Position}});
}

tree::OverlayRecord& record_of(state::CoreState& core, std::uint32_t key) {
  auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end()) qel_util::invariant_stop(kOverlayInvariant);
  return found->second;
}

// On terminal cells an overlay with nothing to stand by is kept inside its
// window, one axis at a time, with its clearance round its first box.
std::array<float, 2> kept_inside_window(const state::CoreState& core, std::uint32_t key, records::NodeId window,
                                        const std::array<float, 4>& rect) {
  std::array<float, 2> origin{rect[0], rect[1]};
  const std::optional<TerminalClearance> t = terminal_clearance(core, key);
  if (!t || (t->clearance[0] <= 0 && t->clearance[1] <= 0)) return origin;
  const std::optional<WindowFrame> frame = window_frame(core, window);
  if (!frame) return origin;
  const auto fits = [&](std::size_t axis) { return t->size[axis] + 2 * t->clearance[axis] <= frame->size[axis]; };
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const float start = origin[axis] + t->offset[axis];
    const float end = start + t->size[axis];
    const float limit = frame->size[axis];
    if (!fits(axis)) continue;
    const bool touches = std::fabs(start) <= kSlack || std::fabs(end - limit) <= kSlack;
    if (!fits(1 - axis) && touches) continue;
    if (start - t->clearance[axis] < 0) {
      origin[axis] -= start - t->clearance[axis];
    } else if (end + t->clearance[axis] > limit) {
      origin[axis] -= end + t->clearance[axis] - limit;
    }
  }
  return origin;
}

}  // namespace

float snap_coordinate(float value, float scale) {
  return geometry::snap_to_device(value, scale > 0 ? scale : 1.0f);
}

std::array<float, 2> place(state::CoreState& core, std::uint32_t key, const std::optional<tree::PlacedAnchor>& anchor,
                           const std::array<float, 4>& rect, layout::MeasureServices* measure) {
  tree::OverlayRecord& r = record_of(core, key);
  const records::NodeId window = r.bounds_id.value_or(kMainWindow);
  if (!anchor) {
    const bool terminal = core.settings.terminal.has_value();
    const std::array<float, 2> origin = terminal ? kept_inside_window(core, key, window, rect)
                                                 : std::array<float, 2>{rect[0], rect[1]};
    tree::AnchorState none;
    if (terminal) none = {tree::kAnchoredToRect, 0, {origin[0], origin[1], rect[2], rect[3]}, tree::kNoSide};
    (void)store_anchor_state(core, r, none);
    return origin;
  }
  const std::array<float, 4>& a = anchor->rect;
  const std::optional<Rect> bounds = available_bounds(core, r, window);
  if (!bounds) return {rect[0], rect[1]};
  const Rect b = narrowed(*bounds, r, a);
  const std::optional<TerminalClearance> clearance = terminal_clearance(core, key);
  const std::array<float, 2> c = clearance ? clearance->clearance : std::array<float, 2>{0, 0};
  std::array<float, 2> outer{rect[2] + 2 * c[0], rect[3] + 2 * c[1]};

  Outcome o;
  if (std::optional<Outcome> aligned = aligned_item_outcome(core, r, a, b, outer, c, rect)) {
    o = *aligned;
  } else {
    const bool vertical = across_vertical(preferred_side(r));
    const std::array<float, 2> i = between_insets(core, key, r, vertical);
    const geometry::PlacementRect against =
        vertical ? geometry::PlacementRect{a[0] - i[0], a[1], a[2] + i[0] + i[1], a[3]}
                 : geometry::PlacementRect{a[0], a[1] - c[1] - i[0], a[2], a[3] + 2 * c[1] + i[0] + i[1]};
    const bool mirror = core.tree().element(key).class_state.resolved_direction == tree::classes::kRightToLeft;
    const geometry::PlacementRect area{b.x, b.y, b.width, b.height};
    const geometry::PlacementOptions options = placement_options(core, r);
    geometry::OverlayPlacement placed;
    if (const std::optional<float> extent = fitted_extent(core, key, r, b, c, rect, vertical, measure)) {
      outer[vertical ? 1 : 0] = *extent + 2 * c[vertical ? 1 : 0];
      placed = geometry::compute_placement_fitted(against, outer[0], outer[1], area, options, mirror);
    } else {
      placed = geometry::compute_placement(against, outer[0], outer[1], area, options, mirror);
    }
    o = Outcome{placed.x, placed.y, {placed.max_width, placed.max_height}, static_cast<std::uint8_t>(placed.side)};
  }
  const float scale = core.device_scale;
  o.x = snap_coordinate(o.x + c[0], scale);
  o.y = snap_coordinate(o.y + c[1], scale);
  o.available = {std::max(o.available[0] - 2 * c[0], 0.0f), std::max(o.available[1] - 2 * c[1], 0.0f)};
  if (const tree::BoundsEntry* e = bounds_entry(core, window); e && e->kind == tree::kBoundsSizeOnly) {
    if (const std::optional<std::array<float, 2>> size = layer_available_size(core, r, window, a)) o.available = *size;
    const tree::ReportedPlacement& reported = r.reported_placement;
    if (reported.side != tree::kNoSide && reported.anchor == a && reported.size[0] == rect[2] &&
        reported.size[1] == rect[3]) {
      o.x = reported.position[0];
      o.y = reported.position[1];
      o.side = reported.side;
    }
  }
  report_if_changed(core, key, r, o, rect);
  const tree::AnchorState state{anchor->element ? tree::kAnchoredToNode : tree::kAnchoredToRect,
                                anchor->element ? anchor->id : 0, a, o.side};
  (void)store_anchor_state(core, r, state);
  return {o.x, o.y};
}

}  // namespace qel_core::overlay
