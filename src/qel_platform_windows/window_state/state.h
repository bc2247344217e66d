// Reading an app window's state in the units the script uses: the screen
// it is on, its visible frame and client area, whether it is minimised,
// maximised, full screen, visible or focused, and where it goes back to
// when restored.
//
// Windows measures a window with the invisible resize borders that the
// compositor draws outside the visible frame; the frame insets are those
// margins, and every rectangle here has them taken off. They come, in this
// order, from: nothing (full screen); the work area (maximised); the
// compositor's extended frame bounds, when they are plausible (equal left
// and right, each side between 0 and DPI × 8 / 96 + 1); the insets measured
// while the window was restored, scaled to its DPI now; the system's frame
// metrics (none for a frameless or transparent window).
//
// UI thread only; `read` borrows the screen list for its whole computation.
#pragma once

#include <cstdint>
#include <optional>

#include "os/window/types.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/shell/resolved_attributes.h"
#include "qel_platform_windows/window_state/records.h"

namespace qel_platform_windows::window_state {

// None for a null or child window, one that cannot be read, or when no
// screen is found.
std::optional<WindowState> read(os::window::Hwnd hwnd);

// The insets in the window's current state.
FrameInsets frame_insets(os::window::Hwnd hwnd, const os::window::Rect& window_rect);
// The insets the window has when restored: measured (and kept) while it
// is restored, else the kept ones, else the metrics'.
FrameInsets restore_insets(os::window::Hwnd hwnd);
// The compositor's measure of the frame (the window rectangle and its
// extended frame bounds) when plausible at that DPI (0: 96): insets with
// the left one on both sides.
std::optional<FrameInsets> plausible_frame_measure(const os::window::Rect& window, const os::window::Rect& extended,
                                                   uint32_t dpi);

// The window rectangle without the frame insets; none for no window.
std::optional<os::window::Rect> visible_bounds(os::window::Hwnd hwnd);
os::window::Rect shrink(const os::window::Rect& rect, const FrameInsets& insets);
os::window::Rect widen(const os::window::Rect& rect, const FrameInsets& insets);

// FullScreen while the window's full-screen record is present (app windows
// of this thread only), else Maximized when zoomed, else Normal.
WindowMode current_mode(os::window::Hwnd hwnd);

// The resolved attributes of an app window of this thread that is neither
// a child window nor full screen.
std::optional<shell::ResolvedAttributes> chrome_attributes(os::window::Hwnd hwnd);

// The screen the window is on (its nearest monitor's, else the one that
// best holds its visible frame).
std::optional<screens::DisplayId> display_of(os::window::Hwnd hwnd);

// WindowData's pending mode and the full-screen record's restore rectangle;
// nothing for a window that is no app window of this thread.
void record_pending_mode(os::window::Hwnd hwnd, WindowMode mode);
void store_full_screen_placement(os::window::Hwnd hwnd, const os::window::Rect& normal);

// GetDpiForWindow, with 96 for a window that answers 0.
uint32_t window_dpi(os::window::Hwnd hwnd);
bool is_child_window(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::window_state
