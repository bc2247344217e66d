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

// The page's first frame and the main window's size: a size that changes
// before that frame (a menu bar set with the first page takes its height
// from the client area, while the batch that brought the bar is applied
// and no wait can run) holds the frames that show the page until the
// engine reports its layout at that size, or kFirstFrameSizeWait has
// passed, so that the page's first frame is laid out for the client area
// it shows in. Later resizes draw at once, as above.
inline constexpr std::chrono::milliseconds kFirstFrameSizeWait{500};
// After the main window's new logical size went to the engine, while the
// page was not drawn yet: holds the page's first frame for it.
void hold_first_frame_for_size(Surface& surface, float width, float height);
// Whether a frame that shows the page waits now.
bool first_frame_held(const Surface& surface);
// The engine's frame-done report for the main window: ends a hold for its
// size; true when it did (the page is to be drawn).
bool release_first_frame(Surface& surface, float width, float height);
// Ends a hold whatever its size (the surface is reset).
void drop_first_frame_hold(Surface& surface);

// `wait` is the longest wait (kResizeFrameWait unless a test needs one that
// load cannot outrun).
void drain_until_frame(Surface& surface, qel_core::records::NodeId window_id, float width, float height,
                       std::chrono::milliseconds wait = kResizeFrameWait);

}  // namespace qel_platform_windows::surface
