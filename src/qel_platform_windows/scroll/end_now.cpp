/*
 * Goes idle first, then settles zoom or offset inside the limits with a direct set_offset, and
 * last clears the refresh state that frame_step would otherwise wind down.
 */
#include "qel_platform_windows/scroll/end_now.h"

#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/scroll_internal.h"

namespace qel_platform_windows::scroll {

void end_scroll_gesture(surface::Surface& surface, view::View& view) {
  view::ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  s->phase_data = view::IdlePhase{};
  const float zoom = s->zoom_scale;
  const float target = s->zooms() ? clamp_into(zoom, s->config.min_zoom, s->config.max_zoom) : zoom;
  if (target != zoom) {
    const Vec2 centre{view.frame.width * 0.5f, view.frame.height * 0.5f};
    // The content point is read at the old zoom. store_zoom must come before offset_for_focus,
    // which is passed no zoom of its own.
    const Vec2 point = content_point_under(view, zoom, centre);
    store_zoom(*s, target);
    const Vec2 p = offset_for_focus(view, point, centre);
    set_offset(surface, view, p[0], p[1]);
  } else {
    const Vec2 p = clamp_offset(scroll_range(view), s->offset);
    set_offset(surface, view, p[0], p[1]);
  }
  s->refresh_closing = false;
  if (!s->refreshing) {
    s->spinner_start.reset();
    s->spinner_angle = 0;
  }
}

}  // namespace qel_platform_windows::scroll
