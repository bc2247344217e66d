#include "qel_platform_windows/window_state/modes.h"

#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::window_state {

namespace w = os::window;

bool can_toggle_full_screen(w::Hwnd hwnd) {
  if (!hwnd || !w::is_window(hwnd)) return false;
  if (!w::is_window_enabled(hwnd) || !w::is_window_visible(hwnd) || w::is_iconic(hwnd)) return false;
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return false;
  if (data->full_screen) return true;
  if (is_child_window(hwnd)) return false;
  const uint32_t style = static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_STYLE));
  return (style & w::WS_THICKFRAME) != 0 && (style & w::WS_MAXIMIZEBOX) != 0;
}

bool note_requested_mode(w::Hwnd hwnd, WindowMode mode) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  const bool same = mode == current_mode(hwnd);
  if (data && data->requested_mode) {
    if (!same && *data->requested_mode == mode) return false;
  } else if (same) {
    return false;
  }
  if (!data) return true;
  data->requested_mode = same ? std::nullopt : std::optional(mode);
  if (surface::SurfaceRef surface = data->surface.lock()) {
    if (data->kind == app_window::WindowKind::Main) {
      app_window::report_main_state(*surface);
    } else {
      app_window::report_window_state(*surface, data->window_id);
    }
  }
  return true;
}

std::optional<WindowMode> requested_mode(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  return data ? data->requested_mode : std::nullopt;
}

}  // namespace qel_platform_windows::window_state
