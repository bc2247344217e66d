// The surface's side of navigation: the pass after each batch with the
// batch's back requests, back requests from the window's input, and the
// frame callback that drives the page changes in flight. The element
// events that navigation produces are sent to the engine from here.
#pragma once

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::navigation {

// After a batch was mounted: the navigation pass, then the batch's back
// requests, each resolved in turn.
void after_batch(surface::Surface& surface);

// A back request from the window (a key, a pointer button): answers whether
// something took it.
bool request_back(surface::Surface& surface);

// The frame callback's step at `now` (seconds of surface time): 0 once no
// change runs, else 2 with the time by which the next step is wanted (the
// earliest end of the changes in flight, a millisecond late). Asked while
// the window's tables are borrowed, it does nothing and answers 2 at `now`.
surface::FrameAnswer drive_frame(surface::Surface& surface, double now);

// The main window's graphics device was lost: the changes drawn by their
// own views end at once (`complete_drawn_changes`) and the script hears of
// them. While the window's tables are in use nothing happens; those changes
// then end at their time, drawing the side they show without a frame.
void after_device_loss(surface::Surface& surface);

}  // namespace qel_platform_windows::navigation
