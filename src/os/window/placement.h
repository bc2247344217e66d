// A window's placement: its show state, the rectangle it has when restored
// and whether a minimised window restores maximised.
//
// The normal rectangle is in workspace coordinates: screen coordinates
// minus the offset of the work area from the monitor's top-left corner on
// the monitor that holds the rectangle (the taskbar's room above or left
// of it). A tool window (WS_EX_TOOLWINDOW) uses screen coordinates. While
// the window is minimised or maximised the normal rectangle is its restore
// rectangle, else its window rectangle. Minimised windows sit at
// (-32000, -32000).
#pragma once

#include <cstdint>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"
#include "os/window/window_values.h"

namespace os::window {

// Subject: the window handle in hexadecimal ("0x...").
inline constexpr os::testing::FaultPoint kFaultSetWindowPlacement{"os::window::set_window_placement"};

struct WindowPlacement {
  uint32_t length = kWindowPlacementLength;
  uint32_t flags = 0;  // WPF_RESTORETOMAXIMIZED
  uint32_t show_command = SW_SHOWNORMAL;
  Point min_position{-1, -1};
  Point max_position{-1, -1};
  Rect normal_position;
};

// show_command: SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED or SW_SHOWNORMAL (also
// for a hidden window). ERROR_INVALID_WINDOW_HANDLE for no window.
Result<WindowPlacement> get_window_placement(Hwnd hwnd);
// Gives the window the normal rectangle and the show command's state:
// SW_HIDE hides it, the minimising commands minimise it (restoring
// maximised with WPF_RESTORETOMAXIMIZED), SW_SHOWMAXIMIZED maximises it,
// the others show it restored (SW_SHOWNA and SW_SHOWNOACTIVATE without
// activating it). ERROR_INVALID_PARAMETER for a length other than 44,
// ERROR_INVALID_WINDOW_HANDLE for no window.
Result<void> set_window_placement(Hwnd hwnd, const WindowPlacement& placement);

}  // namespace os::window
