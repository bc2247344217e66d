// The frame around a window's client area, in physical pixels.
#pragma once

#include "os/window/types.h"
#include "qel_platform_windows/window_state/records.h"

namespace qel_platform_windows::window {

// Left, top, right and bottom thickness between the window rectangle and
// its client area. An app window keeps the last value measured with a
// client area, which answers while the client area is empty (minimised)
// or the window cannot be read; without it a window that cannot be read
// has 0 on every side.
window_state::FrameInsets non_client_thickness(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::window
