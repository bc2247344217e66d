/*
 * Compares a box's edges with the default record, looks for a side worth drawing and shrinks
 * corner radii to their box, each from its arguments alone.
 */
#include "qel_core/paint/paint.h"

#include <cmath>

namespace qel_core::paint {

namespace {
constexpr BorderSides kPlain{};
}  // namespace

bool edges_are_plain(const BorderSides& border) {
  if (border.style != kPlain.style) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!(border.widths[i] == 0.0f) || border.colours[i] != kPlain.colours[i]) return false;
  }
  return true;
}

bool has_visible_border(const BorderSides& border) {
  for (size_t i = 0; i < 4; ++i) {
    if (border.widths[i] > 0 && border.colours[i] != 0) return true;
  }
  return false;
}

Radii fit_corner_radii(float width, float height, const Radii& radii) {
  Radii r;
  for (size_t i = 0; i < 4; ++i) r[i] = radii[i] > 0 ? radii[i] : 0.0f;  // NaN becomes 0 too
  const float w = std::fabs(width);
  const float h = std::fabs(height);
  // Starting at 1 means the factor can shrink radii but not enlarge them. On a 100 by 50 box with
  // four radii of 50, the horizontal sides give 1 and the vertical ones 50 / 100, so each radius
  // becomes 25.
  float factor = 1;
  const auto fit = [&factor](float length, float sum) {
    if (!(sum > 0)) return;
    const float q = length / sum;
    if (q < factor) factor = q;  // a NaN quotient leaves the factor
  };
  fit(w, r[0] + r[1]);
  fit(w, r[2] + r[3]);
  fit(h, r[0] + r[3]);
  fit(h, r[1] + r[2]);
  for (float& v : r) v *= factor;
  return r;
}

}  // namespace qel_core::paint
