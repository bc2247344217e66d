// Context menus opened without a pointer: from the keyboard's menu key and
// from automation clients.
//
// A context-menu scope (view::has_context_menu_scope) is a subtree whose
// menus are handled as one: inside it a view that handles ContextMenu takes
// the menu even when a selectable text or a nested scope lies between it
// and the view the menu is asked for, and the outermost scope is kept as
// the surface's pending target while the menu is open. Without a scope a
// selectable text or a scope on the way ends the walk with no menu (its
// own edit menu serves it).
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

bool handles_menu(const view::View& v) { return v.side->event_flags.has(rec::EventKind::ContextMenu); }

}  // namespace

view::View* context_menu_scope(view::View& view) {
  view::View* outer = view::outermost_flagged_ancestor(view);
  if (outer == nullptr) return nullptr;
  for (view::View* v = &view; v != nullptr; v = v->parent()) {
    if (v->kind == view::ViewKind::Input) return nullptr;
    if (handles_menu(*v)) return outer;
    if (v == outer) return nullptr;
  }
  return nullptr;
}

bool show_context_menu(surface::Surface& surface, view::View& view) {
  { view::ViewRef released = surface.pending_target.take(); }
  view::View* const scope = context_menu_scope(view);
  view::View* taker = nullptr;
  for (view::View* v = &view; v != nullptr; v = v->parent()) {
    if (handles_menu(*v)) {
      taker = v;
      break;
    }
    if (v->kind == view::ViewKind::Input) return false;
    const bool selectable_text = v->kind == view::ViewKind::Text && v->text && v->text->selectable();
    if ((selectable_text || view::has_context_menu_scope(*v)) && scope == nullptr) return false;
  }
  if (taker == nullptr) return false;
  if (scope != nullptr) surface.pending_target.replace(view::ViewRef(scope));
  const rec::PointF local{surface.environment.rtl ? taker->frame.width : 0.0f, taker->frame.height};
  surface::send_engine_event(surface, taker->node_id, rec::EventKind::ContextMenu,
                             rec::Point{.position = local, .page_position = window_point(*taker, local)});
  return true;
}

}  // namespace qel_platform_windows::keyboard
