// Pinch and rotation gestures on one view: the record of a gesture
// (`pinch_begin`), its start, its updates and its end. A zoomable scroll
// view zooms by itself (native zoom); any other view reports the gesture to
// the script (PinchStart, PinchEnd, RotationStart, RotationEnd, with its
// scale or angle) and drives the animated values bound to the node's pinch
// and rotation.
#pragma once

#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// A scroll view with scroll state whose zoom range is set (maximum above
// minimum) and zooming on.
bool zooms_natively(const view::View& view);

// The record of a gesture on `view`: scale 1, rotation 0, what is
// reported. A view that neither has settings nor handlers for one of the
// two gestures does not report it.
PinchGesture pinch_begin(surface::Surface& surface, view::View& view);
void pinch_start(surface::Surface& surface, PinchGesture& gesture);
// Applies the gesture's current scale and rotation; sends no event.
void update_pinch(surface::Surface& surface, PinchGesture& gesture);
// A native zoom past its range animates back into it about the focal
// point; a reported gesture sends its end events.
void pinch_end(surface::Surface& surface, PinchGesture& gesture);

}  // namespace qel_platform_windows::input
