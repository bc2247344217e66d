// Presses outside the application's popups: when the application loses
// activation, or the pointer presses a window's frame, the engine hears of
// it (EngineEvent PopupPressPosition, the pointer in the owner window's
// logical pixels) so that it can dismiss the popups that window owns.
// Windows without popups report nothing. UI thread only.
#pragma once

#include <cstdint>

#include "os/window/types.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::popup {

// Whether the message counts as a press outside the window's popups:
// WM_ACTIVATEAPP losing activation, the frame's press and double-click
// messages and MSG_OUTSIDE_PRESS.
bool is_outside_press(std::uint32_t message, os::window::WParam wparam);

// Reports the press for the first popup `hwnd` owns; nothing without one
// or without an engine.
void report_outside_press(surface::Surface& surface, os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::popup
