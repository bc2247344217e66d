// Destruction watchers: the services above the window system that keep
// records by window (hot keys, notification-area icons) drop them as the
// window goes.
//
// A watcher is called on the window's thread, synchronously, as each window
// is destroyed: after WM_NCDESTROY, once is_window answers false for it,
// also when its thread ends or a test resets the window system. Watchers
// stay for the process; adding one twice keeps it once.
#pragma once

#include "os/window/types.h"

namespace os::window {

using DestroyWatcher = void (*)(Hwnd hwnd);

// At most 8 watchers (a broken invariant past that).
void watch_window_destruction(DestroyWatcher watcher);

namespace detail {
// The window system's: tells every watcher.
void tell_destruction_watchers(Hwnd hwnd);
}  // namespace detail

}  // namespace os::window
