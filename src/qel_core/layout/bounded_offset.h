// The offset of a list element bounded for culling and the frame update.
#pragma once

#include <utility>

namespace qel_core::core::inline layout {

// Per axis, with extent e (the width for x, the height for y): an offset
// within eight extents becomes offset × factor clamped to ±8e; any other
// (a NaN offset, a negative or NaN extent included) becomes 0.
std::pair<float, float> bounded_offset(float x, float y, float width, float height, float factor);

}  // namespace qel_core::core::layout
