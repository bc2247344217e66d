// The plain value types of drawing: colours, points, rectangles, sizes and
// the 3x2 matrix, in device-independent pixels (DIPs) unless named pixels.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace os::draw {

// A straight (not premultiplied) colour, each channel 0..1.
struct ColorF {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const ColorF&, const ColorF&) = default;
};

struct PointF {
  float x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct SizeF {
  float width = 0, height = 0;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct SizeU {
  uint32_t width = 0, height = 0;
  friend bool operator==(const SizeU&, const SizeU&) = default;
};

struct PointU {
  uint32_t x = 0, y = 0;
  friend bool operator==(const PointU&, const PointU&) = default;
};

struct RectF {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(const RectF&, const RectF&) = default;
};

// The rectangle that limits nothing (a layer's default content bounds).
inline constexpr RectF kInfiniteRect{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};

struct RectU {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const RectU&, const RectU&) = default;
};

// An ellipse by its centre and radii.
struct Ellipse {
  PointF point;
  float radius_x = 0, radius_y = 0;
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
};

// Corner radii are clamped to half the rectangle's width and height.
struct RoundedRect {
  RectF rect;
  float radius_x = 0, radius_y = 0;
  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

// Row-vector convention: x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy.
struct Matrix3x2 {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static constexpr Matrix3x2 translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static constexpr Matrix3x2 scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  PointF transform_point(PointF p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  static Matrix3x2 rotation(float degrees, PointF center = {});
  float determinant() const { return m11 * m22 - m12 * m21; }
  // The inverse; false (and `out` untouched) when the matrix is singular or
  // not finite.
  bool invert(Matrix3x2& out) const;
  // Whether invert succeeds, without the divisions that make the inverse.
  bool invertible() const {
    const double det = static_cast<double>(m11) * m22 - static_cast<double>(m12) * m21;
    return std::abs(det) > 1e-12 && std::isfinite(det);
  }
  // This transform, then `next`.
  Matrix3x2 then(const Matrix3x2& next) const {
    return {m11 * next.m11 + m12 * next.m21, m11 * next.m12 + m12 * next.m22,
            m21 * next.m11 + m22 * next.m21, m21 * next.m12 + m22 * next.m22,
            dx * next.m11 + dy * next.m21 + next.dx, dx * next.m12 + dy * next.m22 + next.dy};
  }
  friend bool operator==(const Matrix3x2&, const Matrix3x2&) = default;
};

inline Matrix3x2 Matrix3x2::rotation(float degrees, PointF center) {
  const double a = degrees * 3.14159265358979323846 / 180;
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  return {c, s, -s, c, center.x - center.x * c + center.y * s, center.y - center.x * s - center.y * c};
}

inline bool Matrix3x2::invert(Matrix3x2& out) const {
  const double det = static_cast<double>(m11) * m22 - static_cast<double>(m12) * m21;
  if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return false;
  const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
  out = {static_cast<float>(i11), static_cast<float>(i12), static_cast<float>(i21), static_cast<float>(i22),
         static_cast<float>(-(dx * i11 + dy * i21)), static_cast<float>(-(dx * i12 + dy * i22))};
  return true;
}

// A projective 4 x 4 matrix, row-major, for row vectors: a point (x, y) is
// (x, y, 0, 1) x m, then divided by its w. m[0] is m11, m[3] m14, m[12] m41.
struct Matrix4x4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  friend bool operator==(const Matrix4x4&, const Matrix4x4&) = default;
};

// A rectangle of whole pixels, for the pixel code: [x, x + width) x [y, y + height).
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

enum class AlphaMode { premultiplied, ignore };
enum class AntialiasMode { per_primitive, aliased };
enum class TextAntialiasMode { default_mode, cleartype, grayscale, aliased };
// Cubic and high-quality cubic are cairo's best filter (a cubic kernel that
// averages the source area under each pixel when shrinking); multi-sample
// linear and anisotropic its good filter (bilinear, box-averaged when
// shrinking).
enum class InterpolationMode {
  nearest_neighbor = 0,
  linear = 1,
  cubic = 2,
  multi_sample_linear = 3,
  anisotropic = 4,
  high_quality_cubic = 5,
};

// How a brush or an image continues beyond its edges: the edge pixels
// repeated, the image tiled, or tiled with every other copy mirrored.
enum class ExtendMode { clamp = 0, wrap = 1, mirror = 2 };

// How draw_image puts the image onto the target (Porter-Duff on
// premultiplied colours; plus adds; mask-invert inverts the destination's
// colour where the source has alpha; bounded-source-copy copies only the
// source pixels that are not transparent).
enum class CompositeMode {
  source_over = 0,
  destination_over = 1,
  source_in = 2,
  destination_in = 3,
  source_out = 4,
  destination_out = 5,
  source_atop = 6,
  destination_atop = 7,
  xor_ = 8,
  plus = 9,
  source_copy = 10,
  bounded_source_copy = 11,
  mask_invert = 12,
};
inline constexpr uint32_t kCompositeModeCount = 13;

inline bool is_finite(float v) { return v - v == 0; }
inline bool is_finite(PointF p) { return is_finite(p.x) && is_finite(p.y); }
inline bool is_finite(const RectF& r) {
  return is_finite(r.left) && is_finite(r.top) && is_finite(r.right) && is_finite(r.bottom);
}
inline bool is_finite(const Matrix3x2& m) {
  return is_finite(m.m11) && is_finite(m.m12) && is_finite(m.m21) && is_finite(m.m22) && is_finite(m.dx) &&
         is_finite(m.dy);
}

}  // namespace os::draw
