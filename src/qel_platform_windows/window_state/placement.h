// Giving a window its size, position and mode in logical pixels on a
// chosen screen: window creation, the window commands and the main
// window's start use these. Each does nothing for a null or child window
// and leaves the window as it is when a system call fails. The screen list
// is released before any call that sends the window messages.
#pragma once

#include <optional>
#include <utility>

#include "os/window/types.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/window_state/records.h"

namespace qel_platform_windows::window_state {

struct LogicalPoint {
  float x = 0, y = 0;
};

// Gives the window the restore rectangle (the placement's bounds on the
// screen that best holds them) and the mode. A hidden window keeps it for
// when it is shown (its pending mode); a visible one takes it now.
void apply_placement(os::window::Hwnd hwnd, const WindowPlacement& placement);

// A hidden window takes the mode when shown; a minimised one stays
// minimised and restores into it.
void set_mode(os::window::Hwnd hwnd, WindowMode mode);

// The client size in logical pixels at the window's DPI (each side at
// least one pixel).
void set_logical_content_size(os::window::Hwnd hwnd, float width, float height);
// The client size in physical pixels (each side at least 1).
void set_content_size(os::window::Hwnd hwnd, int32_t width, int32_t height);

// A content size asked for in points (each axis optional): nothing for a
// maximised, minimised or full-screen window; otherwise each given axis
// that is positive and finite becomes points times the window's scale,
// rounded up (saturating; the others keep the client size), and the client
// area takes that size unless it has it already.
void request_content_size(os::window::Hwnd hwnd, std::optional<float> width, std::optional<float> height);

// After the window was sized at the system's default position: a window
// whose visible frame leaves its screen's work area is centred in it.
void ensure_on_screen(os::window::Hwnd hwnd, float width, float height);

// Sizes the client area (shrunk to fit the work area) and places the
// window: at the point, kept inside the work area, or centred in the area
// or in the work area. The screen is the one that best holds the point's
// or the area's rectangle, else the display's, else the primary, else the
// first. Runs twice, since the first move may change the window's DPI.
void place_on_screen(os::window::Hwnd hwnd, float width, float height, std::optional<LogicalPoint> point,
                     std::optional<LogicalRect> area, std::optional<screens::DisplayId> display);

// The client size divided by the window's scale; none when it cannot be
// read.
std::optional<std::pair<float, float>> client_size_logical(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::window_state
