// What every app window owes the user and the script whatever it shows:
// activation reports, the close protocol with its reasons and its short
// wait for the engine, mouse activation of unfocusable windows, track-size
// limits in logical pixels, live aspect-ratio sizing, maximised frameless
// windows that fit the work area, system commands gated by the window's
// attributes, and the marks of the size/move loop and of Alt+F4.
//
// Closing the main window: a WM_CLOSE sends the window event "close
// requested" (2, reason) to node 1; when the window closes on press it
// waits for the engine: a Settle closure posts MSG_CLOSE_CHECK back once
// the engine has handled the event, and the QELC timer (250 ms) closes it
// anyway when the engine does not answer. Whichever comes first destroys
// the window; the other finds nothing to do. Without an engine a window
// that closes on press goes at once.
//
// Close reasons: 0 the close button, 1 Alt+F4, 2 SC_CLOSE from the keyboard
// or the system menu, 3 SC_CLOSE from outside the window (the taskbar, the
// task switcher), 4 any other WM_CLOSE.
#pragma once

#include <array>
#include <cstdint>

#include "os/window/types.h"
#include "qel_platform_windows/app_window/app_window.h"

namespace qel_platform_windows::app_window {

inline constexpr uint32_t kCloseWaitMs = 250;

// WindowData::close_source.
inline constexpr uint8_t kCloseSourceButton = 0;
inline constexpr uint8_t kCloseSourceInside = 1;
inline constexpr uint8_t kCloseSourceOutside = 2;
inline constexpr uint8_t kNoCloseSource = 255;

// The window event to the window's root node: 1 for the main window, else
// its window id.
void send_window_event(surface::Surface& surface, qel_core::records::NodeId node, uint8_t code, uint8_t argument);

// The window's title-bar metrics: the title bar's height and the width its
// caption buttons take from the right, as the app draws them in the client
// area; zeros for a window whose title bar the system draws, or that has
// none.
std::array<float, 4> title_bar_metrics(os::window::Hwnd hwnd);
// After the window's frame changed: a further window sends its title-bar
// metrics (window event 1) when they differ from the ones it sent last; the
// main window puts changed metrics into the surface's environment (the
// title-bar insets: top the height, right the buttons' width).
void report_title_bar_metrics(surface::Surface& surface, os::window::Hwnd hwnd);

// The class of an SC_CLOSE's point (lParam, screen coordinates): no point
// (0 or all ones) is from inside; a point in the window hit-tests as the
// close button or as inside; a point outside (or a window whose rectangle
// cannot be read) is from outside.
uint8_t close_source_of_point(os::window::Hwnd hwnd, os::window::LParam lparam);

// The reason of the coming WM_CLOSE, clearing the marks it reads.
uint8_t take_close_reason(WindowData& data);

// Kills QELC and destroys the main window when its close is still pending.
void finish_close(surface::Surface& surface);

// The content rectangle a WM_SIZING drag keeps at `ratio` (width : height)
// within the size limits (physical pixels), the frame insets around it; the
// edges the drag moves follow, the others stay.
os::window::Rect size_with_aspect(const os::window::Rect& dragged, uint32_t edge, double ratio, double scale,
                                  const window_state::FrameInsets& insets, const shell::ResolvedAttributes& limits);

// Stage 5 of the app-window handler.
Answer handle_window_message(surface::Surface& surface, WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                             os::window::WParam wparam, os::window::LParam lparam);

// Asks the window to close as the keyboard would: an own window's close
// source becomes "inside", then WM_CLOSE is posted.
void request_close(os::window::Hwnd hwnd);

// Whether a zoom toggle may act on the window: not on a disabled,
// invisible or minimised one; always on an own full-screen window; never on
// a null or child window; always on a foreign window; else when the window
// is maximizable, resizable and focusable.
bool can_toggle_zoom(os::window::Hwnd hwnd);

// The main window's state: published with the window metrics when it
// differs from the one the surface reported last.
void report_main_state(surface::Surface& surface);

// A further window's state, once it is shown: sent to the engine (window
// event 0 with the state, to the window's id) when it differs from the one
// sent last. The debounced form waits out a size/move loop, and a change of
// the window's place alone (bounds, content bounds, placement) waits for
// the state timer (150 ms), so that a drag sends one state at its end.
void report_window_state(surface::Surface& surface, uint32_t window_id);
void report_state_debounced(surface::Surface& surface, uint32_t window_id);
inline constexpr uint32_t kStateReportMs = 150;

}  // namespace qel_platform_windows::app_window
