#include "qel_platform_windows/app_window/render_entry.h"

namespace qel_platform_windows::app_window {

void render_window(surface::Surface&, os::window::Hwnd) {}

}  // namespace qel_platform_windows::app_window
