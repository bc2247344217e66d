/*
 * Turns one system pointer message into stored samples and at most one event or hover update.
 * handle_pen_touch_message looks the pointer up, gathers its details through pen_extras or
 * touch_extras, and stores them before it dispatches, so code run by the event can find them under
 * the same pointer id. The event and the coalesced samples are timed from one `now`, in seconds
 * since the surface's origin, and share client coordinates divided by `scale`. The store is
 * emptied last, once the up or cancel has been dispatched.
 */
#include "qel_platform_windows/input/pen_touch.h"

#include <algorithm>
#include <chrono>

#include "os/clock/counters.h"
#include "os/clock/source.h"
#include "os/window/pointer.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/hover.h"
#include "qel_platform_windows/input/pointer_input.h"

namespace qel_platform_windows::input {

namespace w = os::window;

namespace {

// The raw value is unsigned, so only the top needs a limit: 512 gives 0.5, while 2048 would give 2
// and is cut to 1.
float pressure_of(std::uint32_t raw) { return std::min(static_cast<float>(raw) * kPressureScale, 1.0f); }

// A field whose mask bit is unset is ignored and reads as 0. has_pressure tells a missing pressure
// from a real 0; tilt has no such flag.
void take_pen_values(const w::PointerPenInfo& pen, bool& has_pressure, float& pressure, float& tilt_x,
                     float& tilt_y) {
  has_pressure = (pen.pen_mask & w::PEN_MASK_PRESSURE) != 0;
  pressure = has_pressure ? pressure_of(pen.pressure) : 0;
  tilt_x = (pen.pen_mask & w::PEN_MASK_TILT_X) != 0 ? static_cast<float>(pen.tilt_x) : 0;
  tilt_y = (pen.pen_mask & w::PEN_MASK_TILT_Y) != 0 ? static_cast<float>(pen.tilt_y) : 0;
}

// How long before the current frame an older one was taken: by the
// performance counts when both have one, else by the tick times.
double age_of(const w::PointerInfo& current, const w::PointerInfo& older) {
  const std::uint64_t frequency = os::clock::performance_frequency();
  if (frequency > 0 && current.performance_count != 0 && older.performance_count != 0) {
    // The counts are unsigned: an older frame with the later count would wrap to a huge age, so it
    // counts as 0 instead.
    const std::uint64_t delta =
        current.performance_count > older.performance_count ? current.performance_count - older.performance_count : 0;
    return static_cast<double>(delta) / static_cast<double>(frequency);
  }
  // Unsigned 32-bit subtraction stays right when the millisecond ticks wrap: from 0xFFFFFFFC to 4
  // is 8 ms, or 0.008 s.
  return static_cast<double>(static_cast<std::uint32_t>(current.time - older.time)) / 1000.0;
}

// Each failed query returns what is known so far: without pen info just the pen mark, without
// history the current frame alone.
PointerSamples pen_extras(std::uint32_t id, const w::PointerInfo& info, w::Hwnd window, float scale, double now) {
  PointerSamples extras;
  extras.pen = true;
  const auto pen = w::get_pointer_pen_info(id);
  if (!pen) return extras;
  take_pen_values(*pen, extras.pressure_present, extras.pressure, extras.tilt_x, extras.tilt_y);
  extras.barrel = (pen->pen_flags & w::PEN_FLAG_BARREL) != 0;
  extras.eraser = (pen->pen_flags & (w::PEN_FLAG_INVERTED | w::PEN_FLAG_ERASER)) != 0;
  // The count includes the current frame, so 1 means nothing was coalesced.
  if (info.history_count <= 1) return extras;
  const auto history = w::get_pointer_pen_info_history(id);
  if (!history) return extras;
  // Entry 0 is the current frame; the older ones go oldest first.
  const std::size_t k = std::min<std::size_t>(info.history_count, history->size());
  // The test runs before the decrement: with k = 5 the body sees 4, 3, 2, 1 and never entry 0.
  // With k of 0 or 1 it does not run.
  for (std::size_t i = k; i-- > 1;) {
    const w::PointerPenInfo& entry = (*history)[i];
    PointerSample sample;
    take_pen_values(entry, sample.pressure_present, sample.pressure, sample.tilt_x, sample.tilt_y);
    const w::Point client = w::screen_to_client(window, entry.info.pixel_location);
    sample.x = static_cast<float>(client.x) / scale;
    sample.y = static_cast<float>(client.y) / scale;
    // Ages are measured back from the current frame, which stands at `now`: at 2.0 s, a frame 8 ms
    // older gets 1.992.
    sample.time = now - age_of(info, entry.info);
    extras.coalesced.push_back(sample);
  }
  return extras;
}

// Touch yields pressure only; its coalesced frames are not collected.
PointerSamples touch_extras(std::uint32_t id) {
  PointerSamples extras;
  const auto touch = w::get_pointer_touch_info(id);
  if (touch && (touch->touch_mask & w::TOUCH_MASK_PRESSURE) != 0) {
    extras.pressure_present = true;
    extras.pressure = pressure_of(touch->pressure);
  }
  return extras;
}

}  // namespace

bool handle_pen_touch_message(surface::Surface& surface, w::Hwnd window, float scale, std::uint32_t message,
                              w::WParam wparam) {
  // The low 16 bits of wparam carry the pointer id; the bits above are flags.
  const std::uint32_t id = static_cast<std::uint32_t>(wparam & 0xFFFF);
  const auto info = w::get_pointer_info(id);
  // Returns before anything is stored or sent, so the default procedure gets an untouched message.
  if (!info || info->type == w::PT_MOUSE) return false;
  const w::Point client = w::screen_to_client(window, info->pixel_location);
  const auto since = os::clock::source().now() - surface.origin;
  // A clock that reads at or before the origin gives 0, not a negative time.
  const double now = since.count() > 0 ? std::chrono::duration<double>(since).count() : 0.0;
  const bool pen = info->type == w::PT_PEN;
  const std::uint32_t pointer_id = id + kPointerIdOffset;
  store_pointer_samples(pointer_id, pen ? pen_extras(id, *info, window, scale, now) : touch_extras(id));

  // Messages other than the three below, such as an update, stay a Move.
  PointerPhase phase = PointerPhase::Move;
  if (message == w::WM_POINTERDOWN) phase = PointerPhase::Down;
  if (message == w::WM_POINTERUP) phase = PointerPhase::Up;
  if (message == w::WM_POINTERCAPTURECHANGED) phase = PointerPhase::Cancel;
  // A pen hovering above the screen presses nothing: its extras are kept,
  // and it hovers the views under it as the mouse does (the mouse moves
  // the system makes of it are swallowed).
  const bool hovering = message == w::WM_POINTERUPDATE && (info->flags & w::POINTER_FLAG_INCONTACT) == 0;
  // A touch pointer out of contact takes neither branch: it sends nothing, yet the message counts
  // as handled.
  if (hovering && pen) {
    update_hover(surface, static_cast<float>(client.x) / scale, static_cast<float>(client.y) / scale,
                 keyboard_modifiers(), kNoPrimaryButton);
  } else if (!hovering) {
    PointerInput input = make_pointer_input(phase, static_cast<float>(client.x) / scale,
                                            static_cast<float>(client.y) / scale, 0, 0, 1, surface.origin);
    // Replaces the time set by make_pointer_input, so the event agrees with its samples.
    input.time = now;
    input.pointer_id = pointer_id;
    input.touch = info->type == w::PT_TOUCH ? 1 : 0;
    input.pen = pen ? 1 : 0;
    // A pointer of neither kind still is no mouse.
    if (input.touch == 0 && input.pen == 0) input.touch = 1;
    dispatch_pointer_event(surface, input);
  }
  // A pen that goes on hovering after its lift gets a new entry with its next update.
  if (phase == PointerPhase::Up || phase == PointerPhase::Cancel) store_pointer_samples(pointer_id, std::nullopt);
  return true;
}

}  // namespace qel_platform_windows::input
