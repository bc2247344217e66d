// Where an app window's frame is drawn: WM_PAINT and MSG_FRAME_READY of a
// drawable window call `render_window`, which draws the surface's root view
// into the window's target (render/window_frame.h).
#pragma once

#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::app_window {

void render_window(surface::Surface& surface, os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::app_window
