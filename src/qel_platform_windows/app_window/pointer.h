// The mouse rows of the app windows' message table: button, move, wheel,
// capture and leave messages become pointer events of the window's view
// tree (input::dispatch_pointer_event) and wheel records (input::wheel_input).
//
// Positions are client pixels divided by the window's scale. The first
// button pressed in a window takes the mouse capture and the release of the
// last one gives it back, so a drag that leaves the window keeps its
// moves; a capture lost while buttons are down cancels them, at (-1, -1).
// Presses count clicks through the window's last press, whatever the
// message (a WM_LBUTTONDBLCLK is a press like the others). Mouse messages
// the system promoted from pen or touch input give no event: those arrive
// as pointer messages.
#pragma once

#include <cstdint>

#include "os/window/window.h"
#include "qel_platform_windows/app_window/app_window.h"

namespace qel_platform_windows::app_window::pointer {

// WM_MOUSEMOVE, the button messages, the wheel messages, WM_CAPTURECHANGED
// and WM_MOUSELEAVE.
bool is_mouse_message(uint32_t message);

// One of those messages of `hwnd`, whose scale is `scale`.
Answer handle_mouse_message(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                            os::window::WParam wparam, os::window::LParam lparam, float scale);

Answer on_mouse_move(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, os::window::WParam wparam,
                     os::window::LParam lparam, float scale);
Answer on_button_down(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                      os::window::WParam wparam, os::window::LParam lparam, float scale);
Answer on_button_up(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                    os::window::WParam wparam, os::window::LParam lparam, float scale);
Answer on_wheel(surface::Surface& surface, os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                os::window::LParam lparam, float scale);
Answer on_capture_changed(surface::Surface& surface, WindowData& data);
Answer on_mouse_leave(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd);
// WM_TIMER with the pointer tracking timer: the cursor is looked at again.
Answer on_tracking_timer(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, float scale);

}  // namespace qel_platform_windows::app_window::pointer
