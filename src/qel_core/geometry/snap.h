// Distances between points snapped to the device pixel grid: an overlay
// placed against its anchor moves by the distance of the two snapped
// points, so both land on whole device pixels.
#pragma once

#include <cstdint>
#include <utility>

namespace qel_core::layout {

// A point in logical units, and per axis whether the caller moved its
// snapped coordinate back by one device pixel.
struct SnappedPoint {
  float x = 0;
  float y = 0;
  std::uint8_t back_x = 0;
  std::uint8_t back_y = 0;
};

// Per axis, (snap(b) − b's back-step − (snap(a) − a's back-step)) ÷ scale,
// where snap(v) rounds v × scale to 1/64 of a device pixel (halves away
// from zero) and then to the nearest device pixel (halves up).
std::pair<float, float> snapped_offset(const SnappedPoint& a, const SnappedPoint& b, float scale_x, float scale_y);

}  // namespace qel_core::layout
