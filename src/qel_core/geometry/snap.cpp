#include "qel_core/geometry/snap.h"

#include <cmath>

namespace qel_core::layout {

namespace {

// Whole device pixels; the 1/64 step first drops the float noise of the
// scaling, so a coordinate meant to sit on a half pixel does.
double snap(float v, float scale) {
  const double fine = std::round(static_cast<double>(v) * scale * 64.0) / 64.0;
  return std::floor(fine + 0.5);
}

float axis_offset(float a, std::uint8_t back_a, float b, std::uint8_t back_b, float scale) {
  const double from = snap(a, scale) - back_a;
  const double to = snap(b, scale) - back_b;
  return static_cast<float>((to - from) / scale);
}

}  // namespace

std::pair<float, float> snapped_offset(const SnappedPoint& a, const SnappedPoint& b, float scale_x, float scale_y) {
  return {axis_offset(a.x, a.back_x, b.x, b.back_x, scale_x), axis_offset(a.y, a.back_y, b.y, b.back_y, scale_y)};
}

}  // namespace qel_core::layout
