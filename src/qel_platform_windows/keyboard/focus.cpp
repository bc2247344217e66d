/*
 * Keeps at most one focused view per window in the window tables and matches it with the view's
 * focused state bit, its Focus and Blur events and automation's focus news. A focused text field
 * is held apart, and within a window the two exclude each other: focusing a view blurs the field,
 * and a view's entry found beside a focused field is dropped. Entries are removed through
 * remove_focused_view, which clears the flag after the entry is gone. Table borrows are kept to
 * short blocks that end before events are sent.
 */
#include "qel_platform_windows/keyboard/focus.h"

#include <utility>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/window/window.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/automation_events.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/hit_testing.h"

namespace qel_platform_windows::keyboard {

namespace rec = qel_core::records;

namespace {

void send_if_handled(surface::Surface& surface, view::View& view, rec::EventKind kind) {
  if (view.side->event_flags.has(kind)) surface::send_engine_event(surface, view.node_id, kind, rec::NoPayload{});
}

// Whether nothing on the path from the view to its root keeps it from the
// focus, and the root is shown by a window.
bool path_takes_focus(view::View& view) {
  // The view itself counts as well as its ancestors, so one hidden or exiting container keeps
  // everything inside it from the focus.
  for (const view::View* v = &view; v != nullptr; v = v->parent()) {
    if (v->suppressed || v->paint_props->hidden || v->paint_props->pointer_events == view::kPointerNone) return false;
    if (v->side->animator && v->side->animator->exiting) return false;
  }
  return view::root_has_host(view);
}

// The window's focused field, when one lies in `window`.
view::ViewRef focused_field_in(surface::Surface& surface, NodeId window) {
  // The reference is returned by value, so the caller can use the field after the borrow has
  // ended.
  const auto tables = surface.window_tables.borrow();
  const view::ViewRef& field = tables->focused_field;
  if (!field || mount::window_id_of(*tables, *field) != window) return {};
  return field;
}

}  // namespace

bool can_take_focus(view::View& view) {
  if (view.kind == view::ViewKind::Input) return false;
  const std::uint8_t focusable = view.side->semantics->focusable;
  // Focusable 0 refuses even a view that handles Press, 1 and kFocusableOffTab accept without a
  // handler, and other values leave it to the Press handler.
  const bool given = focusable == 1 || focusable == view::kFocusableOffTab;
  if (focusable == 0 || (!given && !view.side->event_flags.has(rec::EventKind::Press))) return false;
  return view::is_focusable(view) && path_takes_focus(view);
}

// Does not check can_take_focus itself; serve_focus_requests does so before calling. Focusing the
// view that already holds the window's entry does nothing, so no second Focus event is sent.
void focus_view(surface::Surface& surface, view::View& view, bool scroll_into_view) {
  NodeId window = 0;
  {
    const auto tables = surface.window_tables.borrow();
    window = mount::window_id_of(*tables, view);
    const auto it = tables->focused_views.find(window);
    if (it != tables->focused_views.end() && it->second.get() == &view) return;
  }
  if (view::ViewRef field = focused_field_in(surface, window)) blur_text_field(surface, *field);
  // The old view goes first, so its Blur is sent before the new view's Focus.
  remove_focused_view(surface, window);
  const os::window::Hwnd hwnd = app_window::hwnd_for_view(surface, view);
  // SetFocus sends its focus messages before it returns, so it is skipped when the window already
  // has the keyboard.
  if (hwnd && hwnd != os::window::get_focus()) (void)os::window::set_focus(hwnd);
  surface.window_tables.borrow_mut()->focused_views.insert_or_assign(window, view::ViewRef(&view));
  input::set_interaction_bit(surface, view, view::kStateFocused, true);
  send_if_handled(surface, view, rec::EventKind::Focus);
  announce_focus(surface, view);
  if (scroll_into_view) keyboard::scroll_into_view(surface, view);
  view::mark_dirty(view);
}

// Not a plain lookup: an entry that no longer holds is removed on the way, which can send Blur.
// That is the case when the view has moved to another window, a field in this window has the
// focus, or the view can no longer take it.
view::ViewRef focused_view(surface::Surface& surface, NodeId window) {
  view::ViewRef entry;
  bool stands = false;
  {
    const auto tables = surface.window_tables.borrow();
    const auto it = tables->focused_views.find(window);
    if (it == tables->focused_views.end()) return {};
    entry = it->second;
    const view::ViewRef& field = tables->focused_field;
    stands = mount::window_id_of(*tables, *entry) == window &&
             !(field && mount::window_id_of(*tables, *field) == window);
  }
  if (stands && can_take_focus(*entry)) return entry;
  remove_focused_view(surface, window);
  return {};
}

// Leaves the table alone, so the caller must have dealt with the entry already.
void clear_focused_flag(surface::Surface& surface, view::View& view) {
  input::set_interaction_bit(surface, view, view::kStateFocused, false);
  send_if_handled(surface, view, rec::EventKind::Blur);
  view::mark_dirty(view);
}

void remove_focused_view(surface::Surface& surface, NodeId window) {
  view::ViewRef had;
  {
    auto tables = surface.window_tables.borrow_mut();
    const auto it = tables->focused_views.find(window);
    if (it == tables->focused_views.end()) return;
    // The reference is moved out before the entry is erased, which keeps the view alive for its
    // Blur, and a lookup during that event finds no entry.
    had = std::move(it->second);
    tables->focused_views.erase(it);
  }
  if (had) clear_focused_flag(surface, *had);
}

void serve_focus_requests(surface::Surface& surface) {
  // The queue is emptied before serving, so a request added meanwhile lands in the new queue and
  // waits for the next call.
  std::vector<mount::WindowTables::FocusRequest> requests =
      std::exchange(surface.window_tables.borrow_mut()->focus_requests, {});
  using Kind = mount::WindowTables::FocusRequest::Kind;
  for (const auto& request : requests) {
    view::View& v = *request.view;
    if (request.kind == Kind::Focus || request.kind == Kind::Return) {
      // A request for a view that cannot take the focus now is dropped, not kept. Return restores
      // the focus without scrolling.
      if (can_take_focus(v)) focus_view(surface, v, request.kind == Kind::Focus);
      continue;
    }
    if (request.kind == Kind::LeftWindow) {
      clear_focused_flag(surface, v);
      continue;
    }
    (void)blur_view(surface, v);
  }
}

// The window's id is returned whether or not the view held the focus.
NodeId blur_view(surface::Surface& surface, view::View& view) {
  NodeId window = 0;
  bool holds = false;
  {
    const auto tables = surface.window_tables.borrow();
    window = mount::window_id_of(*tables, view);
    const auto it = tables->focused_views.find(window);
    holds = it != tables->focused_views.end() && it->second.get() == &view;
  }
  if (holds) remove_focused_view(surface, window);
  return window;
}

void drop_unfocusable_views(surface::Surface& surface) {
  // Windows are collected first, because removing an entry while walking the map would invalidate
  // the iterator.
  std::vector<NodeId> stale;
  {
    const auto tables = surface.window_tables.borrow();
    for (const auto& [window, v] : tables->focused_views) {
      // A view whose root has no host keeps its entry, although can_take_focus would refuse it.
      if (v && view::root_has_host(*v) && !can_take_focus(*v)) stale.push_back(window);
    }
  }
  for (const NodeId window : stale) remove_focused_view(surface, window);
}

void blur_text_field(surface::Surface& surface, view::View& view) {
  // The borrow is a temporary that ends with the condition, before move_focus runs.
  if (surface.window_tables.borrow()->focused_field.get() != &view) return;
  text_input::move_focus(surface, nullptr);
}

void announce_focus(surface::Surface& surface, view::View& view) {
  // Cleared even when no client listens, so an element chosen earlier does not outlast a move of
  // the keyboard focus.
  surface.accessibility_focus.reset();
  if (!os::accessibility::clients_are_listening()) return;
  surface::AutomationEvents* events = surface::automation_events();
  if (events == nullptr) return;
  if (view::View* element = events->element_of(view)) events->raise_focus_changed(surface.key, *element);
}

void set_accessibility_focus(surface::Surface& surface, view::View& view) {
  surface::AutomationEvents* events = surface::automation_events();
  view::View* element = events != nullptr ? events->element_of(view) : nullptr;
  if (element == nullptr) return;
  // Recorded before the listening check, and focused_views stays as it is: this moves automation's
  // focus, not the keyboard's.
  surface.accessibility_focus = element->node_id;
  if (os::accessibility::clients_are_listening()) events->raise_focus_changed(surface.key, *element);
}

}  // namespace qel_platform_windows::keyboard
