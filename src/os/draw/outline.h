// Inside os/draw: a geometry's outline as moves, lines and cubic curves in
// the space a matrix maps it into. The painter builds rasteriser paths from
// it and the bounds are measured on it, so both read every shape the same
// way. Arcs become cubic pieces of at most a quarter turn (split where
// their own axes lie, so bounds under scales and translations are exact).
#pragma once

#include <algorithm>

#include "os/draw/geometry.h"
#include "os/draw/types.h"

namespace os::draw::detail {

class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(double x, double y) = 0;
  virtual void line_to(double x, double y) = 0;
  virtual void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void close() = 0;
};

// fill: hollow figures are left out and every figure is closed; stroke:
// every figure, closed only when it is closed.
enum class OutlineUse { fill, stroke };

// The outline of a geometry whose expression holds no combination or
// widening (those parts are skipped) under `m`.
void walk_outline(const Geometry& geometry, const Matrix3x2& m, OutlineUse use, OutlineSink& sink);
void walk_figure(const PathFigure& figure, const Matrix3x2& m, OutlineUse use, OutlineSink& sink);
void walk_rounded_rect(const RoundedRect& rect, const Matrix3x2& m, OutlineSink& sink);
void walk_ellipse(const Ellipse& ellipse, const Matrix3x2& m, OutlineSink& sink);
void walk_rect(const RectF& rect, const Matrix3x2& m, OutlineSink& sink);

// Whether filling the geometry winds (non-zero) or alternates (even-odd).
FillMode fill_mode_of(const Geometry& geometry);

// Bounds of what a sink was given, with the exact extremes of each curve.
class BoundsSink final : public OutlineSink {
 public:
  void move_to(double x, double y) override;
  void line_to(double x, double y) override;
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void close() override {}
  bool empty() const { return empty_; }
  RectF bounds() const;

 private:
  void add(double x, double y);
  double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  double cx_ = 0, cy_ = 0;
  bool empty_ = true;
};

// The rectangle that answers "empty".
inline constexpr RectF kEmptyBounds{1, 1, 0, 0};

// The bounds of both; an empty side (or one with NaN edges) gives the other.
inline RectF unite_bounds(const RectF& a, const RectF& b) {
  if (!(a.left <= a.right)) return b;
  if (!(b.left <= b.right)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace os::draw::detail
