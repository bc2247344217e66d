#include "qel_platform_windows/view/animated_values.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "qel_platform_windows/canvas/slot_updates.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::view {
namespace {

const AnimatedValues kNone;

const AnimatedValues& values_of(const View& v) { return v.side->animated ? *v.side->animated : kNone; }

// The drawn matrix: a view that its own animations turn or scale is
// repainted when its steps change.
bool translation_or_none(const View& v) {
  const std::optional<transform::Mat4> m = drawn_matrix(v);
  return !m || transform::is_translation(*m);
}

std::vector<canvas::SlotUpdate> slot_updates_of(std::span<const CanvasValue> values) {
  std::vector<canvas::SlotUpdate> updates;
  updates.reserve(values.size());
  for (const CanvasValue& c : values) updates.push_back({c.index, c.value});
  return updates;
}

// Writes the values into the canvas's slots and repaints what they draw,
// clipped to the view (a NaN size leaves that far edge open).
void apply_canvas_values(View& v, std::span<const CanvasValue> values) {
  const std::vector<canvas::SlotUpdate> updates = slot_updates_of(values);
  const canvas::CanvasDamage damage = canvas::apply_slot_updates(*v.canvas, updates);
  if (damage.kind == canvas::kDamageNothing) return;
  if (damage.kind == canvas::kDamageWhole) {
    mark_dirty(v);
    return;
  }
  const float x0 = std::max(damage.x, 0.0f), y0 = std::max(damage.y, 0.0f);
  float x1 = damage.x + damage.width, y1 = damage.y + damage.height;
  if (!std::isnan(v.frame.width)) x1 = std::min(x1, v.frame.width);
  if (!std::isnan(v.frame.height)) y1 = std::min(y1, v.frame.height);
  if (x1 - x0 > 0 && y1 - y0 > 0) mark_dirty(v, RectF{x0, y0, x1 - x0, y1 - y0});
}

// Stores the set; repaints or recomposites for the view's own values (the
// canvas values repaint through the canvas).
void apply_own_values(std::vector<NodeId>& moved, View& v, const AnimatedValues& values) {
  const AnimatedValues& old = values_of(v);
  if (old == values) return;
  const bool paint_changed = old.opacity != values.opacity || old.background != values.background ||
                             old.border != values.border || old.text != values.text;
  const bool transform_changed = old.transform != values.transform;
  // `old` is the view's own set, which the store below replaces or frees:
  // everything read from it is read here.
  const bool text_changed = old.text != values.text;
  const bool before = translation_or_none(v);
  if (values.empty()) {
    set_side(v, &ViewSideRecord::animated, nullptr);
  } else if (v.side->animated) {
    *v.side.edit().animated = values;
  } else {
    set_side(v, &ViewSideRecord::animated, std::make_unique<AnimatedValues>(values));
  }
  v.animated_mark = 1;
  // A text field draws through its service, which takes the colour in its
  // character format.
  if (v.text_field && text_changed) text_input::set_driven_text_color(v, values.text);
  if (!paint_changed && !transform_changed) return;
  if (!paint_changed && before && translation_or_none(v)) {
    v.motion_countdown = 2;
    // A view is applied once a step: the step removes the rare repeat.
    moved.push_back(v.node_id);
    mark_moved(v);
    return;
  }
  v.motion_countdown = 0;
  if (v.in_motion_cache) {
    if (auto* cache = thread_motion_cache()) cache->forget_view(v);
  }
  mark_dirty(v);
}

}  // namespace

bool AnimatedValues::empty() const { return *this == kNone; }


void apply_animated_values(std::vector<NodeId>& moved, View& v, const AnimatedValues& values) {
  apply_own_values(moved, v, values);
  // The kind is read first: most views are no canvas, and their canvas
  // pointer lies on a line of the record the step touches nowhere else.
  if (v.kind == ViewKind::Canvas && v.canvas) apply_canvas_values(v, values.canvas);
}

void write_animated_slots(View& v) {
  if (!v.canvas || !v.side->animated || v.side->animated->canvas.empty()) return;
  canvas::write_slot_values(*v.canvas, slot_updates_of(v.side->animated->canvas));
}

}  // namespace qel_platform_windows::view
