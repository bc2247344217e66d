#include "qel_platform_windows/scroll/end_now.h"

#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/scroll_internal.h"

namespace qel_platform_windows::scroll {

void end_drag_now(surface::Surface& surface, view::View& view) {
  view::ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  s->phase_data = view::IdlePhase{};
  if (s->zooms()) s->zoom_scale = clamp_into(s->zoom_scale, s->config.min_zoom, s->config.max_zoom);
  const Vec2 p = clamp_offset(scroll_range(view), s->offset);
  set_offset(surface, view, p[0], p[1]);
}

}  // namespace qel_platform_windows::scroll
