// The canvas gradient that fills an area of a canvas with one layer of an
// element's `backgroundImage`: the gradient line or centre placed in the
// area, the stops resolved along it, repeated for a `repeating-` layer and
// cut to the range 0 to 1.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "qel_core/paint/display_list.h"
#include "qel_core/css/gradient.h"

namespace qel_core::canvas {

inline constexpr std::string_view kEllipticalRadialWarning = "an elliptical `radial-gradient()` fills no canvas shape";
// A repeating layer is painted without repetition when it would need more
// stops than this.
inline constexpr std::size_t kMaxRepeatedStops = 16384;
// A repeating layer whose stops span no more than this is not repeated.
inline constexpr float kMinRepeatPeriod = 0.0001f;

// The gradient of `layer` over the area (x, y, w, h); none, with a warning,
// for an elliptical radial layer, which no canvas gradient can draw.
std::optional<CanvasGradient> layer_gradient(const css::Gradient& layer, float x, float y, float w, float h);

}  // namespace qel_core::canvas
