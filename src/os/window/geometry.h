// The window system's geometry internals shared by its files: the monitor
// of a window, the DPI a move brings, the frame the compositor sees, and
// the resets of the geometry modules' process-wide state. Internal to
// os/window.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/state.h"
#include "os/window/types.h"

namespace os::window::detail {

// The monitor that holds a screen rectangle (the nearest when none does)
// and its areas and DPI; without monitors, the default monitor's areas at
// 96 DPI and a null handle, so windows still lay out.
struct MonitorAreas {
  Hmonitor monitor;
  Rect monitor_rect;
  Rect work;
  uint32_t dpi = 96;
};
MonitorAreas monitor_areas_for_rect(const Rect& screen);
MonitorAreas primary_monitor_areas();
// The rectangle around every monitor (the default monitor's without any).
Rect virtual_screen();
// The window's top-level window's rectangle (its restore rectangle while
// minimised).
MonitorAreas monitor_areas_for_window(const Window& w);
// The DPI of the monitor nearest the rectangle; `fallback` without monitors.
uint32_t dpi_for_rect(const Rect& screen, uint32_t fallback);

// A top-level window that is about to take `target` (screen): when the
// monitor there has another DPI, the window and its children take it
// (`changed`) and the window gets WM_DPICHANGED with the suggested
// rectangle at target's top-left. False when the window is gone afterwards.
bool follow_monitor_dpi(Window& w, const Rect& target, bool& changed);
// The window and its descendants take the DPI (no message).
void set_window_dpi(Window& w, uint32_t dpi);

// Shows the window restored to its restore rectangle (position.cpp).
bool show_restored(Window& w, bool activate_it);

// The top-level window a window's parents lead to (the handle itself for a
// top-level window or one that is no window).
Hwnd root_window(Hwnd hwnd);

// The screen rectangle of a window (a child's converted from its parent's
// client coordinates).
Rect screen_rect_of(const Window& w);

// DWMWA_EXTENDED_FRAME_BOUNDS: the window rectangle without the invisible
// resize border (placement.cpp).
Rect extended_frame_bounds(const Window& w);
// DWMWA_VISIBLE_FRAME_BORDER_THICKNESS of the window: 1 with a frame, 0
// without.
uint32_t visible_frame_border(const Window& w);

// The modal move or size loop of def_window_proc's SC_MOVE and SC_SIZE
// (size_move.cpp): `command` the system command with its low bits, `at`
// lParam's screen point (0: none).
void run_size_move(Hwnd hwnd, uint32_t command, LParam at);

// A window leaves: its records in the geometry modules' tables go
// (appearance.cpp; the pointers' part in pointer.cpp).
void forget_geometry_window(Hwnd hwnd);
void forget_pointer_window(Hwnd hwnd);

// def_window_proc of WM_SETICON and WM_GETICON (icon.cpp).
LResult set_window_icon(Window& w, WParam kind, Hicon icon);
LResult get_window_icon(const Window& w, WParam kind);
// def_window_proc of the pointer messages: the primary pointer's promoted
// mouse input (pointer.cpp).
void promote_pointer_message(const Window& w, uint32_t message, WParam wparam, LParam lparam);
// A retrieved pointer message's frames become the thread's; a raw pointer
// node is formed for its window (pointer.cpp).
void take_pointer_frames(ThreadQueue& q, const Node& node);
bool form_pointer(ThreadQueue& q, Node& node);
// The window of this thread under a screen point, as mouse input finds it
// (input.cpp); `foreign` the other thread's top-level window that ends the
// search.
Hwnd window_at(ThreadQueue& q, Point screen, Hwnd first, Hwnd& foreign);

// The process-wide state of the geometry modules as at start.
void reset_monitors();
void reset_size_move_script();
void reset_pointer_state();
void reset_appearance();
void reset_icons();

}  // namespace os::window::detail
