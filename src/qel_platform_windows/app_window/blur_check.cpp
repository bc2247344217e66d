/*
 * Splits hiding on blur in two steps: the activation handler only filters and posts, and the
 * posted check later walks the owner chain and hides the window. Both steps look up close_on_blur
 * for themselves.
 */
#include "qel_platform_windows/app_window/blur_check.h"

#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;

void on_secondary_activate(w::Hwnd hwnd, w::WParam wparam) {
  // WM_ACTIVATE packs the minimized flag into the high word, so only the low word is compared.
  if ((wparam & 0xFFFF) != w::WA_INACTIVE) return;
  const WindowDataRef data = window_data_of(hwnd);
  if (!data || !data->attributes.close_on_blur) return;
  (void)w::post_message(hwnd, window::MSG_CHECK_BLUR, 0, 0);
}

void check_blur(surface::Surface& surface, std::uint32_t window_id) {
  const AppWindowRef window = window_record_by_id(surface, window_id);
  // The state may have changed while the message was queued, so a window already gone or hidden
  // ends here.
  if (!window || window->hidden || window->closed || !w::is_window_visible(window->hwnd)) return;
  // Up the owner chain from the focused window: this window on the way
  // means the focus is still with it.
  for (w::Hwnd at = w::get_foreground_window(); at; at = w::get_window(at, w::GW_OWNER)) {
    if (at == window->hwnd) return;
  }
  // Also reached when there is no foreground window, as the loop body then never runs.
  const WindowDataRef data = window_data_of(window->hwnd);
  if (data && data->attributes.close_on_blur) hide_window(surface, window_id, kHiddenByBlur);
}

}  // namespace qel_platform_windows::app_window
