// The window procedure's side of pointer input: the helpers with which the
// mouse rows of the app windows build PointerInput records, and the pen and
// touch pointer messages. Mouse messages that the system made from pen or
// touch input carry a signature in their extra info; those are left to the
// pointer messages, so pen and touch arrive once.
#pragma once

#include <cstdint>
#include <optional>

#include "os/window/window.h"
#include "qel_platform_windows/input/window_pointer.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// Whether `message` is a pen or touch pointer message.
bool is_pointer_message(std::uint32_t message);

// Handles one pen or touch pointer message of the surface's window `hwnd`,
// whose DPI scale is `scale` (input/pen_touch.h); answers whether it was
// consumed (the window procedure then answers 0).
bool handle_pointer_message(surface::Surface& surface, os::window::Hwnd hwnd, std::uint32_t message,
                            os::window::WParam wparam, os::window::LParam lparam, float scale);

// Whether the mouse message being handled was promoted from pen or touch
// input (its extra info carries the pen and touch signature).
bool is_promoted_mouse_message();

// The buttons a mouse message's wParam says are held: bit 0 left, 1 right,
// 2 middle, 3 and 4 the X buttons.
std::uint8_t mouse_buttons_held(os::window::WParam wparam);

// The buttons the mouse holds now (the devices' state, the left and right
// buttons exchanged when the system swaps them), as above.
std::uint8_t mouse_buttons_now();

// The button of a mouse button message: left, right, middle, then the back
// button for XBUTTON1 in the high word of wParam and the forward button for
// anything else; none for other messages.
std::optional<std::uint8_t> mouse_button_of(std::uint32_t message, os::window::WParam wparam);

// The click count of a mouse press: one more than the last press's when it
// is the same button, within the double-click time (the signed difference
// of the message times, so a wrapped tick count still counts) and half the
// double-click rectangle of it; else 1.
std::uint32_t click_count(ClickSeries& series, std::uint8_t button, std::int32_t x, std::int32_t y,
                          std::uint32_t time);

}  // namespace qel_platform_windows::input
