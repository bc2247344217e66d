#include "qel_platform_windows/window_state/full_screen.h"

#include "os/window/monitors.h"
#include "os/window/placement.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::window_state {

namespace w = os::window;

void set_full_screen(w::Hwnd hwnd, bool on) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  const bool full = data && data->full_screen;
  if (full != on) toggle_full_screen(hwnd);
}

void toggle_full_screen(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data || is_child_window(hwnd)) return;
  const uint32_t style = static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_STYLE));
  if (data->full_screen) {
    const FullScreenSave saved = *data->full_screen;
    data->full_screen.reset();
    (void)w::set_window_long(hwnd, w::GWL_STYLE, (style & ~kFullScreenStyleBits) | saved.style_bits);
    (void)w::set_window_placement(hwnd, saved.placement);
    (void)w::set_window_pos(hwnd, {}, 0, 0, 0, 0,
                            w::SWP_NOOWNERZORDER | w::SWP_FRAMECHANGED | w::SWP_NOZORDER | w::SWP_NOMOVE |
                                w::SWP_NOSIZE);
  } else {
    // The insets of the restored frame are measured now, while the window
    // still has it: the full-screen window's state reports its way back
    // through them.
    (void)restore_insets(hwnd);
    auto placement = w::get_window_placement(hwnd);
    auto info = w::get_monitor_info(w::monitor_from_window(hwnd, w::MONITOR_DEFAULTTONEAREST));
    if (!placement || !info) return;
    data->full_screen = FullScreenSave{*placement, style & kFullScreenStyleBits};
    (void)w::set_window_long(hwnd, w::GWL_STYLE, (style & ~kFullScreenStyleBits) | w::WS_POPUP);
    (void)w::set_window_pos(hwnd, {}, info->monitor.left, info->monitor.top, info->monitor.width(),
                            info->monitor.height(), w::SWP_NOOWNERZORDER | w::SWP_FRAMECHANGED);
  }
  // The frame changed: the menu bar goes or comes back, and the window
  // repaints whole.
  if (surface::SurfaceRef surface = data->surface.lock()) {
    menu::install_menu_bar(*surface, hwnd);
    app_window::report_title_bar_metrics(*surface, hwnd);
    (void)w::invalidate_rect(hwnd, nullptr, false);
    surface::request_redraw_all(*surface);
  }
}

}  // namespace qel_platform_windows::window_state
