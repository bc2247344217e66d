// Full screen: an app window gives up its frame and covers its monitor,
// keeping its placement and frame style to go back to.
#pragma once

#include <cstdint>

#include "os/window/types.h"

namespace qel_platform_windows::window_state {

// The frame style bits a full-screen window gives up and gets back.
inline constexpr uint32_t kFullScreenStyleBits = 0x80CF'0000;

// Toggles full screen when the window's state differs from `on`.
void set_full_screen(os::window::Hwnd hwnd, bool on);
// For an app window of this thread that is not a child window: leaving
// puts the saved style and placement back; entering saves them and covers
// the nearest monitor with a popup. The window then repaints whole.
void toggle_full_screen(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::window_state
