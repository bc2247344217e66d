// 4 x 4 matrices of views: placement, node transforms and their products.
//
// Matrices are f32, row-major, used with row vectors: a point (x, y) is the
// row (x, y, 0, 1) multiplied on the left, so a translation sits in the last
// row (m41, m42) and "A then B" is the product A x B. A matrix is 2D affine
// when m14 = 0, m24 = 0 and m44 = 1 exactly; only its 2D part (m11, m12,
// m21, m22, m41, m42) reaches the device context then.
#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>

#include "os/draw/types.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::transform {

struct Mat4 {
  // Row-major: m[0] is m11, m[3] m14, m[12] m41, m[15] m44.
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float at(int row, int column) const { return m[static_cast<std::size_t>((row - 1) * 4 + column - 1)]; }
  [[gnu::always_inline]] static Mat4 translation(float x, float y, float z = 0) {
    Mat4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
  }
  static Mat4 scale(float x, float y, float z = 1);
  friend bool operator==(const Mat4&, const Mat4&) = default;
};

inline constexpr float kUnbounded = 10'000'000.0f;

[[gnu::always_inline]] inline bool is_affine_2d(const Mat4& m) { return m.m[3] == 0 && m.m[7] == 0 && m.m[15] == 1; }
// A pure translation (the 2D linear part the identity, nothing projective).
[[gnu::always_inline]] inline bool is_translation(const Mat4& m) {
  return m.m[0] == 1 && m.m[1] == 0 && m.m[3] == 0 && m.m[4] == 0 && m.m[5] == 1 && m.m[7] == 0 && m.m[15] == 1;
}
// A translation in 3D as well: the z column and row the identity's too.
[[gnu::always_inline]] inline bool is_translation_3d(const Mat4& m) {
  return is_translation(m) && m.m[2] == 0 && m.m[6] == 0 && m.m[8] == 0 && m.m[9] == 0 && m.m[10] == 1 &&
         m.m[11] == 0;
}

// The full 4 x 4 product a x b.
Mat4 mul_mat4_full(const Mat4& a, const Mat4& b);
// a x b: a applied first. Most views are placed by translations alone:
// their product is the sum of the offsets, inline, with no call.
[[gnu::always_inline]] inline Mat4 mul_mat4(const Mat4& a, const Mat4& b) {
  if (is_translation_3d(a) && is_translation_3d(b)) {
    return Mat4::translation(a.m[12] + b.m[12], a.m[13] + b.m[13], a.m[14] + b.m[14]);
  }
  return mul_mat4_full(a, b);
}
inline os::draw::Matrix3x2 to_2d(const Mat4& m) { return {m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13]}; }
// det(m); and the determinant of rows 1, 2, 4 and columns 1, 2, 4 (the
// (3, 3) entry of the inverse times det).
float determinant(const Mat4& m);
float cofactor_33(const Mat4& m);

// The turn, scale and vertical shift a view's own animations draw it with,
// on top of its style's transform.
struct ExtraTransform {
  float rotation = 0;  // radians, clockwise on the y-down screen
  float scale = 1;
  float shift = 0;  // a fraction of the box's height, downwards
};

// What a view's own matrix is made of: its style's transform steps and
// origin (none: no steps, the origin in the box's centre), animated values
// that replace the values of the first steps one to one (entry i replaces
// step i's; an absent entry keeps it), the extra record, and the box that
// fractions of the origin and the shift refer to.
struct TransformInputs {
  const qel_core::records::NodeTransform* transform = nullptr;
  std::span<const std::optional<float>> overrides;
  const ExtraTransform* extra = nullptr;
  float width = 0;
  float height = 0;
};

// The view's transform about its origin; none when nothing transforms it:
// no extra turn, scale or shift and either no steps, or steps that all hold
// their identity values with no animated value present. The last step
// acts first, as in a style's transform list ("translate then scale"
// scales the box and then moves it), and the extra record before all of
// them. A perspective of 0 or less is left out.
std::optional<Mat4> to_matrix(const TransformInputs& inputs);
// The record's steps about its origin, in its own box.
std::optional<Mat4> to_matrix(const qel_core::records::NodeTransform& transform);

// The bounds of four mapped corners, taken in the corners' order. A NaN
// coordinate leaves the running bounds as they are: `std::min (b, x)` and
// `std::max (b, x)` answer b when x is NaN, so no test is needed.
[[gnu::always_inline]] inline os::draw::RectF corner_bounds(const std::array<float, 4>& xs, const std::array<float, 4>& ys) {
  constexpr float kMax = std::numeric_limits<float>::max();
  os::draw::RectF b{kMax, kMax, -kMax, -kMax};
  for (std::size_t i = 0; i < 4; ++i) {
    b.left = std::min(b.left, xs[i]);
    b.right = std::max(b.right, xs[i]);
    b.top = std::min(b.top, ys[i]);
    b.bottom = std::max(b.bottom, ys[i]);
  }
  return b;
}

// The bounds of (left, top, right, bottom)'s four corners under m's 2D
// part; NaN coordinates are ignored (an all-NaN input gives the inverted
// extremes). Inline: drawing bounds every view it visits.
[[gnu::always_inline]] inline os::draw::RectF transform_rect_bounds(const Mat4& m, const os::draw::RectF& r) {
  // The corners top-left, top-right, bottom-left, bottom-right.
  const float m0 = m.m[0], m1 = m.m[1], m4 = m.m[4], m5 = m.m[5], tx = m.m[12], ty = m.m[13];
  return corner_bounds({r.left * m0 + r.top * m4 + tx, r.right * m0 + r.top * m4 + tx,
                        r.left * m0 + r.bottom * m4 + tx, r.right * m0 + r.bottom * m4 + tx},
                       {r.left * m1 + r.top * m5 + ty, r.right * m1 + r.top * m5 + ty,
                        r.left * m1 + r.bottom * m5 + ty, r.right * m1 + r.bottom * m5 + ty});
}
// transform_rect_bounds(Mat4::translation(dx, dy), r), bit for bit, with no
// matrix made.
[[gnu::always_inline]] inline os::draw::RectF translated_rect_bounds(float dx, float dy, const os::draw::RectF& r) {
  // x * 1 is x, and the zero terms are kept (they turn an infinite
  // coordinate of the other axis into NaN, and a zero's sign as the
  // product would).
  return corner_bounds({r.left + r.top * 0.0f + dx, r.right + r.top * 0.0f + dx, r.left + r.bottom * 0.0f + dx,
                        r.right + r.bottom * 0.0f + dx},
                       {r.left * 0.0f + r.top + dy, r.right * 0.0f + r.top + dy, r.left * 0.0f + r.bottom + dy,
                        r.right * 0.0f + r.bottom + dy});
}
// The point (x, y) under m with the perspective division; none when its w
// is not above 0.000001 (at or behind the horizon).
std::optional<std::array<float, 2>> map_point(const Mat4& m, float x, float y);
// The bounds of the rectangle's corners with the perspective division;
// none when a corner's w is not above 0.000001.
std::optional<os::draw::RectF> map_rect_bounds(const Mat4& m, const os::draw::RectF& r);

}  // namespace qel_platform_windows::transform
