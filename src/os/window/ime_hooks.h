// What the window system asks of the input method (os/ime), which sits
// above it: the input method installs these when it is first used, so a
// program that never touches it sees no input-method messages.
//
// `focus_changed` runs on the thread whose focus moves, just before
// WM_KILLFOCUS goes to the window losing the focus (gained false) and just
// before WM_SETFOCUS goes to the window gaining it (gained true).
// `default_composition` is def_window_proc's answer to WM_IME_COMPOSITION:
// a window that does not handle compositions itself gets the result string
// as WM_IME_CHAR messages (and so as WM_CHAR).
#pragma once

#include "os/window/types.h"

namespace os::window {

struct ImeHooks {
  void (*focus_changed)(Hwnd hwnd, bool gained) = nullptr;
  LResult (*default_composition)(Hwnd hwnd, WParam wparam, LParam lparam) = nullptr;
};

// Null removes them. The hooks must stay valid while installed.
void install_ime_hooks(const ImeHooks* hooks);

namespace detail {
void ime_focus_changed(Hwnd hwnd, bool gained);
LResult ime_default_composition(Hwnd hwnd, WParam wparam, LParam lparam);
}  // namespace detail

}  // namespace os::window
