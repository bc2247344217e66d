// Bringing a focused view into sight: each scroll view around it, innermost
// first, scrolls along its own axis by as little as leaves a margin around
// the view. The view's place is taken once, in window space; the movement
// an inner scroll view makes is carried outwards as a correction, so an
// outer one sees the view where the inner animation will leave it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::keyboard {

namespace {

constexpr float kMinW = 1e-6f;
constexpr float kMaxMargin = 16;
constexpr float kMarginShare = 0.25f;
constexpr float kLeastChange = 0.5f;
constexpr double kScrollMs = 300;

// The move (in content direction) that brings [start, end) inside a
// viewport of `viewport` with the margin; 0 when it is there, or when the
// view is larger than the viewport and overlaps it.
float needed_change(float start, float end, float viewport) {
  if (start < viewport && end > 0 && viewport < end - start) return 0;
  const float margin = std::min(kMarginShare * viewport, kMaxMargin);
  if (start < margin) return start - margin;
  if (end > viewport - margin) return std::min(start - margin, end - (viewport - margin));
  return 0;
}

// The offset the scroll view is heading for on an axis: an animated
// scroll's target, else where it is.
float heading_offset(const view::ScrollState& state, int axis) {
  if (const auto* animation = std::get_if<view::ScrollAnimationPhase>(&state.phase_data)) return animation->to[axis];
  return state.offset[axis];
}

}  // namespace

void scroll_into_view(surface::Surface& surface, view::View& view) {
  const std::optional<transform::Mat4> placed = view::transform_of(view);
  if (!placed) return;
  const std::optional<os::draw::RectF> box =
      transform::map_rect_bounds(*placed, {0, 0, view.frame.width, view.frame.height});
  if (!box) return;
  const float view_start[2] = {box->left, box->top};
  const float view_extent[2] = {box->width(), box->height()};
  float correction[2] = {0, 0};
  for (view::View* s = view.parent(); s != nullptr; s = s->parent()) {
    if (s->kind != view::ViewKind::Scroll || !s->scroll) continue;
    view::ScrollState& state = *s->scroll;
    if (state.phase() == view::phase::kDragging || state.phase() == view::phase::kDraggingIndicator) continue;
    const std::optional<transform::Mat4> at = view::transform_of(*s);
    if (!at || at->m[15] <= kMinW) continue;
    const int axis = state.horizontal ? 0 : 1;
    const float origin = at->m[12 + axis] / at->m[15];
    const float viewport = axis == 0 ? s->frame.width : s->frame.height;
    const float current = state.offset[axis];
    const float offset = heading_offset(state, axis);
    const float start = view_start[axis] - origin - correction[axis] - (offset - current);
    const float change = needed_change(start, start + view_extent[axis], viewport);
    const float low = axis == 1 && state.refreshing ? -state.refresh_offset() : 0.0f;
    const scroll::Range range = scroll::scroll_range(*s);
    const float high = std::max({axis == 0 ? range.max_x : range.max_y, 0.0f, low});
    const float target = std::clamp(offset + change, low, high);
    float delta = target - offset;
    if (std::abs(delta) < kLeastChange) {
      delta = 0;
    } else {
      scroll::settle_scroll(surface, *s);
      const float x = axis == 0 ? target : state.offset[0];
      const float y = axis == 1 ? target : state.offset[1];
      scroll::animate_to(surface, *s, x, y, kScrollMs, false, true);
    }
    correction[axis] += delta;
  }
}

}  // namespace qel_platform_windows::keyboard
