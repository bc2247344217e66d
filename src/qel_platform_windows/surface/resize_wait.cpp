/*
 * Handles two kinds of waiting for the engine's layout at a new size. One blocks: it takes over
 * the event receiver and applies events until the awaited report or the deadline. The other only
 * stores a size and starts a timer, and ends with the matching report, the timer or a reset.
 */
#include "qel_platform_windows/surface/resize_wait.h"

#include <optional>
#include <utility>

#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/timer/thread_timer.h"

namespace qel_platform_windows::surface {

namespace se = qel_engine::surface_event;

namespace {

// The sizes are compared exactly, so the engine must report the very floats the caller waits for.
bool is_awaited(const se::SurfaceEvent& event, qel_core::records::NodeId window_id, float width, float height) {
  const auto* done = std::get_if<se::ResizeDone>(&event.payload);
  return done && done->window == window_id && done->width == width && done->height == height;
}

}  // namespace

void drain_until_frame(Surface& surface, qel_core::records::NodeId window_id, float width, float height,
                       std::chrono::milliseconds wait) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(height > 0) || !(width > 0) || surface.waiting_for_resized_frame || surface.draining ||
      surface.mount_table.is_borrowed()) {
    return;
  }
  if (!*surface.engine_handle.borrow()) return;
  // The receiver is taken out for the wait: a nested drain finds none and
  // only marks the surface, which the end of the wait answers.
  std::optional<SurfaceEventReceiver> receiver = surface.event_receiver.take();
  if (!receiver) return;
  surface.draining = true;
  // Fixed once for the whole loop, so events do not extend the wait: one that arrives after 10 of
  // 16 ms leaves 6.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool frame_update = false;
  for (;;) {
    auto event = receiver->recv_until(deadline);
    if (!event) {
      surface.waiting_for_resized_frame = true;
      break;
    }
    // Decided before the event is moved away in the next call.
    const bool awaited = is_awaited(*event, window_id, width, height);
    frame_update |= apply_surface_event(surface, std::move(*event));
    if (awaited) break;
  }
  // Done once after the loop, however many events asked for it.
  if (frame_update) {
    run_frame_updates(surface);
    ensure_ticker(surface);
  }
  // Put back before the re-post, so that the drain it leads to finds the receiver.
  surface.event_receiver.replace(std::move(receiver));
  const bool pending = std::exchange(surface.drain_again, false);
  surface.draining = false;
  if (pending) {
    if (const auto& flag = *surface.pending_post.borrow()) post_surface_events(*surface.window_cell, *flag);
  }
}

void hold_first_frame_for_size(Surface& surface, float width, float height) {
  surface.first_frame_awaits = std::pair{width, height};
  // A newer hold replaces the older one; its timer must go too, or it would end the new hold
  // early. An id of 0 means no timer.
  if (surface.first_frame_timer != 0) timer::cancel(std::exchange(surface.first_frame_timer, 0));
  // An engine that does not answer in time: the page is drawn as it is.
  auto started = timer::start(static_cast<uint32_t>(kFirstFrameSizeWait.count()), [key = surface.key] {
    if (SurfaceRef held = surface_for_window(key)) {
      held->first_frame_timer = 0;
      if (std::exchange(held->first_frame_awaits, std::nullopt)) request_redraw_all(*held);
    }
  });
  if (started) surface.first_frame_timer = *started;
}

bool first_frame_held(const Surface& surface) { return surface.first_frame_awaits.has_value(); }

bool release_first_frame(Surface& surface, float width, float height) {
  // With 300 x 180 held, a report for 300 x 200 returns false and the hold stays.
  if (!surface.first_frame_awaits || *surface.first_frame_awaits != std::pair{width, height}) return false;
  drop_first_frame_hold(surface);
  request_redraw_all(surface);
  return true;
}

void drop_first_frame_hold(Surface& surface) {
  surface.first_frame_awaits.reset();
  if (surface.first_frame_timer != 0) timer::cancel(std::exchange(surface.first_frame_timer, 0));
}

}  // namespace qel_platform_windows::surface
