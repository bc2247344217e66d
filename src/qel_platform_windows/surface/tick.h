// The UI side of frame pacing: keeping the surface's ticker in step with its
// pending work, the MSG_TICK handler, the frame tick and the wake timer.
//
// A surface has pending frames while frame statistics are on, the engine
// asked for a frame, its animation graph runs, or per-frame callbacks wait. `ensure_ticker` then
// schedules the wake timer and wakes the ticker (or spawns it) as long as
// the main window can tick (visible, not minimised); otherwise the ticker
// parks and the wake timer alone delivers frames. Each frame tick tells the
// engine (EngineEvent 57) that the frame it asked for has happened.
//
// The wake timer is a one-shot thread timer for the earliest deadline that a
// frame callback asked for, 50 ms past it. One is outstanding at most; a
// later request reschedules only for an earlier deadline, and a stale timer
// (its deadline is no longer the scheduled one) only schedules again.
#pragma once

#include <cstdint>

#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

// The margin past a deadline, and the longest delay a timer takes.
inline constexpr double kWakeMargin = 0.05;
inline constexpr uint32_t kLongestWakeDelay = 0xFFFFFFFFu;

bool has_pending_frames(Surface& surface);
// Whether vertical-blank ticks may be used now: the main window is on
// screen (visible, not minimised, not cloaked by the shell) and the session
// is neither locked nor disconnected and the display is on.
bool can_tick(const Surface& surface);
void ensure_ticker(Surface& surface);
// An input started what the frames move (a wheel step's curve): the next
// tick is posted at once (unless one is queued), so that the input's first
// frame is not held back to the next blank; the ticker's own ticks go on
// from that blank. Call after `ensure_ticker`.
void tick_for_input(Surface& surface);

// Seconds since the surface's origin.
double surface_now(const Surface& surface);

// How late a driver's first frame may come before its start is moved to
// one 60 Hz frame before it (drivers with a frame rate of their own allow
// two of their frames when that is longer).
inline constexpr double kLateStartDelay = 0.05;

// One frame of the surface; `from_ticker` is false when the wake timer runs
// it. Steps the animation graph (first moving the start of drivers whose
// first frame comes late, when the ticker runs it) and applies it, tells
// the engine of the frame it asked for, runs the frame callbacks and, with
// statistics on, records the tick. Does nothing while the view tree is in
// use.
void on_frame_tick(Surface& surface, bool from_ticker);

// The MSG_TICK handler.
void on_tick(Surface& surface);

// ceil(max(0, deadline + 0.05 - now) * 1000) ms, at most 0xFFFFFFFF.
uint32_t wake_delay_ms(double deadline, double now);
void schedule_wake_timer(Surface& surface);
void wake_timer_fired(os::window::Hwnd window, double deadline);

}  // namespace qel_platform_windows::surface
