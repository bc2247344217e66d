/*
 * Hit-tests the pointer against the thumb and renews the activity time from which frame_step and
 * the fade timer work out the fade.
 */
#include "qel_platform_windows/scroll/hover_reveal.h"

#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/scroll_internal.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::scroll {

bool reveal_indicator_at(surface::Surface& surface, view::View& view, view::Vec2 local) {
  view::ScrollState* s = view.scroll.get();
  if (s == nullptr || !s->indicator_shown) return false;
  const qel_core::geometry::Rect visible{0, 0, view.frame.width, view.frame.height};
  if (!qel_core::geometry::hit_scrollbar_thumb(geometry_of(view), view.frame.width, view.frame.height, visible,
                                               {local[0], local[1]})) {
    return false;
  }
  // Renewed even at full opacity, where nothing else is needed: a timer already running reads this
  // time when it fires and waits for the remainder.
  s->indicator_activity = now_ms(surface);
  if (s->indicator_opacity != 1.0f) {
    s->indicator_opacity = 1.0f;
    s->indicator_fading = false;
    view::mark_dirty(view);
    if (!std::exchange(s->tick_queued, true)) schedule_tick(surface, view);
  }
  return true;
}

}  // namespace qel_platform_windows::scroll
