// Gradient geometry for painting: the length of the gradient line in a box
// of known size, stop positions resolved into non-decreasing fractions of
// that line, the colour at a position, and the stop list cut to the range
// 0..1 for painters that take only stops inside it. Pure; the box
// decorations on the UI thread, the core's canvas painting and gradient
// interpolation use them.
#pragma once

#include <vector>

#include "qel_core/css/gradient.h"

namespace qel_core::paint {

struct ResolvedStop {
  css::PackedColor color = 0;
  float position = 0;  // a fraction of the gradient line
  friend bool operator==(const ResolvedStop&, const ResolvedStop&) = default;
};

// The angle, in radians clockwise from up, of the gradient line of a "to
// <corner>" gradient in a w by h box: it points into the corner's quadrant,
// perpendicular to the diagonal through the two neighbouring corners, so
// its angle from the vertical is atan(w / h) ("to top right" of a 2:1 box
// is 63.4 degrees, not the corner's own 26.6 from the horizontal).
float corner_angle(bool right, bool bottom, float w, float h);

// The line length of a linear gradient, the (horizontal) radius of a
// radial one, 0 for a conic one.
float gradient_length(const css::Gradient& gradient, float width, float height);

// One resolved stop per stop, in order: lengths become fractions of the
// line, missing positions are spread evenly, and positions never decrease.
void resolve_stop_positions(const css::Gradient& gradient, float width, float height, std::vector<ResolvedStop>& out);

// The colour at a position, interpolated with premultiplied alpha.
css::PackedColor color_at(const std::vector<ResolvedStop>& stops, float position);

// The colour at 0, the stops strictly inside 0..1, and the colour at 1.
std::vector<ResolvedStop> stops_in_unit_range(const std::vector<ResolvedStop>& stops);

}  // namespace qel_core::paint
