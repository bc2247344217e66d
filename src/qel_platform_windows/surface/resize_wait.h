// Waiting for a window's frame during a resize.
//
// After telling the engine a window's new logical size, the window waits a
// short while for the engine's answer instead of showing a stale frame: it
// applies the surface's events one by one as they come, for at most 16 ms,
// until the engine reports the frame for exactly this window and size.
// When the wait ends without that frame the engine counts as behind, and
// later resizes do not wait until its next frame-done report arrives. A
// MSG_SURFACE_EVENTS handled during the wait is answered by one re-post
// afterwards, so events that arrived meanwhile are not left waiting.
#pragma once

#include <chrono>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

inline constexpr std::chrono::milliseconds kResizeFrameWait{16};

// `wait` is the longest wait (kResizeFrameWait unless a test needs one that
// load cannot outrun).
void drain_until_frame(Surface& surface, qel_core::node_id::NodeId window_id, float width, float height,
                       std::chrono::milliseconds wait = kResizeFrameWait);

}  // namespace qel_platform_windows::surface
