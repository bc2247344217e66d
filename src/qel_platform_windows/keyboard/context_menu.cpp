// Context menus opened without a pointer. Views carry no context-menu scope
// of their own, so a selectable text on the way has no scope to hand the
// menu to and ends the walk.
#include <array>
#include <optional>

#include "qel_core/records/element_event.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::keyboard {

namespace rec = qel_core::records;

namespace {

// The view's point in the window through its transform with the homogeneous
// divide; the local point itself without a transform or past the horizon.
rec::PointF window_point(const view::View& v, rec::PointF local) {
  const std::optional<transform::Mat4> m = view::transform_of(v);
  const std::optional<std::array<float, 2>> at = m ? transform::map_point(*m, local.x, local.y) : std::nullopt;
  return at ? rec::PointF{(*at)[0], (*at)[1]} : local;
}

}  // namespace

bool show_context_menu(surface::Surface& surface, view::View& view) {
  { view::ViewRef released = surface.pending_target.take(); }
  view::View* taker = nullptr;
  for (view::View* v = &view; v != nullptr; v = v->parent()) {
    if (v->event_flags.has(rec::EventKind::ContextMenu)) {
      taker = v;
      break;
    }
    if (v->kind == view::ViewKind::Input) return false;
    if (v->kind == view::ViewKind::Text && v->text && v->text->selectable()) return false;
  }
  if (taker == nullptr) return false;
  const rec::PointF local{surface.environment.rtl ? taker->frame.width : 0.0f, taker->frame.height};
  surface::send_engine_event(surface, taker->node_id, rec::EventKind::ContextMenu,
                             rec::Point{.position = local, .page_position = window_point(*taker, local)});
  return true;
}

}  // namespace qel_platform_windows::keyboard
