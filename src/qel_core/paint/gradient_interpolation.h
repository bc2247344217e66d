// In-between gradients for transitions of gradient-valued style, and the
// stop list of a layer resolved for drawing.
#pragma once

#include <optional>
#include <vector>

#include "qel_core/css/gradient.h"
#include "qel_core/paint/gradient_geometry.h"

namespace qel_core::gradient {

// The layer blended stop by stop at t (not clamped; colours clamp their
// own t); none when the two cannot blend: another repeating flag, stop
// count, kind or corner, or stops whose positions do not pair.
std::optional<css::Gradient> interpolate(const css::Gradient& from, const css::Gradient& to, float t);

// The stops with positions resolved for a box of that size.
std::vector<effects::ResolvedStop> resolved_stops(const css::Gradient& gradient, float width, float height);

}  // namespace qel_core::gradient
