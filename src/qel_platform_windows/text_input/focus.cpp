/*
 * Carries out the focus moves recorded in the window tables and keeps the edit services, the IME
 * and the caret timer in step with them. A move is recorded first and then served: the field that
 * loses the focus is deactivated before the next one is activated, and the IME association and
 * caret blink are brought up to date once, after the whole list. A change of the window's own
 * focus takes another path: it leaves the focused field as it is, sends no Focus or Blur and only
 * switches the service on or off. The tables are borrowed just long enough to copy out what is
 * needed, because the later steps borrow them again.
 */
#include "qel_platform_windows/text_input/focus.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "os/ime/ime.h"
#include "os/ime/ime_values.h"
#include "os/textedit/textedit_values.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/mount/commands.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::text_input {

namespace rec = qel_core::records;
namespace w = os::window;

void notify_composition(surface::Surface& surface, std::uint32_t action) {
  const w::Hwnd main = surface.window_cell->get();
  const os::Himc himc = os::ime::get_context(main);
  if (!himc || himc.value == ~uint64_t{0}) return;
  (void)os::ime::notify(himc, os::ime::NI_COMPOSITIONSTR, action, 0);
  (void)os::ime::release_context(main, himc);
}

void complete_composition(surface::Surface& surface) { notify_composition(surface, os::ime::CPS_COMPLETE); }

namespace {

// The order matters when `notify` is set: the composition is completed while the service still has
// the focus, and the flush comes after both, so it covers what the completion and the focus loss
// changed. Without `notify` only the service and the host's flags are touched.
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
  if (view.side->event_flags.has(rec::EventKind::Blur)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Blur, rec::NoPayload{});
  }
  view::mark_dirty(view);
}

// The view's rectangle in the unzoomed content of its scroll ancestor
// `scroll` (inner scroll views on the way count with their offset and
// zoom); none when `scroll` is not an ancestor.
std::optional<std::array<float, 4>> rect_in_content(const view::View& v, const view::View& scroll) {
  // For a field at (10, 20) in an inner scroll view with zoom 2 and offset (0, 30), the point
  // becomes (20, 10) and the size doubles; the inner view's own frame position is then added. The
  // offset and zoom of `scroll` itself are left out, which keeps the result in its content
  // coordinates.
  float x = 0, y = 0, w = v.frame.width, h = v.frame.height;
  for (const view::View* n = &v; n != &scroll; n = n->parent()) {
    // The walk went past the root without meeting `scroll`.
    if (n == nullptr) return std::nullopt;
    x += n->frame.x;
    y += n->frame.y;
    const view::View* p = n->parent();
    if (p != nullptr && p != &scroll && p->kind == view::ViewKind::Scroll && p->scroll) {
      const float z = p->scroll->zoom_scale;
      x = x * z - p->scroll->offset[0];
      y = y * z - p->scroll->offset[1];
      w *= z;
      h *= z;
    }
  }
  return std::array<float, 4>{x, y, w, h};
}

// The least move of one axis that shows [start, end) in the visible
// [from, to): none when it shows already; the start's side when it cannot
// show whole.
float reveal(float start, float end, float from, float to) {
  // With [100, 300) visible, [250, 340) gives 40 and [80, 120) gives -20. [150, 400) is longer
  // than the visible part, so its start is brought to the edge with 50.
  if (start < from || end - start > to - from) return start - from;
  if (end > to) return end - to;
  return 0;
}

// Scrolls each scroll view around the focused field, innermost first, by
// as little as shows the field whole (its start side when it cannot).
void scroll_into_view(surface::Surface& surface, view::View& field) {
  for (view::View* s = field.parent(); s != nullptr; s = s->parent()) {
    if (s->kind != view::ViewKind::Scroll || !s->scroll) continue;
    // Worked out afresh for each ancestor, since the offsets of the scroll views further in count
    // and may just have been changed.
    const std::optional<std::array<float, 4>> r = rect_in_content(field, *s);
    if (!r) return;
    // A zoom that is zero or negative is taken as 1.
    const float zoom = s->scroll->zoom_scale > 0 ? s->scroll->zoom_scale : 1.0f;
    // The viewport's two corners mapped into the content give the part that is visible now, in the
    // same unzoomed units as the field's rectangle.
    const scroll::Vec2 from = scroll::content_point_under(*s, zoom, {0, 0});
    const scroll::Vec2 to = scroll::content_point_under(*s, zoom, {s->frame.width, s->frame.height});
    // The offset is in zoomed units, so the move is scaled: 15 content units out of sight at zoom
    // 2 move the offset by 30.
    const float dx = reveal((*r)[0], (*r)[0] + (*r)[2], from[0], to[0]) * zoom;
    const float dy = reveal((*r)[1], (*r)[1] + (*r)[3], from[1], to[1]) * zoom;
    if (dx == 0 && dy == 0) continue;
    const scroll::Range range = scroll::scroll_range(*s);
    // Near an edge of the content the wanted move can lead past the scroll range; the offset then
    // stops at the range's end.
    scroll::set_offset(surface, *s, std::clamp(s->scroll->offset[0] + dx, range.min_x, range.max_x),
                       std::clamp(s->scroll->offset[1] + dy, range.min_y, range.max_y));
  }
}

void activate(surface::Surface& surface, view::View& view, bool window_focused) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  // The field's window has one keyboard focus: a view that held it loses it.
  const rec::NodeId window = mount::window_id_of(*surface.window_tables.borrow(), view);
  keyboard::remove_focused_view(surface, window);
  // Remembered so that window_focus_changed can tell whether the service still has to be
  // activated. A field focused while the window is inactive gets its state and its Focus event
  // now, and its service is activated when the window gains the focus.
  field->window_focused = window_focused;
  if (field->pair && window_focused) {
    field->pair.host->needs_repaint = true;
    (void)field->pair.services->ui_activate();
    (void)field->pair.services->send_message(w::WM_SETFOCUS, 0, 0);
  }
  // selectTextOnFocus: the whole text, however the focus came (a press then
  // places its caret, and its release selects all again unless it dragged).
  if (field->pair && field->props && field->props->record.select_text_on_focus != 0) {
    (void)field->pair.services->send_message(os::textedit::EM_SETSEL, 0, -1);
  }
  field->caret_on = true;
  input::set_interaction_bit(surface, view, view::kStateFocused, true);
  if (view.side->event_flags.has(rec::EventKind::Focus)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Focus, rec::NoPayload{});
  }
  keyboard::announce_focus(surface, view);
  scroll_into_view(surface, view);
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
    // Taking the list out leaves an empty one behind, so a move recorded by a handler while these
    // are served is not mixed into this loop.
    changes = std::exchange(tables->field_focus_changes, {});
    window_focused = !tables->window_unfocused;
    // The field that holds the focus after the whole batch: with moves A to B and B to C this is
    // C, so B is not activated on the way.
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
  // The mutable borrow ends with this statement; serve_focus_changes has to borrow the same tables
  // again.
  mount::move_field_focus(*surface.window_tables.borrow_mut(), target);
  serve_focus_changes(surface);
}

void window_focus_changed(surface::Surface& surface, bool focused) {
  view::ViewRef field_view;
  {
    auto tables = surface.window_tables.borrow_mut();
    // Stored even when no field is focused, because serve_focus_changes reads it for a field that
    // takes the focus later.
    tables->window_unfocused = !focused;
    field_view = tables->focused_field;
  }
  if (!field_view || !field_view->text_field) return;
  TextField& field = *field_view->text_field;
  // A repeated notification stops here, so the service is not activated or deactivated twice in a
  // row.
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
      // No completion is asked of the IME on this path, so the composing flag is cleared here
      // directly.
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
  // The handles are copied out first, so the window list is no longer borrowed during the IME
  // calls.
  std::vector<w::Hwnd> overlays;
  {
    auto windows = surface.app_windows.borrow();
    for (const auto& window : *windows) {
      if (window && window->hwnd) overlays.push_back(window->hwnd);
    }
  }
  // With a null context, IACE_DEFAULT gives a window its default input context back, while no flag
  // takes the context away. Every overlay is visited each time, so one that held the focused field
  // before loses its association.
  const auto flags_for = [&](w::Hwnd hwnd) {
    return wanted && (hwnd == main || hwnd == field_window) ? os::ime::IACE_DEFAULT : 0u;
  };
  for (w::Hwnd hwnd : overlays) (void)os::ime::associate_context_ex(hwnd, {}, flags_for(hwnd));
  if (main) (void)os::ime::associate_context_ex(main, {}, flags_for(main));
}

void start_auto_focus_retries(surface::Surface& surface) {
  std::vector<view::ViewRef> waiting = std::exchange(surface.window_tables.borrow_mut()->auto_focus_waiting, {});
  if (waiting.empty()) return;
  // The callback keeps the key and not the surface, and looks the surface up at each frame; if it
  // is gone, the retry ends. The view itself is held by its reference while it waits.
  const std::uint64_t key = surface.key;
  for (view::ViewRef& field : waiting) {
    surface.frame_callbacks.borrow_mut()->push_back(surface::FrameCallback{
        [key, field = std::move(field), attempts = std::uint32_t{0}](double now) mutable -> surface::FrameAnswer {
          const surface::SurfaceRef s = surface::surface_for_window(key);
          if (!s || !field->text_field) return {};
          ++attempts;
          if (view::root_has_host(*field)) {
            move_focus(*s, field.get());
            return {};
          }
          // The count goes up before the root is checked, so the 30th frame still gets its try
          // before the field gives up.
          if (attempts >= kAutoFocusAttempts) return {};
          return {2, now};
        },
        1, surface::surface_now(surface)});
  }
  surface::ensure_ticker(surface);
}

}  // namespace qel_platform_windows::text_input
