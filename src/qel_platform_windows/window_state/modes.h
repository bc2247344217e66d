// Window modes of the application's own windows (normal, maximized, full
// screen): whether a window may change to or from full screen, and the
// memory of a mode the script asked for.
//
// UI thread only.
#pragma once

#include <optional>

#include "os/window/types.h"
#include "qel_platform_windows/window_state/records.h"

namespace qel_platform_windows::window_state {

// False for a disabled, invisible or minimised window. True for an own
// window that is full screen (it may always leave); otherwise true only for
// an own top-level window with a sizing frame and a maximize box.
bool can_toggle_full_screen(os::window::Hwnd hwnd);

// Notes that the script asked for `mode`. A request for the mode the window
// has clears a remembered one; another mode is remembered. A request that
// changes nothing (the window already has the mode and none is remembered,
// or the mode it asks for is the one remembered) is not noted. A noted
// request makes the window's surface report the window's state (a
// secondary window by its id, the main window by its own report). Answers
// whether the request was noted.
bool note_requested_mode(os::window::Hwnd hwnd, WindowMode mode);

// The mode remembered for the window; none when none is, or for a window
// that is not an own window.
std::optional<WindowMode> requested_mode(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::window_state
