// The links between windows: parents, owners and the enabled state.
//
// A child window (WS_CHILD) lies in its parent's client area and moves
// with it; a top-level window may have an owner (CreateParams::parent of a
// window without WS_CHILD, or GWLP_HWNDPARENT), which it stays in front of
// and is destroyed with. A disabled window (WS_DISABLED) gets no mouse
// input and cannot be activated by a press: input routing passes over it.
#pragma once

#include <cstdint>

#include "os/status.h"
#include "os/window/types.h"

namespace os::window {

bool is_window_enabled(Hwnd hwnd);
// Answers whether the window was disabled before. A change sends
// WM_ENABLE (wParam the new state); disabling takes the keyboard focus and
// the capture from the window and its descendants.
bool enable_window(Hwnd hwnd, bool enable);

// GA_PARENT: the parent (null for a top-level window: the desktop has no
// handle here); GA_ROOT: the top-level window the parents lead to; GA_ROOTOWNER:
// that window's owner chain to its end. Null for a handle that is no window.
Hwnd get_ancestor(Hwnd hwnd, uint32_t kind);
// GW_OWNER: the owner; null for another relation.
Hwnd get_window(Hwnd hwnd, uint32_t relation);
// Makes `parent` the window's parent (null: none, a top-level window)
// and answers the old one (null for none); the window keeps its
// coordinates, now in the new parent's client area, and takes the new
// top-level window's DPI. ERROR_INVALID_WINDOW_HANDLE when either is no
// window of this thread (or a message-only one), ERROR_INVALID_PARAMETER
// when the parent is the window or lies inside it.
Result<Hwnd> set_parent(Hwnd hwnd, Hwnd parent);

}  // namespace os::window
