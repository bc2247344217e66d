// Zooming a scroll view: the ZoomTo request, its animation and pinches,
// always about a focus point that stays under its viewport point.
#include <algorithm>
#include <cmath>

#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/scroll_internal.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::scroll {

using view::ScrollState;

void store_zoom(ScrollState& s, float zoom) {
  if (std::isnan(zoom) || zoom == s.zoom_scale) return;
  s.zoom_scale = zoom;
  s.force_offset = true;
}

void zoom_to(surface::Surface& surface, View& view, float scale, std::optional<Vec2> center, bool animated) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  // 1. The target scale.
  float target = 1;
  if (!s->zooms()) {
    if (s->zoom_scale == 1) {
      QEL_DEBUG(kLogTarget, "scroll: zoomTo on a scroll view that does not zoom");
      return;
    }
  } else {
    // A NaN request keeps the scale it has.
    target = std::isnan(scale) ? s->zoom_scale : std::clamp(scale, s->config.min_zoom, s->config.max_zoom);
  }
  // 2. The point now under the viewport's centre.
  const Vec2 anchor{view.frame.width * 0.5f, view.frame.height * 0.5f};
  const float current = s->zoom_scale;
  const Vec2 under = content_point_under(view, current, anchor);
  // 3, 4.
  settle_scroll(surface, view);
  Vec2 point = center.value_or(under);
  if (std::isnan(point[0]) || std::isnan(point[1])) point = under;
  // 5. Animated while shown, or 6. at once.
  if (animated && view::root_has_host(view) && std::abs(target - current) > 0.0001f) {
    start_zoom_animation(surface, view, current, target, under, point, anchor);
    return;
  }
  store_zoom(*s, target);
  const Vec2 offset = offset_for_focus(view, point, anchor);
  set_offset(surface, view, offset[0], offset[1]);
  report(surface, view);
}

void start_zoom_animation(surface::Surface& surface, View& view, float from_zoom, float to_zoom, Vec2 from_point,
                          Vec2 to_point, Vec2 anchor) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  s->phase_data = view::ZoomAnimationPhase{from_zoom, to_zoom, from_point, to_point, anchor, now_ms(surface), kAnimationMs};
  if (!std::exchange(s->tick_queued, true)) schedule_tick(surface, view);
}

void pinch(surface::Surface& surface, const PinchUpdate& update) {
  if (!update.view) return;
  View& view = *update.view;
  // A pinch bound to animation values drives the window's pinch bindings,
  // which its animation graph does not keep: nothing moves.
  if (!update.zoom_view) return;
  // 2. The focus in the view's space (the window point when unmappable).
  const input::LocalPoint mapped = input::local_point(view, update.focus_x, update.focus_y);
  const Vec2 focus{mapped.x, mapped.y};
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  const float lo = s->config.min_zoom;
  const float upper = std::max(s->config.min_zoom, s->config.max_zoom);
  float z = s->pinch_start_zoom * update.scale;
  if (!std::isfinite(z)) return;
  if (z > upper) {
    z = s->bounces_zoom ? upper * std::pow(z / upper, 0.3f) : upper;
  } else if (z < lo) {
    z = s->bounces_zoom ? lo * std::pow(z / lo, 0.3f) : lo;
  }
  // 3. The content under the fingers stays under them.
  const Vec2 point = content_point_under(view, s->zoom_scale, focus);
  store_zoom(*s, z);
  const Vec2 offset = offset_for_focus(view, point, focus);
  set_offset(surface, view, offset[0], offset[1]);
}

}  // namespace qel_platform_windows::scroll
