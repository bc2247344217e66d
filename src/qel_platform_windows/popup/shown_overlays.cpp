/*
 * Keeps a per-thread list of popup windows and, from a timer, switches each one's
 * WS_EX_TRANSPARENT style by whether the cursor hits its overlay. Adding an entry does not start
 * the timer; refresh_click_through_timer must be called afterwards, while removal calls it itself.
 * The timer's callback also refreshes, so the timer stops once the list has run empty.
 */
#include "qel_platform_windows/popup/shown_overlays.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/pointer_messages.h"
#include "qel_platform_windows/popup/overlay_windows.h"

namespace qel_platform_windows::popup {

namespace w = os::window;

namespace {

struct ShownOverlay {
  w::Hwnd window;
  // Weak, so that the registry does not keep a closed surface alive.
  std::weak_ptr<surface::Surface> surface;
};

thread_local std::vector<ShownOverlay> t_shown;
thread_local std::uintptr_t t_timer = 0;

void timer_proc(w::Hwnd, std::uint32_t, std::uintptr_t, std::uint32_t) {
  update_click_through();
  refresh_click_through_timer();
}

}  // namespace

void register_shown_overlay(w::Hwnd popup, const std::weak_ptr<surface::Surface>& surface) {
  t_shown.push_back({popup, surface});
}

void unregister_shown_overlay(w::Hwnd popup) {
  std::erase_if(t_shown, [popup](const ShownOverlay& s) { return s.window == popup; });
  refresh_click_through_timer();
}

void refresh_click_through_timer() {
  if (!t_shown.empty() && t_timer == 0) {
    // If the timer cannot be made, t_timer stays 0 and the next refresh tries again.
    if (auto timer = w::set_timer(w::Hwnd{}, 0, kClickThroughMs, timer_proc)) t_timer = *timer;
  } else if (t_shown.empty() && t_timer != 0) {
    (void)w::kill_timer(w::Hwnd{}, std::exchange(t_timer, 0));
  }
}

void update_click_through() {
  if (input::mouse_buttons_now() != 0) return;
  const w::Point cursor = w::get_cursor_pos();
  // Copied: a style change sends messages that may change the registry.
  const std::vector<ShownOverlay> shown = t_shown;
  for (const ShownOverlay& entry : shown) {
    const surface::SurfaceRef surface = entry.surface.lock();
    // Dead entries are only passed over; unregister_shown_overlay removes them.
    if (!surface || !w::is_window(entry.window)) continue;
    const bool hit = overlay_hit(*surface, entry.window, cursor);
    const auto ex = static_cast<std::uint32_t>(w::get_window_long(entry.window, w::GWL_EXSTYLE));
    // WS_EX_TRANSPARENT is 0x20: a style of 0x28 becomes 0x08 on a hit, and 0x08 becomes 0x28 on a
    // miss. Other bits are kept.
    const std::uint32_t wanted = hit ? ex & ~w::WS_EX_TRANSPARENT : ex | w::WS_EX_TRANSPARENT;
    if (wanted == ex) continue;
    (void)w::set_window_long(entry.window, w::GWL_EXSTYLE, wanted);
    // A resting cursor may produce no move of its own, so one is posted to start the hover. Its
    // button flags are 0 because the update returns early while a button is down.
    if (hit) {
      const w::Point client = w::screen_to_client(entry.window, cursor);
      (void)w::post_message(entry.window, w::WM_MOUSEMOVE, 0, w::make_lparam(client.x, client.y));
    }
  }
}

std::size_t shown_overlay_count() { return t_shown.size(); }
bool click_through_timer_running() { return t_timer != 0; }

void reset_shown_overlays_for_testing() {
  t_shown.clear();
  if (t_timer != 0) (void)w::kill_timer(w::Hwnd{}, std::exchange(t_timer, 0));
}

}  // namespace qel_platform_windows::popup
