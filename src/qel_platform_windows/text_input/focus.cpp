#include "qel_platform_windows/text_input/focus.h"

#include <vector>

#include "os/ime/ime.h"
#include "os/ime/ime_values.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/input/press_focus.h"
#include "qel_platform_windows/mount/commands.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::text_input {

namespace rec = qel_core::records;
namespace w = os::window;

void complete_composition(surface::Surface& surface) {
  const w::Hwnd main = surface.window_cell->get();
  const os::Himc himc = os::ime::get_context(main);
  if (!himc || himc.value == ~uint64_t{0}) return;
  (void)os::ime::notify(himc, os::ime::NI_COMPOSITIONSTR, os::ime::CPS_COMPLETE, 0);
  (void)os::ime::release_context(main, himc);
}

namespace {

void deactivate(surface::Surface& surface, view::View& view, bool notify) {
  if (TextField* field = view.text_field.get()) {
    if (notify && field_composing(*field)) complete_composition(surface);
    if (field->pair) {
      field->pair.host->needs_repaint = true;
      (void)field->pair.services->send_message(w::WM_KILLFOCUS, 0, 0);
      (void)field->pair.services->ui_deactivate();
      field->pair.host->ime_composing = false;
    }
    if (notify) flush_host_changes(&surface, view, *field);
  }
  if (!notify) return;
  input::set_interaction_bit(surface, view, view::kStateFocused, false);
  if (view.event_flags.has(rec::EventKind::Blur)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Blur, rec::NoPayload{});
  }
  view::mark_dirty(view);
}

void activate(surface::Surface& surface, view::View& view, bool window_focused) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  // The field's window has one keyboard focus: a view that held it loses it.
  const rec::NodeId window = mount::window_id_of(*surface.window_tables.borrow(), view);
  input::clear_window_focus(surface, window);
  field->window_focused = window_focused;
  if (field->pair && window_focused) {
    field->pair.host->needs_repaint = true;
    (void)field->pair.services->ui_activate();
    (void)field->pair.services->send_message(w::WM_SETFOCUS, 0, 0);
  }
  field->caret_on = true;
  input::set_interaction_bit(surface, view, view::kStateFocused, true);
  if (view.event_flags.has(rec::EventKind::Focus)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Focus, rec::NoPayload{});
  }
  flush_host_changes(&surface, view, *field);
  view::mark_dirty(view);
}

}  // namespace

void serve_focus_changes(surface::Surface& surface) {
  std::vector<mount::WindowTables::FieldFocusChange> changes;
  bool window_focused = true;
  view::ViewRef focused;
  {
    auto tables = surface.window_tables.borrow_mut();
    changes = std::exchange(tables->field_focus_changes, {});
    window_focused = !tables->window_unfocused;
    focused = tables->focused_field;
  }
  if (changes.empty()) return;
  for (auto& change : changes) {
    if (change.from) deactivate(surface, *change.from, change.notify);
    // A later move of the batch may have taken the focus on already.
    if (change.to && change.to == focused) activate(surface, *change.to, window_focused);
  }
  update_ime_association(surface);
  surface::update_caret_blink_timer();
  surface::restart_caret_blink();
}

void move_focus(surface::Surface& surface, view::View* target) {
  mount::move_field_focus(*surface.window_tables.borrow_mut(), target);
  serve_focus_changes(surface);
}

void window_focus_changed(surface::Surface& surface, bool focused) {
  view::ViewRef field_view;
  {
    auto tables = surface.window_tables.borrow_mut();
    tables->window_unfocused = !focused;
    field_view = tables->focused_field;
  }
  if (!field_view || !field_view->text_field) return;
  TextField& field = *field_view->text_field;
  if (focused == field.window_focused) return;
  field.window_focused = focused;
  if (field.pair) {
    field.pair.host->needs_repaint = true;
    if (focused) {
      (void)field.pair.services->ui_activate();
      (void)field.pair.services->send_message(w::WM_SETFOCUS, 0, 0);
    } else {
      (void)field.pair.services->send_message(w::WM_KILLFOCUS, 0, 0);
      (void)field.pair.services->ui_deactivate();
      field.pair.host->ime_composing = false;
    }
  }
  flush_host_changes(&surface, *field_view, field);
  surface::update_caret_blink_timer();
}

void update_ime_association(surface::Surface& surface) {
  view::ViewRef focused = surface.window_tables.borrow()->focused_field;
  const bool wanted = focused && focused->text_field && field_editable(*focused->text_field) &&
                      !field_secure(*focused->text_field);
  const w::Hwnd main = surface.window_cell->get();
  const w::Hwnd field_window = wanted ? app_window::hwnd_for_view(surface, *focused) : w::Hwnd{};
  std::vector<w::Hwnd> overlays;
  {
    auto windows = surface.app_windows.borrow();
    for (const auto& window : *windows) {
      if (window && window->hwnd) overlays.push_back(window->hwnd);
    }
  }
  const auto flags_for = [&](w::Hwnd hwnd) {
    return wanted && (hwnd == main || hwnd == field_window) ? os::ime::IACE_DEFAULT : 0u;
  };
  for (w::Hwnd hwnd : overlays) (void)os::ime::associate_context_ex(hwnd, {}, flags_for(hwnd));
  if (main) (void)os::ime::associate_context_ex(main, {}, flags_for(main));
}

}  // namespace qel_platform_windows::text_input
