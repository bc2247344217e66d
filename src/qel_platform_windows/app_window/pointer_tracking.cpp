/*
 * Folds a window's pointer events into inside, left or no answer, using flags in its `WindowData`
 * that outlive the call. `in_client` and `non_client` say that a system leave request for that
 * area was accepted; setting up one clears the other. `inside` holds the last state answered, so a
 * leave is reported once. When a request fails, the timer is armed, and its event comes back as
 * `Poll`, which reads the cursor itself and arms the timer again while there is no client request.
 */
#include "qel_platform_windows/app_window/pointer_tracking.h"

#include <optional>
#include <utility>

#include "os/window/input.h"
#include "os/window/timers.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/window_helpers.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;

namespace {

TrackAnswer left(input::PointerTracking& t) {
  return {std::exchange(t.inside, false) ? TrackResult::Left : TrackResult::Nothing, {}};
}

TrackAnswer inside(input::PointerTracking& t) {
  t.inside = true;
  return {TrackResult::Inside, {}};
}

void poll(input::PointerTracking& t, w::Hwnd hwnd) {
  t.polling = true;
  request_frame_timer(hwnd);
}

// The cursor's point in the window's client area when the window is the
// one under it; none otherwise.
std::optional<w::Point> cursor_in_client(w::Hwnd hwnd) {
  const w::Point screen = w::get_cursor_pos();
  if (w::window_from_point(screen) != hwnd) return std::nullopt;
  const w::Point p = w::screen_to_client(hwnd, screen);
  const w::Rect client = w::get_client_rect(hwnd);
  // The right and bottom edges are exclusive: a client area 200 wide takes x from 0 to 199.
  if (p.x < client.left || p.y < client.top || p.x >= client.right || p.y >= client.bottom) return std::nullopt;
  return p;
}

}  // namespace

TrackAnswer track_pointer(WindowData& data, w::Hwnd hwnd, TrackEvent event, bool over_content, int32_t hit) {
  input::PointerTracking& t = data.pointer.tracking;
  switch (event) {
    case TrackEvent::ClientMove:
      t.over_non_client = false;
      if (!over_content) return left(t);
      if (!t.in_client) {
        // The request replaces a non-client one.
        t.in_client = w::track_mouse_event(hwnd, w::TME_LEAVE, 0);
        t.non_client = false;
        if (!t.in_client) poll(t, hwnd);
      }
      return inside(t);
    case TrackEvent::NonClientMove:
      t.over_non_client = true;
      t.last_non_client_hit = hit;
      if (!t.non_client) {
        t.non_client = w::track_mouse_event(hwnd, w::TME_LEAVE | w::TME_NONCLIENT, 0);
        t.in_client = false;
        if (!t.non_client) poll(t, hwnd);
      }
      if (!over_content) return left(t);
      return inside(t);
    case TrackEvent::ClientLeave:
      // Over the non-client area now: the leave is of the area crossed out
      // of, and the non-client moves say where the pointer is.
      if (t.over_non_client) return {};
      t.in_client = false;
      return left(t);
    case TrackEvent::NonClientLeave:
      if (!t.over_non_client) return {};
      t.non_client = false;
      t.over_non_client = false;
      return left(t);
    // A Windows timer repeats until it is killed, so it is stopped first; killing it after `poll`
    // would remove the one just armed.
    case TrackEvent::Poll: {
      (void)w::kill_timer(hwnd, window::kPointerTrackingTimer);
      data.frame_requested = false;
      t.polling = false;
      const std::optional<w::Point> at = cursor_in_client(hwnd);
      if (!at) return left(t);
      // Still without a leave request: keep watching.
      if (!t.in_client) poll(t, hwnd);
      // A pointer that was already inside gives no answer, so a resting pointer is not reported
      // again at each tick.
      if (std::exchange(t.inside, true)) return {};
      return {TrackResult::Inside, *at};
    }
  }
  return {};
}

void restart_tracking_poll(WindowData& data, w::Hwnd hwnd) {
  data.frame_requested = false;
  poll(data.pointer.tracking, hwnd);
}

}  // namespace qel_platform_windows::app_window
