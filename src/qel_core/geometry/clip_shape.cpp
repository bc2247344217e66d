/*
 * Turns a clip shape and a box size into a concrete rounded rectangle, then tests points against
 * it. Insets are resolved and shrunk first, because the radii must fit the sides that remain. The
 * point test resolves the shape anew on each call, so it keeps no state.
 */
#include "qel_core/geometry/clip_shape.h"

#include <algorithm>
#include <cmath>

namespace qel_core::geometry {

namespace {

float inset_of(const style::ClipOffset& o, float size) {
  return o.fraction ? o.value * size : o.value;
}

// The factor that makes a pair of radii fit a side; 1 when they fit.
float fit(float side, float a, float b) {
  float sum = a + b;
  if (sum <= side) return 1.0f;
  return side / sum;
}

}  // namespace

RoundedRect resolve_clip_shape(const style::ClipPathValue& shape, float width, float height) {
  // fmax also turns a NaN size into 0.
  float W = std::fmax(width, 0.0f);
  float H = std::fmax(height, 0.0f);
  // Offsets are top, right, bottom, left.
  float top = inset_of(shape.offsets[0], H);
  float right = inset_of(shape.offsets[1], W);
  float bottom = inset_of(shape.offsets[2], H);
  float left = inset_of(shape.offsets[3], W);
  if (top + bottom > 0 && top + bottom > H) {
    // Both insets shrink in proportion: 60 and 60 in a height of 100 become 50 and 50, leaving no
    // height.
    float s = H / (top + bottom);
    top *= s;
    bottom *= s;
  }
  if (left + right > 0 && left + right > W) {
    float s = W / (left + right);
    left *= s;
    right *= s;
  }
  RoundedRect r;
  r.left = left;
  r.top = top;
  r.width = std::fmax(W - left - right, 0.0f);
  r.height = std::fmax(H - top - bottom, 0.0f);
  for (size_t i = 0; i < 4; ++i) r.radii[i] = std::fmax(shape.radii[i], 0.0f);
  auto& q = r.radii;
  // The tightest side sets the factor for all corners: radii of 40 in 80 × 40 give 40 / 80 = 0.5
  // on the short sides, so each becomes 20.
  float f = std::min({1.0f, fit(r.width, q[0], q[1]), fit(r.width, q[3], q[2]),
                      fit(r.height, q[0], q[3]), fit(r.height, q[1], q[2])});
  if (!(f > 0.0f)) f = 0.0f;
  if (f < 1.0f) {
    for (float& v : q) v *= f;
  }
  return r;
}

bool rect_contains_point(const style::ClipPathValue& shape, float width, float height, float x,
                         float y) {
  RoundedRect r = resolve_clip_shape(shape, width, height);
  float right = r.left + r.width;
  float bottom = r.top + r.height;
  // Left and top edges are inside, right and bottom edges outside; the negated form also rejects
  // NaN coordinates.
  if (!(x >= r.left && x < right && y >= r.top && y < bottom)) return false;
  struct Corner {
    float radius;
    bool inside_square;
    float cx, cy;
  };
  const float* q = r.radii.data();
  const Corner corners[4] = {
      {q[0], x < r.left + q[0] && y < r.top + q[0], r.left + q[0], r.top + q[0]},
      {q[1], x >= right - q[1] && y < r.top + q[1], right - q[1], r.top + q[1]},
      {q[2], x >= right - q[2] && y >= bottom - q[2], right - q[2], bottom - q[2]},
      {q[3], x < r.left + q[3] && y >= bottom - q[3], r.left + q[3], bottom - q[3]},
  };
  for (const Corner& c : corners) {
    if (c.radius > 0 && c.inside_square) {
      float dx = x - c.cx, dy = y - c.cy;
      // Comparing squares avoids a root. With radius 20 at the origin, point (1, 1) gives 19² +
      // 19² = 722 > 400, so it is outside.
      return dx * dx + dy * dy <= c.radius * c.radius;
    }
  }
  return true;
}

}  // namespace qel_core::geometry
