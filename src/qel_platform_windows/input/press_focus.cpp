#include "qel_platform_windows/input/press_focus.h"

#include "qel_core/records/element_event.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::input {

namespace rec = qel_core::records;

namespace {

void blur(surface::Surface& surface, view::View& view) {
  if ((view.state_flags & view::kStateFocused) == 0) return;
  set_interaction_bit(surface, view, view::kStateFocused, false);
  if (view.event_flags.has(rec::EventKind::Blur)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Blur, rec::NoPayload{});
  }
  view::mark_dirty(view);
}

// The window's focused field when it is shown in `window`.
view::ViewRef focused_field_in(surface::Surface& surface, rec::NodeId window) {
  const auto tables = surface.window_tables.borrow();
  const view::ViewRef& field = tables->focused_field;
  if (!field || mount::window_id_of(*tables, *field) != window) return {};
  return field;
}

}  // namespace

bool can_focus(const view::View& view) {
  if (!view::is_focusable(view)) return false;
  if (view.semantics.focusable != 2) return view.semantics.focusable == 1;
  if (view.kind == view::ViewKind::Input) return view.text_field != nullptr;
  return view.event_flags.has(rec::EventKind::Press);
}

void clear_window_focus(surface::Surface& surface, rec::NodeId window) {
  view::ViewRef had;
  {
    auto tables = surface.window_tables.borrow_mut();
    auto it = tables->focused_views.find(window);
    if (it == tables->focused_views.end()) return;
    had = std::move(it->second);
    tables->focused_views.erase(it);
  }
  if (had) blur(surface, *had);
}

void focus_view(surface::Surface& surface, view::View& view) {
  rec::NodeId window = 0;
  view::ViewRef had;
  {
    auto tables = surface.window_tables.borrow_mut();
    window = mount::window_id_of(*tables, view);
    view::ViewRef& slot = tables->focused_views[window];
    if (slot.get() == &view && (view.state_flags & view::kStateFocused) != 0) return;
    had = std::exchange(slot, view::ViewRef(&view));
  }
  if (had && had.get() != &view) blur(surface, *had);
  if (focused_field_in(surface, window)) text_input::move_focus(surface, nullptr);
  if ((view.state_flags & view::kStateFocused) != 0) return;
  set_interaction_bit(surface, view, view::kStateFocused, true);
  if (view.event_flags.has(rec::EventKind::Focus)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Focus, rec::NoPayload{});
  }
  view::mark_dirty(view);
}

void press_focus_step(surface::Surface& surface, const std::vector<view::ViewRef>& path) {
  if (path.empty()) return;
  const rec::NodeId window = mount::window_id_of(*surface.window_tables.borrow(), *path.front());
  for (const view::ViewRef& v : path) {
    if (v->parent() == nullptr) break;  // the window's root view
    if (!can_focus(*v)) continue;
    if (v->kind == view::ViewKind::Input) {
      text_input::move_focus(surface, v.get());
    } else {
      focus_view(surface, *v);
    }
    return;
  }
  if (focused_field_in(surface, window)) text_input::move_focus(surface, nullptr);
}

}  // namespace qel_platform_windows::input
