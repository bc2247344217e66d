/*
 * Blinks the carets of focused text fields with one thread timer, its state kept per thread.
 * `update_caret_blink_timer` starts or stops it as `caret_fields` fills or empties, and
 * `caret_beat` flips the flag and dirties what `blinking_fields` returns. `restart_caret_blink`
 * begins a new period with the caret shown.
 */
#include "qel_platform_windows/surface/caret_timer.h"

#include "os/sync/sync_values.h"
#include "os/window/metrics.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::surface {

namespace {

struct CaretState {
  std::uintptr_t timer = 0;
  bool visible = true;
};

CaretState& caret() {
  thread_local CaretState state;
  return state;
}

void caret_beat(os::window::Hwnd, std::uint32_t, std::uintptr_t, std::uint32_t) {
  CaretState& c = caret();
  c.visible = !c.visible;
  // The list is built before the first mark, so this loop holds no borrow of the window tables.
  for (const view::ViewRef& v : blinking_fields()) view::mark_dirty(*v);
}

}  // namespace

std::vector<view::ViewRef> blinking_fields() {
  std::vector<view::ViewRef> fields;
  for (const SurfaceRef& s : live_surfaces()) {
    // Skips a surface in use further up the stack; its field misses this beat's repaint.
    if (s->window_tables.is_borrowed() || s->app_windows.is_borrowed()) continue;
    // Copied, so the field outlives the borrow, which ends with this statement.
    const view::ViewRef field = s->window_tables.borrow()->focused_field;
    if (!field || !field->text_field || !field->text_field->active) continue;
    // A hidden window draws nothing; its field's caret blinks again once
    // the window is shown (the timer keeps running meanwhile).
    if (os::window::is_window_visible(app_window::hwnd_for_view(*s, *field))) fields.push_back(field);
  }
  return fields;
}

std::vector<view::ViewRef> caret_fields() {
  std::vector<view::ViewRef> fields;
  for (const SurfaceRef& s : live_surfaces()) {
    if (s->window_tables.is_borrowed()) continue;
    const view::ViewRef& field = s->window_tables.borrow()->focused_field;
    if (field && field->text_field && field->text_field->active) fields.push_back(field);
  }
  return fields;
}

void update_caret_blink_timer() {
  CaretState& c = caret();
  // Hidden windows count here, so hiding one does not stop the timer.
  const bool wanted = !caret_fields().empty();
  if (wanted && c.timer == 0) {
    const std::uint32_t period = os::window::get_caret_blink_time();
    if (period == 0 || period == os::sync::INFINITE) return;
    // Without a window the system picks the id, which must be kept to reset or kill the timer.
    if (auto id = os::window::set_timer({}, 0, period, caret_beat)) {
      c.timer = *id;
      c.visible = true;
    }
  } else if (!wanted && c.timer != 0) {
    (void)os::window::kill_timer({}, c.timer);
    // Zero means stopped, so the next focused field sets a new timer.
    c.timer = 0;
  }
}

void restart_caret_blink() {
  CaretState& c = caret();
  const std::uint32_t period = os::window::get_caret_blink_time();
  if (period == 0 || period == os::sync::INFINITE) return;
  if (caret_fields().empty()) return;
  // A thread timer set again under its own id starts its period over.
  if (auto id = os::window::set_timer({}, c.timer, period, caret_beat)) c.timer = *id;
  // Shown even if setting the timer failed.
  c.visible = true;
}

std::uintptr_t caret_timer_id() { return caret().timer; }
bool caret_visible() { return caret().visible; }

}  // namespace qel_platform_windows::surface
