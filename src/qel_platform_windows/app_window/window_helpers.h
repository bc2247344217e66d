// Small operations on an app window that the window shell, the drawing code
// and the input code share: its window id, its pointer tracking timer, and
// its plain background.
//
// Each first checks that the handle is one of this thread's app windows
// (window_data_of): a window of another thread or process, of another
// class, or without a record is left alone.
#pragma once

#include <cstdint>
#include <optional>

#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::app_window {

// The surface's main window; further windows have their own ids.
inline constexpr uint32_t kMainWindowId = 1;
// The pointer tracking timer's period.
inline constexpr uint32_t kPointerTrackingMs = 16;

// The window's id: 1 for a main window, a secondary window's id in its
// surface's window list (none while it has none), none for any window that
// is not an app window of this thread.
std::optional<uint32_t> window_id_from_hwnd(os::window::Hwnd hwnd);

// Marks the window's frame as requested and (re)starts its one-shot pointer
// tracking timer (`QELL`, 16 ms); the window hears it as WM_TIMER. Nothing
// for a window that is not an app window of this thread. A failing
// SetTimer is ignored.
void request_frame_timer(os::window::Hwnd hwnd);

// The opaque colour a window of the surface shows where its views draw
// nothing (RGBA, red in the top byte): white in the light appearance,
// RGB(10, 10, 10) in the dark one.
uint32_t background_colour(const surface::Surface& surface);

// What the main window's frames start from: transparent (0) when its
// background shows through, else the surface's background colour.
uint32_t main_frame_background(surface::Surface& surface);

// Fills the window's client area with `rgba` (red in the top byte) through
// its window DC. A window without a DC is left as it is.
void fill_background(os::window::Hwnd hwnd, uint32_t rgba);

// Paints the main window's client area with the surface's background
// colour, unless its background shows through: what shows before the first
// frame and in newly exposed area until the next.
void fill_main_background(surface::Surface& surface, os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::app_window
