// The plain value types of drawing: colours, points, rectangles, sizes and
// the 3x2 matrix, in device-independent pixels (DIPs) unless named pixels.
#pragma once

#include <array>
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
  // This transform, then `next`.
  Matrix3x2 then(const Matrix3x2& next) const {
    return {m11 * next.m11 + m12 * next.m21, m11 * next.m12 + m12 * next.m22,
            m21 * next.m11 + m22 * next.m21, m21 * next.m12 + m22 * next.m22,
            dx * next.m11 + dy * next.m21 + next.dx, dx * next.m12 + dy * next.m22 + next.dy};
  }
  friend bool operator==(const Matrix3x2&, const Matrix3x2&) = default;
};

// A projective 4 x 4 matrix, row-major, for row vectors: a point (x, y) is
// (x, y, 0, 1) x m, then divided by its w. m[0] is m11, m[3] m14, m[12] m41.
struct Matrix4x4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  friend bool operator==(const Matrix4x4&, const Matrix4x4&) = default;
};

enum class AlphaMode { premultiplied, ignore };
enum class AntialiasMode { per_primitive, aliased };
enum class TextAntialiasMode { default_mode, cleartype, grayscale, aliased };
enum class InterpolationMode { nearest_neighbor = 0, linear = 1 };

}  // namespace os::draw
