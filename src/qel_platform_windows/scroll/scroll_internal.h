// Helpers the scroll code's parts share (offsets, gestures, zoom).
#pragma once

#include "qel_core/geometry/scroll_geometry.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/view_geometry.h"

namespace qel_platform_windows::scroll {

// v kept inside [lo, hi]; NaN becomes lo.
float clamp_into(float v, float lo, float hi);
Vec2 clamp_offset(const Range& r, Vec2 p);
// ln r, with the exact values of the two default rates.
double log_rate(double r);
// The centring of zoomed content smaller than the viewport at `zoom`.
Vec2 centring(const View& view, float zoom);
// More than half a pixel outside the range, or pulled down while no
// refresh holds the pull.
bool outside_range(const View& view, const Range& r);
// Stores a new zoom; a change makes the next offset count even when equal.
void store_zoom(view::ScrollState& s, float zoom);
// onMomentumEnd, then onScrollEnd, as flagged.
void end_events(surface::Surface& surface, View& view, bool momentum_end, bool scroll_end);

}  // namespace qel_platform_windows::scroll
