// The SDL2 display backend: real windows on a desktop (or under Xvfb).
//
// SDL lives on the thread that created the backend (the UI thread) and no
// other thread calls it. Each top-level window of that thread gets one SDL
// window when it is first shown (hidden, child and message-only windows
// never do), sized to its client area and, when the window has a menu bar,
// the bar above it, which shows the bar's picture (os/window/menu_drawing.h)
// and whose presses reach the window as presses on its bar. An owned window without
// a caption (an overlay, a tooltip) gets a borderless SDL window that the
// window manager neither places nor focuses; it never takes the
// activation from its owner. Popup menus (track_popup_menu, the bar's
// menus) are SDL windows of the backend's own, driven by the mouse and the
// keys while their tracking loop runs. SIGINT and SIGTERM are the window
// system's (end_signals.h): SDL installs no handlers of its own. Without a
// display (SDL finds only a driver that draws into memory) create_backend
// fails. SDL's events become window messages
// there: a resize becomes the window system's set_window_pos sequence
// (WM_WINDOWPOSCHANGED, WM_SIZE) for the new client size, a close request
// the posted WM_SYSCOMMAND SC_CLOSE that def_window_proc turns into
// WM_CLOSE and the destroy; focus changes activate the window or hand the
// foreground to another program. Mouse, wheel and key events go through
// send_input (os/window/input.h) as the same input the injector gives:
// mouse points in the SDL window's client coordinates, keys through one
// scancode table (sdl_input.h) with the text SDL reports for a key-down
// attached for translate_message, SDL's own text without a key as
// characters. A borderless (WS_POPUP) window installs SDL's hit test, which
// asks the procedure WM_NCHITTEST and lets the window manager drag at
// HTCAPTION and size at the HT* edges. set_cursor's system cursors become
// SDL's. Every post or send to the UI thread's queue
// pushes an SDL user event, so a queue blocked in SDL's event wait wakes.
// The windows' composed images (os/gfx) reach the window surfaces by dirty
// rectangles, on the UI thread, when the compositor says a window changed.
// Under X every window's WM_CLASS (name and class) is the process's
// application identity (notify::set_process_app_id), so a taskbar groups
// each application's windows apart from another's run by the same program.
// A window whose X window another client destroyed (as its DestroyNotify
// says, or the first request for it that fails, whichever comes first) is
// closed as its close button closes it (the X errors of the requests still
// on their way are let pass, sdl_x11.h); one still shown a second later, its close refused or
// left to the script, is shown again in a new X window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "os/window/backend.h"

namespace os::window::sdl {

inline constexpr std::string_view kName = "sdl";

// Initialises SDL video on the calling thread; null when it cannot (no
// display), with SDL's reason in `error` when given.
std::shared_ptr<Backend> create_backend(std::string* error = nullptr);

namespace testing {
// SDL's id of the window's SDL window; 0 when it has none (or the SDL
// backend is not the installed one).
uint32_t sdl_window_id(Hwnd hwnd);
}  // namespace testing

}  // namespace os::window::sdl
