// The rounded rectangle that a node's clip shape gives for its size, and
// the point test against it. Hit testing uses both, on the engine thread
// and on the platform side; both are pure.
#pragma once

#include <array>

#include "qel_core/style/declared_value.h"

namespace qel_core::geometry {

struct RoundedRect {
  float left = 0, top = 0, width = 0, height = 0;
  // top-left, top-right, bottom-right, bottom-left
  std::array<float, 4> radii{0, 0, 0, 0};
  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

// Insets resolved against the box (fractions of its height or width plus
// pixels), scaled down when opposite insets overlap; radii scaled down by
// one common factor when adjacent radii do not fit their side (CSS
// Backgrounds 3, https://www.w3.org/TR/css-backgrounds-3/#corner-overlap).
RoundedRect resolve_clip_shape(const style::ClipPathValue& shape, float width, float height);

bool rect_contains_point(const style::ClipPathValue& shape, float width, float height, float x,
                         float y);

}  // namespace qel_core::geometry
