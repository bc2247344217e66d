// 4 x 4 matrices of views: placement, node transforms and their products.
//
// Matrices are f32, row-major, used with row vectors: a point (x, y) is the
// row (x, y, 0, 1) multiplied on the left, so a translation sits in the last
// row (m41, m42) and "A then B" is the product A x B. A matrix is 2D affine
// when m14 = 0, m24 = 0 and m44 = 1 exactly; only its 2D part (m11, m12,
// m21, m22, m41, m42) reaches the device context then.
#pragma once

#include <array>
#include <optional>

#include "os/draw/types.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::transform {

struct Mat4 {
  // Row-major: m[0] is m11, m[3] m14, m[12] m41, m[15] m44.
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float at(int row, int column) const { return m[static_cast<std::size_t>((row - 1) * 4 + column - 1)]; }
  static Mat4 translation(float x, float y, float z = 0);
  static Mat4 scale(float x, float y, float z = 1);
  friend bool operator==(const Mat4&, const Mat4&) = default;
};

inline constexpr float kUnbounded = 10'000'000.0f;

// a x b: a applied first.
Mat4 mul_mat4(const Mat4& a, const Mat4& b);

bool is_affine_2d(const Mat4& m);
// A pure translation (the 2D linear part the identity, nothing projective).
bool is_translation(const Mat4& m);
os::draw::Matrix3x2 to_2d(const Mat4& m);
// det(m); and the determinant of rows 1, 2, 4 and columns 1, 2, 4 (the
// (3, 3) entry of the inverse times det).
float determinant(const Mat4& m);
float cofactor_33(const Mat4& m);

// The view's transform about its origin (fractions of its box, or points);
// none without steps. The last step acts first, as in a style's transform
// list: "translate then scale" scales the box and then moves it.
std::optional<Mat4> to_matrix(const qel_core::records::NodeTransform& transform);

// The bounds of (left, top, right, bottom)'s four corners under m's 2D
// part; NaN coordinates are ignored (an all-NaN input gives the inverted
// extremes).
os::draw::RectF transform_rect_bounds(const Mat4& m, const os::draw::RectF& r);
// The point (x, y) under m with the perspective division; none when its w
// is not above 0.000001 (at or behind the horizon).
std::optional<std::array<float, 2>> map_point(const Mat4& m, float x, float y);
// The bounds of the rectangle's corners with the perspective division;
// none when a corner's w is not above 0.000001.
std::optional<os::draw::RectF> map_rect_bounds(const Mat4& m, const os::draw::RectF& r);

}  // namespace qel_platform_windows::transform
