/*
 * Runs the surface's frame work and decides what triggers it: a ticker while the window can show
 * frames, or a one-shot timer for a deadline asked for by a callback or the animation graph.
 * ensure_ticker starts or wakes the ticker and sets the timer; on_tick and wake_timer_fired both
 * go through on_frame_tick and park the ticker when nothing is pending. In the ticker's shared
 * state, pending marks a queued tick and active a ticker that is not parked.
 */
#include "qel_platform_windows/surface/tick.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "os/clock/source.h"
#include "os/window/queue.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/log.h"

namespace qel_platform_windows::surface {

// While frame statistics are on this stays true, so the ticker is not parked for lack of work.
bool has_pending_frames(Surface& surface) {
  return surface.frame_requested || *surface.frame_stats.borrow() != nullptr ||
         !graph::is_idle(*surface.graph.borrow()) || !surface.frame_callbacks.borrow()->empty();
}

bool can_tick(const Surface& surface) {
  const ThreadConditions& c = thread_conditions();
  return is_on_screen(surface.window_cell->get()) && !c.session_locked && !c.session_disconnected &&
         !c.display_off;
}

double surface_now(const Surface& surface) {
  return std::chrono::duration<double>(os::clock::source().now() - surface.origin).count();
}

namespace {

void park(ticker::TickerShared& shared) {
  shared.pending.store(0);
  shared.active.store(0);
}

// The earliest deadline that a frame callback or the graph asked for.
std::optional<double> earliest_deadline(Surface& surface, double now) {
  std::optional<double> deadline = graph::next_frame_time(*surface.graph.borrow(), now);
  for (const FrameCallback& callback : *surface.frame_callbacks.borrow()) {
    // A NaN taken as the first deadline would stick, since no later value compares less than it.
    if (callback.flag == 0 || std::isnan(callback.value)) continue;
    if (!deadline || callback.value < *deadline) deadline = callback.value;
  }
  return deadline;
}

void run_frame_callbacks(Surface& surface, double now) {
  // The list is taken out of its cell, so a callback can add another one while it runs without a
  // borrow conflict. The added one first runs at a later tick.
  std::vector<FrameCallback> running = surface.frame_callbacks.take();
  if (running.empty()) return;
  std::vector<FrameCallback> kept;
  kept.reserve(running.size());
  for (FrameCallback& callback : running) {
    const FrameAnswer answer = callback.call(now);
    if (answer.keep == 0) continue;
    callback.flag = answer.keep == 2 ? 1 : 0;
    callback.value = answer.value;
    kept.push_back(std::move(callback));
  }
  // Callbacks added during the run come after the kept ones.
  auto cell = surface.frame_callbacks.borrow_mut();
  for (FrameCallback& added : *cell) kept.push_back(std::move(added));
  *cell = std::move(kept);
}

// Posts the ticker's next tick at once; a tick already queued is not
// doubled. The ticker's own ticks go on from the next blank.
void tick_now(ticker::TickerShared& shared) {
  // The old value tells whether a tick is queued: 1 means there is nothing to post.
  if (shared.pending.exchange(1) != 0) return;
  // A failed post clears the mark; otherwise it would hold back later posts for a tick that never
  // arrives.
  if (!os::window::post_message(shared.hwnd, window::MSG_TICK, 0, 0)) shared.pending.store(0);
}

}  // namespace

void ensure_ticker(Surface& surface) {
  if (!has_pending_frames(surface)) return;
  // Set before the can_tick check, so deadlines are still met by the timer while the ticker is
  // parked.
  schedule_wake_timer(surface);
  const auto& shared = surface.ticker.shared();
  if (!can_tick(surface)) {
    if (shared) park(*shared);
    return;
  }
  if (surface.ticker.alive()) {
    // Only the change from 0 to 1 unparks; a ticker already active is left alone.
    if (shared->active.exchange(1) == 0) shared->unpark();
    return;
  }
  if (const os::window::Hwnd window = surface.window_cell->get()) surface.ticker = ticker::TickerHandle::spawn(window);
}

void tick_for_input(Surface& surface) {
  const auto& shared = surface.ticker.shared();
  if (!shared || !surface.ticker.alive() || shared->active.load() == 0 || !can_tick(surface)) return;
  tick_now(*shared);
}

void on_frame_tick(Surface& surface, bool from_ticker) {
  // The view tree is in use. Nothing has been changed yet, so a frame request stays set for the
  // next tick.
  if (surface.mount_table.is_borrowed()) return;
  const bool stats = *surface.frame_stats.borrow() != nullptr;
  const auto tick_start = std::chrono::steady_clock::now();
  const bool idle = graph::is_idle(*surface.graph.borrow());
  // Read before the steps below, which clear the request and may empty the callback list.
  const bool animating = !idle || surface.frame_requested || !surface.frame_callbacks.borrow()->empty();
  const double now = surface_now(surface);
  surface.last_tick_time = now;
  if (!idle) {
    {
      // The graph's borrow ends before the frame updates run, so they can borrow it themselves.
      auto graph = surface.graph.borrow_mut();
      graph::step(*graph, now, from_ticker);
    }
    run_frame_updates(surface);
  }
  if (std::exchange(surface.frame_requested, false)) {
    auto handle = surface.engine_handle.borrow();
    if (*handle) (void)(*handle)->sender.send(qel_core::messages::FrameTick{});
  }
  run_frame_callbacks(surface, now);
  if (stats) record_tick(surface, tick_start, animating);
}

void on_tick(Surface& surface) {
  on_frame_tick(surface, true);
  const auto& shared = surface.ticker.shared();
  if (!shared) return;
  if (!has_pending_frames(surface)) {
    park(*shared);
    return;
  }
  // Cleared after the frame work: until here, input that asks for a tick finds one pending and
  // posts no second.
  shared->pending.store(0);
  if (!can_tick(surface)) shared->active.store(0);
}

// Rounds up so that the timer does not fire early: 12.3 ms left gives 13. A deadline already past
// gives 0, and a far or infinite one is cut to kLongestWakeDelay, which keeps the cast in range.
uint32_t wake_delay_ms(double deadline, double now) {
  // The epsilon keeps rounding noise (1.0 + 0.05 - 1.0 is a hair above
  // 0.05) from adding a millisecond.
  const double ms = std::ceil(std::max(0.0, deadline + kWakeMargin - now) * 1000.0 - 1e-6);
  if (!(ms < static_cast<double>(kLongestWakeDelay))) return kLongestWakeDelay;
  return static_cast<uint32_t>(ms);
}

void schedule_wake_timer(Surface& surface) {
  const double now = surface_now(surface);
  const std::optional<double> deadline = earliest_deadline(surface, now);
  if (!deadline) return;
  // With a timer set for 2.0, a deadline of 3.0 needs no new one, as the firing schedules again. A
  // deadline of 1.5 starts another, and the timer for 2.0 then no longer matches wake_deadline.
  if (surface.wake_scheduled && surface.wake_deadline <= *deadline) return;
  surface.wake_scheduled = true;
  surface.wake_deadline = *deadline;
  const os::window::Hwnd window = surface.window_cell->get();
  auto started = timer::start(wake_delay_ms(*deadline, now),
                              [window, at = *deadline] { wake_timer_fired(window, at); });
  if (!started) {
    QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
    // Nothing is outstanding: the next request schedules again.
    surface.wake_scheduled = false;
  }
}

void wake_timer_fired(os::window::Hwnd window, double deadline) {
  app_window::WindowDataRef data = app_window::window_data_of(window);
  SurfaceRef surface = data ? data->surface.lock() : nullptr;
  if (!surface) return;
  if (surface->wake_scheduled && surface->wake_deadline == deadline) {
    surface->wake_scheduled = false;
    // A tick at or after the deadline has already served it: for a deadline of 2.0 and a last tick
    // at 2.01, no frame runs here.
    if (deadline > surface->last_tick_time) {
      on_frame_tick(*surface, false);
      if (!has_pending_frames(*surface)) {
        if (const auto& shared = surface->ticker.shared()) park(*shared);
      }
    }
  }
  // Reached for an outdated timer too, so the next deadline gets its timer either way.
  schedule_wake_timer(*surface);
}

}  // namespace qel_platform_windows::surface
