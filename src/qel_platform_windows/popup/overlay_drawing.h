// Drawing overlays into their popup windows.
//
// After each window of a surface drew its frame, and when a popup window's
// chain is ready for another (MSG_FRAME_READY), every overlay whose view
// changed since its window's last good frame, or whose surface asked for a
// full redraw since, is drawn: its window placed, a composition chain made
// at the first draw (premultiplied, so that what the overlay leaves
// unpainted, the margin included, stays transparent over the desktop) and
// resized rather than remade when the window's size changes, the overlay's
// subtree drawn through the same walk as a window's at its place inside
// the window, and the frame presented. The window shows, without
// activation, only after its first complete frame. A chain that is not
// ready is left for its MSG_FRAME_READY. Each failure affects only its
// overlay, which is drawn again later; a lost device makes every overlay of
// the surface draw again on new chains. UI thread only.
#pragma once

#include <string_view>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::popup {

inline constexpr std::string_view kNoOverlayChain = "cannot create an overlay window's swap chain: {}";
inline constexpr std::string_view kOverlayResizeFailed = "cannot resize an overlay window's swap chain: {}";
inline constexpr std::string_view kNoOverlayBackBuffer = "cannot get an overlay window's back buffer: {}";
inline constexpr std::string_view kOverlayDrawingFailed = "drawing an overlay's window failed: {}";

void draw_overlays(surface::Surface& surface);

}  // namespace qel_platform_windows::popup
