// The UI thread's registry of popup windows that have been shown, and their
// click-through: while the registry is not empty a 16 ms thread timer runs,
// and each update (skipped while a mouse button is down, so that a drag
// keeps its window) makes a popup window transparent to the mouse
// (WS_EX_TRANSPARENT) while the cursor is outside its overlay's layout box,
// and takes it back, with a WM_MOUSEMOVE at the cursor, when the cursor
// comes over it. UI thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "os/window/types.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::popup {

inline constexpr unsigned kClickThroughMs = 16;

void register_shown_overlay(os::window::Hwnd popup, const std::weak_ptr<surface::Surface>& surface);
// Removes the window's entries and refreshes the timer.
void unregister_shown_overlay(os::window::Hwnd popup);
// Starts the timer while the registry has entries, stops it when it has none.
void refresh_click_through_timer();
// One update of every shown popup window.
void update_click_through();

std::size_t shown_overlay_count();
bool click_through_timer_running();
void reset_shown_overlays_for_testing();

}  // namespace qel_platform_windows::popup
