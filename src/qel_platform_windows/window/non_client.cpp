#include "qel_platform_windows/window/non_client.h"

#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"

namespace qel_platform_windows::window {

window_state::FrameInsets non_client_thickness(os::window::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  const auto cached = [&] { return data && data->non_client_cache ? *data->non_client_cache : window_state::FrameInsets{}; };
  if (!os::window::is_window(hwnd)) return cached();
  const os::window::Rect outer = os::window::get_window_rect(hwnd);
  const os::window::Rect client = os::window::get_client_rect(hwnd);
  const os::window::Point origin = os::window::client_to_screen(hwnd, {0, 0});
  const window_state::FrameInsets thickness{origin.x - outer.left, origin.y - outer.top,
                                            outer.right - (client.right + origin.x),
                                            outer.bottom - (client.bottom + origin.y)};
  if (client.empty()) return data && data->non_client_cache ? *data->non_client_cache : thickness;
  if (data) data->non_client_cache = thickness;
  return thickness;
}

}  // namespace qel_platform_windows::window
