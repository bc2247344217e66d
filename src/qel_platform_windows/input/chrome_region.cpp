#include "qel_platform_windows/input/chrome_region.h"

#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::input {

namespace {

using qel_core::records::EventKind;

bool carries_part(const view::Semantics& s) {
  return s.window_drag == 1 || s.window_control != 0xFF || s.window_resize != 0xFF;
}

// Lists and pressed views take the pointer themselves.
bool is_content(const view::View& v) {
  if (v.kind == view::ViewKind::Scroll && v.scroll && v.scroll->config.list != 0) return true;
  const view::EventFlags& f = v.side->event_flags;
  return f.has(EventKind::Press) || f.has(EventKind::LongPress) || f.has(EventKind::PressDown) ||
         f.has(EventKind::PressUp) || f.has(EventKind::Touch);
}

}  // namespace

ChromeRegion chrome_region_at(const mount::WindowTables& tables, view::View& root, float x, float y) {
  if (tables.chrome_views.empty()) return {};
  const view::HitResult hit = view::hit_test(root, x, y, true);
  if (!hit.view || hit.content) return {};
  for (const view::View* at = hit.view.get(); at != nullptr; at = at->parent()) {
    const view::Semantics& s = *at->side->semantics;
    if (s.window_resize <= 7) return {ChromeRole::ResizeEdge, s.window_resize, hit.view};
    if (s.window_control <= 2) return {ChromeRole::WindowButton, s.window_control, hit.view};
    if (s.window_drag == 1) return {ChromeRole::DragRegion, 0, hit.view};
    if (s.window_drag == 0 || is_content(*at)) return {};
  }
  return {};
}

void update_chrome_views(mount::WindowTables& tables, const view::View& view) {
  if (carries_part(*view.side->semantics)) {
    tables.chrome_views.insert(view.node_id);
  } else {
    tables.chrome_views.erase(view.node_id);
  }
}

}  // namespace qel_platform_windows::input
