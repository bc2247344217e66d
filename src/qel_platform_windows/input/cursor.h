// The pointer cursor: which cursor a window shows at the pointer, chosen
// from the view under it when the window asks (WM_SETCURSOR in the client
// area).
#pragma once

#include <cstdint>
#include <optional>

#include "os/handles.h"
#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

// A cursor to show: a system cursor (an IDC_* id), none at all (hidden), or
// a hosted content's own handle.
struct CursorShape {
  enum class Kind : std::uint8_t { System = 0, Hidden = 1, Own = 2 };
  Kind kind = Kind::System;
  std::uint32_t idc = 0;
  os::Hcursor own;
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// The shape of a CSS cursor byte (1 ... 28); none for auto (0) and for a
// byte out of range, whose choice is left to the content.
std::optional<CursorShape> shape_of_style(std::uint8_t style);
// The shape of a hosted content's answer (0 ... 14); none out of range.
std::optional<CursorShape> shape_of_choice(view::CursorChoice choice);

// The cursor for a logical point of the view tree under `start`.
CursorShape cursor_at(view::View& start, float x, float y);

// Sets the cursor for the pointer's position over `window`: the screen
// position in client pixels divided by `dpi_scale`, hit-tested from the
// root view of that window (the main window's or a further window's).
void update_cursor(surface::Surface& surface, os::window::Hwnd window, float dpi_scale);

// After a batch that changed a view's cursor: the surface's own window
// (main or further) under the pointer is asked again (WM_SETCURSOR with HTCLIENT) when the
// pointer is in its client area, so a stationary pointer sees the new
// cursor. Clears the surface's cursor-changed flag.
void refresh_cursor(surface::Surface& surface);

// Shows a shape: a system cursor is loaded and set (an unloadable one
// leaves the cursor as it is), hidden sets none.
void show_cursor(const CursorShape& shape);

}  // namespace qel_platform_windows::input
