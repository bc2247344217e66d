#include "qel_core/layout/bounded_offset.h"

#include <algorithm>
#include <cmath>

namespace qel_core::core::inline layout {

namespace {

constexpr float kExtents = 8.0f;

float bound_axis(float v, float extent, float factor) {
  float limit = kExtents * extent;
  if (!(std::fabs(v) <= limit)) return 0.0f;
  return std::clamp(v * factor, -limit, limit);
}

}  // namespace

std::pair<float, float> bounded_offset(float x, float y, float width, float height, float factor) {
  return {bound_axis(x, width, factor), bound_axis(y, height, factor)};
}

}  // namespace qel_core::core::layout
