// Pass-through windows: a window whose pointer events are "box-none" lets
// the mouse through to the windows beneath it wherever the cursor is over
// nothing but its root view, and takes it wherever a view of its content is
// under the cursor. The window's WS_EX_TRANSPARENT is switched as the cursor
// moves: a registry of such windows on the UI thread, a 16 ms thread timer
// that runs while one of them is on screen, and a hit test of the window's
// view tree at the cursor, made only when the cursor moved or the view tree
// may have changed (the pass-through generation), and never while a mouse
// button is held, so that a drag keeps its window. The registry is borrowed
// only briefly, never across a hit test or a style change, whose messages
// may come back here.
//
// The popup windows of overlays join the same registry once shown: each
// takes the mouse only while the cursor is over its overlay's content, and
// one that takes it again hears a WM_MOUSEMOVE at the cursor at once. The
// timer runs while any overlay is registered. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "os/window/types.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::shell {

inline constexpr std::uint32_t kPassThroughMs = 16;

// Enters the window (after removing its old entries), raises the
// generation, refreshes the timer and, when the window is on screen,
// updates it.
void register_pass_through(const surface::SurfaceRef& surface, os::window::Hwnd window, std::uint32_t window_id);
// Enters an overlay's popup window (after removing its old entries),
// refreshes the timer and updates it.
void register_overlay_pass_through(os::window::Hwnd popup, const std::weak_ptr<surface::Surface>& surface);
// Removes the window's entries, then refreshes the timer.
void unregister_pass_through(os::window::Hwnd window);
// Keeps the timer running exactly while an overlay is registered or a
// registered window is on screen.
void refresh_pass_through_timer();
// The view tree may have changed under a still cursor.
void raise_pass_through_generation();
// Updates the entries of `window`, or of every window.
void update_pass_through(std::optional<os::window::Hwnd> window = std::nullopt);
// The timer's procedure: an update of every entry, then the refresh.
void pass_through_timer_proc(os::window::Hwnd, std::uint32_t, std::uintptr_t, std::uint32_t);

std::size_t pass_through_count();
std::size_t overlay_pass_through_count();
bool pass_through_timer_running();
void reset_pass_through_for_testing();

}  // namespace qel_platform_windows::shell
