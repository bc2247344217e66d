// The thread's foreground record: the app window the program last brought
// to the foreground. When that window hides or is destroyed the record is
// cleared and the surface's main window, when it is another visible
// window, takes the foreground back, so that closing a further window the
// program focused leaves the user in the app rather than in whatever
// window the system picks next.
#pragma once

#include "os/window/types.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::app_window {

// `hwnd` was brought to the foreground by the program.
void note_foreground(os::window::Hwnd hwnd);

// The window that holds the record, if any.
os::window::Hwnd foreground_record();

// `hwnd` hides or is destroyed: when it holds the record the record is
// cleared and the main window of `surface` is brought to the foreground when it is another window that exists and is
// visible.
void hand_over_foreground(surface::Surface& surface, os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::app_window
