/*
 * Grows a box point by point, one axis at a time, so that rectangles and mapped corners share the
 * same NaN handling.
 */
#include "qel_core/geometry/bounds.h"

#include <cmath>

namespace qel_core::bounds {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

void extend_axis(float& lo, float& hi, float v) {
  if (std::isnan(v)) {
    // Infinite limits stay put, since no later value lies beyond them.
    lo = -kInf;
    hi = kInf;
    return;
  }
  // Both tests must run: the first point of an empty box sets both limits.
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

void extend_point(Box& box, float x, float y) {
  extend_axis(box.min_x, box.max_x, x);
  extend_axis(box.min_y, box.max_y, y);
}

}  // namespace

void extend_rect(Box& box, float x0, float y0, float x1, float y1) {
  if (x0 > x1 || y0 > y1) return;
  extend_point(box, x0, y0);
  extend_point(box, x1, y1);
}

void extend_transformed(Box& box, const Affine& m, float x0, float y0, float x1, float y1) {
  const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  for (const auto& p : corners) {
    extend_point(box, p[0] * m.a + p[1] * m.c + m.e, p[0] * m.b + p[1] * m.d + m.f);
  }
}

}  // namespace qel_core::bounds
