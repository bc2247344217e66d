/*
 * Picks the view that gets the keyboard focus from a press by walking the hit path upwards and
 * stopping at the first view that qualifies. Input views go through `text_input::move_focus`,
 * other views through `keyboard::focus_view`.
 */
#include "qel_platform_windows/input/press_focus.h"

#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"

namespace qel_platform_windows::input {

bool can_focus(view::View& view) {
  if (view.kind != view::ViewKind::Input) return keyboard::can_take_focus(view);
  if (!view::is_focusable(view)) return false;
  // A `focusable` of 2 leaves the choice to the next line, where having a text field decides; 1
  // accepts the view and other values refuse it.
  if (view.side->semantics->focusable != 2) return view.side->semantics->focusable == 1;
  return view.text_field != nullptr;
}

void press_focus_step(surface::Surface& surface, const std::vector<view::ViewRef>& path) {
  if (path.empty()) return;
  for (const view::ViewRef& v : path) {
    if (v->parent() == nullptr) break;  // the window's root view
    if (!can_focus(*v)) continue;
    if (v->kind == view::ViewKind::Input) {
      text_input::move_focus(surface, v.get());
    } else {
      keyboard::focus_view(surface, *v, false);
    }
    return;
  }
  bool field_in_window = false;
  {
    // The inner block ends this borrow of the window tables before `move_focus` runs. A field
    // focused in another window keeps its focus.
    const auto tables = surface.window_tables.borrow();
    const view::ViewRef& field = tables->focused_field;
    field_in_window = field && mount::window_id_of(*tables, *field) == mount::window_id_of(*tables, *path.front());
  }
  if (field_in_window) text_input::move_focus(surface, nullptr);
}

}  // namespace qel_platform_windows::input
