// The message sequences that window operations send to the procedure,
// synchronously and in this order. This is the contract callers build on
// (and the table the window system's tests check, operation by operation).
//
// Creation sends WM_GETMINMAXINFO to top-level windows only; WM_SIZE and
// WM_MOVE end it. A WM_NCCREATE answer of 0 stops creation (WM_NCDESTROY
// follows), a WM_CREATE answer of -1 destroys the window (WM_DESTROY,
// WM_NCDESTROY); create_window then fails with code 0. Showing with
// activation sends WM_ACTIVATEAPP only when the thread had no active window,
// and WM_SETFOCUS comes from def_window_proc of WM_ACTIVATE. WM_SIZE and
// WM_MOVE after a move or size come from def_window_proc of
// WM_WINDOWPOSCHANGED, WM_GETMINMAXINFO from that of WM_WINDOWPOSCHANGING
// (windows with a sizing frame or caption, when the size changes).
#pragma once

#include <cstdint>
#include <span>

#include "os/window/window_values.h"

namespace os::window::sequences {

inline constexpr uint32_t kCreateTopLevel[] = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE,
                                               WM_CREATE,        WM_SIZE,     WM_MOVE};
inline constexpr uint32_t kCreateMessageOnlyOrChild[] = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE};
inline constexpr uint32_t kCreateRefusedByNcCreate[] = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY};
inline constexpr uint32_t kCreateRefusedByCreate[] = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE,
                                                      WM_CREATE,        WM_DESTROY,  WM_NCDESTROY};
inline constexpr uint32_t kShowActivatingFirstWindow[] = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP,
                                                          WM_NCACTIVATE, WM_ACTIVATE,          WM_SETFOCUS,
                                                          WM_WINDOWPOSCHANGED};
inline constexpr uint32_t kShowWithoutActivation[] = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};
// Hiding the thread's only active window: it is deactivated and nothing
// takes its place.
inline constexpr uint32_t kHideLastActive[] = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                               WM_NCACTIVATE, WM_ACTIVATE,          WM_ACTIVATEAPP,
                                               WM_KILLFOCUS};
inline constexpr uint32_t kHideInactive[] = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};
inline constexpr uint32_t kMoveAndSize[] = {WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO,    WM_NCCALCSIZE,
                                            WM_WINDOWPOSCHANGED,  WM_SIZE,             WM_MOVE};
inline constexpr uint32_t kMoveOnly[] = {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE};
inline constexpr uint32_t kFrameChanged[] = {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED};
// A frame change that moves and sizes the client area of a window that
// stays (a menu bar attached or removed).
inline constexpr uint32_t kFrameChangedClient[] = {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE,
                                                   WM_MOVE};
// Destroying a hidden window without children.
inline constexpr uint32_t kDestroyHidden[] = {WM_DESTROY, WM_NCDESTROY};
// Destroying the visible, active, only window of the thread.
inline constexpr uint32_t kDestroyVisibleActive[] = {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE,
                                                     WM_ACTIVATE,          WM_ACTIVATEAPP,      WM_KILLFOCUS,
                                                     WM_DESTROY,           WM_NCDESTROY};
// Maximising a hidden window: shown, activated and sized over the work area.
inline constexpr uint32_t kMaximizeHidden[] = {WM_GETMINMAXINFO, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
                                               WM_ACTIVATEAPP,   WM_NCACTIVATE, WM_ACTIVATE,
                                               WM_SETFOCUS,      WM_NCCALCSIZE, WM_WINDOWPOSCHANGED,
                                               WM_SIZE,          WM_MOVE};

}  // namespace os::window::sequences
