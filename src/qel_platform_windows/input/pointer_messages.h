// The window procedure's side of pointer input: button, move, leave,
// capture and pen and touch pointer messages become PointerInput records
// for the pointer dispatch. Mouse messages that the system made from pen or
// touch input are dropped, so pen and touch arrive once, as pointer
// messages; the first held button takes the mouse capture and the release
// of the last gives it back.
#pragma once

#include <cstdint>

#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// Whether `message` is one of the pointer messages this handles.
bool is_pointer_message(std::uint32_t message);

// Handles one pointer message of the surface's window `hwnd`, whose DPI
// scale is `scale`; answers whether it was consumed (the window procedure
// then answers 0).
bool handle_pointer_message(surface::Surface& surface, os::window::Hwnd hwnd, std::uint32_t message,
                            os::window::WParam wparam, os::window::LParam lparam, float scale);

// The click count of a mouse press: one more than the last press's when it
// is the same button, within the double-click time and half the
// double-click rectangle of it; else 1.
std::uint32_t click_count(ClickSeries& series, std::uint8_t button, std::int32_t x, std::int32_t y,
                          std::uint32_t time);

}  // namespace qel_platform_windows::input
