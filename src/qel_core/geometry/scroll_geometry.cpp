/*
 * Computes scroll bar, wheel, anchoring and animation results from a geometry snapshot, without
 * changing it. The small helpers supply the zoom test, centring, offset limits and visible edges,
 * so the public functions agree on them. Drawing and grabbing share one thumb calculation, and
 * anchoring uses the same mapping as the content-to-view conversion, solved for the offset.
 */
#include "qel_core/geometry/scroll_geometry.h"

#include <algorithm>
#include <cmath>

#include "qel_core/animation/easing.h"

namespace qel_core::scroll {

namespace {

// Half a pixel of tolerance, so rounding leftovers at an end do not count as room to scroll.
constexpr float kWheelSlack = 0.5f;
constexpr float kMinThumbLength = 32.0f;
constexpr float kMinTrack = 8.0f;
constexpr float kTrackPadding = 4.0f;  // 2 at each end
constexpr float kThumbThickness = 3.0f;
constexpr float kThumbEdgeGap = 5.0f;  // thickness plus 2 from the edge
constexpr float kGrabBand = 12.0f;
constexpr float kGrabSlack = 4.0f;
// The ease-in-out x curve (control points 0.42 and 0.58) as a polynomial.
constexpr animation::easing::BezierCoefficients kEaseInOutX{0.52, -0.78, 1.26};

bool zoomable(const ScrollGeometry& s) { return s.zoom_enabled && s.max_zoom > s.min_zoom; }

// The shift is half the space left over on each axis, and 0 once the zoomed content fills it:
// width 100 at zoom 2 in a view of 300 gives 50.
Point centring(const ScrollGeometry& s, float w, float h) {
  if (!zoomable(s) || !s.center_content) return {};
  const Edges& i = s.content_inset;
  return {std::max(0.0f, (w - i.left - i.right - s.zoom * s.content_width) / 2),
          std::max(0.0f, (h - i.top - i.bottom - s.zoom * s.content_height) / 2)};
}

Point max_offset(const ScrollGeometry& s, float w, float h) {
  const Edges& i = s.content_inset;
  return {std::max(0.0f, i.right + s.zoom * s.content_width + i.left - w),
          std::max(0.0f, i.bottom + s.zoom * s.content_height + i.top - h)};
}

// During a refresh a vertical view may rest above its content, so its lower limit is negative, −56
// by default.
float min_y_offset(const ScrollGeometry& s) {
  if (s.refreshing && !s.horizontal) return -s.refresh_offset.value_or(kDefaultRefreshOffset);
  return 0.0f;
}

// std::clamp needs lo ≤ hi; when the limits cross, hi wins.
float clamp_ordered(float v, float lo, float hi) { return std::clamp(v, std::min(lo, hi), hi); }

// The visible rect clipped to the viewport: its right and bottom edges, or
// none when nothing of it is inside.
std::optional<Point> clipped_far_edges(Rect r, float w, float h) {
  float right = std::min(r.x + r.width, w), bottom = std::min(r.y + r.height, h);
  if (!(std::max(r.x, 0.0f) < right) || !(std::max(r.y, 0.0f) < bottom)) return std::nullopt;
  return Point{right, bottom};
}

}  // namespace

std::optional<ScrollbarThumb> scrollbar_thumb(const ScrollGeometry& s, float w, float h, Rect visible) {
  if (zoomable(s)) return std::nullopt;
  std::optional<Point> far = clipped_far_edges(visible, w, h);
  if (!far) return std::nullopt;
  const Edges& bar = s.scrollbar_inset;
  const Edges& inset = s.content_inset;
  float start_inset, end_inset, extent, view, offset;
  if (s.horizontal) {
    // Right to left, the track starts at the right edge, so the insets swap roles.
    start_inset = std::max(0.0f, s.right_to_left ? bar.right : bar.left);
    end_inset = std::max(0.0f, s.right_to_left ? bar.left : bar.right);
    extent = inset.left + s.content_width + inset.right;
    view = w;
    offset = s.offset.x;
  } else {
    start_inset = std::max(0.0f, bar.top);
    end_inset = std::max(0.0f, bar.bottom);
    extent = inset.top + s.content_height + inset.bottom;
    view = h;
    offset = s.offset.y;
  }
  // This check also keeps extent and range above zero for the divisions below.
  if (!(extent > view + kWheelSlack) || !(view - start_inset - end_inset > kMinTrack)) return std::nullopt;
  float track = view - start_inset - end_inset - kTrackPadding;
  float range = extent - view;
  // The distance pulled past either end shortens the thumb.
  float overscroll = offset > range ? offset - range : offset < 0 ? -offset : 0.0f;
  // For 1000 of content in a view of 400, the track is 396 and the length 400 × 396 / 1000 =
  // 158.4. The track bound comes last, so it wins over the minimum of 32 on a short track.
  float length = std::min(std::max(view * track / extent - overscroll, kMinThumbLength), track);
  float progress = std::clamp(offset / range, 0.0f, 1.0f);
  float start = (track - length) * progress + start_inset + kTrackPadding / 2;
  ScrollbarThumb thumb;
  if (s.horizontal) {
    // start is measured from the right edge here, so it is turned into a left coordinate.
    float x = s.right_to_left ? w - start - length : start;
    thumb.rect = {x, far->y - bar.bottom - kThumbEdgeGap, length, kThumbThickness};
  } else {
    thumb.rect = {far->x - bar.right - kThumbEdgeGap, start, kThumbThickness, length};
  }
  thumb.free_track = track - length;
  return thumb;
}

std::optional<ScrollbarThumb> scrollbar_thumb_rect(const ScrollGeometry& s, float w, float h) {
  return scrollbar_thumb(s, w, h, Rect{0, 0, w, h});
}

bool hit_scrollbar_thumb(const ScrollGeometry& s, float w, float h, Rect visible, Point p) {
  if (!s.shows_indicator || !s.scroll_enabled) return false;
  std::optional<ScrollbarThumb> thumb = scrollbar_thumb(s, w, h, visible);
  if (!thumb) return false;
  // Has a value here, as the thumb exists only when the same clipping succeeded.
  std::optional<Point> far = clipped_far_edges(visible, w, h);
  float along = s.horizontal ? p.x : p.y;
  float across = s.horizontal ? p.y : p.x;
  float position = s.horizontal ? thumb->rect.x : thumb->rect.y;
  float length = s.horizontal ? thumb->rect.width : thumb->rect.height;
  float edge = s.horizontal ? far->y - std::max(0.0f, s.scrollbar_inset.bottom)
                            : far->x - std::max(0.0f, s.scrollbar_inset.right);
  return along >= position - kGrabSlack && across >= edge - kGrabBand && across <= edge &&
         along <= position + length + kGrabSlack;
}

bool can_scroll_by_wheel(const ScrollGeometry& s, float w, float h, float dx, float dy) {
  if (!s.scroll_enabled) return false;
  Point max = max_offset(s, w, h);
  float min_y = min_y_offset(s);
  // A zoomable view moves on both axes, so room along either one is enough.
  if (zoomable(s)) {
    return (dx > 0 && s.offset.x < max.x - kWheelSlack) || (dx < 0 && s.offset.x > kWheelSlack) ||
           (dy > 0 && s.offset.y < max.y - kWheelSlack) || (dy < 0 && s.offset.y > min_y + kWheelSlack);
  }
  float hi = s.horizontal ? max.x : max.y;
  float lo = s.horizontal ? 0.0f : min_y;
  // Content that fits has no range, except during a refresh, when the negative lower limit opens
  // one.
  if (hi <= lo) return false;
  float delta = dy;
  // A horizontal view falls back to dy when dx is 0; only dx is flipped for right to left.
  if (s.horizontal && dx != 0) delta = s.right_to_left ? -dx : dx;
  float offset = s.horizontal ? s.offset.x : s.offset.y;
  return (delta > 0 && offset < hi - kWheelSlack) || (delta < 0 && offset > lo + kWheelSlack);
}

Point offset_for_anchor(const ScrollGeometry& s, float w, float h, Point content, Point view) {
  Point c = centring(s, w, h);
  Point max = max_offset(s, w, h);
  float min_y = min_y_offset(s);
  // This is content_to_view solved for the offset; the clamping below may then keep the point from
  // reaching the asked position.
  float x = s.content_inset.left + content.x * s.zoom + c.x - view.x;
  float y = s.content_inset.top + content.y * s.zoom + c.y - view.y;
  if (zoomable(s)) return {clamp_ordered(x, 0, max.x), clamp_ordered(y, min_y, max.y)};
  if (s.horizontal) return {clamp_ordered(x, 0, max.x), 0.0f};
  return {0.0f, clamp_ordered(y, min_y, max.y)};
}

Point content_to_view(const ScrollGeometry& s, float w, float h, Point content) {
  Point c = centring(s, w, h);
  return {content.x * s.zoom - s.offset.x + s.content_inset.left + c.x,
          content.y * s.zoom - s.offset.y + s.content_inset.top + c.y};
}

// The target comes with each call and is not stored in the animation, so it may differ between
// samples.
Point sample_smooth_scroll(const SmoothScroll& a, Point target, double now) {
  double duration = a.end_time - a.start_time;
  double elapsed = now - a.base - a.start_time;
  // Tested before the start check, so a scroll without duration yields the target even ahead of
  // its start time, and the division below never sees 0.
  if (!(duration > 0) || elapsed >= duration) return target;
  if (!(elapsed > 0)) return a.start;
  double t = animation::easing::solve_cubic_bezier_x(kEaseInOutX, elapsed / duration);
  double u = 1.0 - t;
  // A cubic Bézier from 0 to 1 with control values k and 1 − k. For k = 0 and t = 0.5 it gives
  // 0.375 + 0.125 = 0.5.
  double y = 3.0 * t * u * u * a.k + 3.0 * t * t * u * (1.0 - a.k) + t * t * t;
  return {float(a.start.x + (target.x - a.start.x) * y), float(a.start.y + (target.y - a.start.y) * y)};
}

}  // namespace qel_core::scroll
