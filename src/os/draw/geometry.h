// Geometries: shapes kept as values, used as layer masks in this slice
// (rectangles, rounded rectangles and closed paths of lines and circular
// arcs), made by the per-thread Factory.
#pragma once

#include <variant>
#include <vector>

#include "os/draw/types.h"
#include "os/ref.h"
#include "os/status.h"

namespace os::draw {

// One piece of a path's outline, from the current point: a line to `point`,
// or a circular arc around `center` from `start_angle` to `end_angle`
// (radians, clockwise in y-down space; a line joins the current point to
// the arc's start).
struct PathSegment {
  enum class Kind { line, arc };
  Kind kind = Kind::line;
  PointF point;
  PointF center;
  float radius = 0;
  float start_angle = 0;
  float end_angle = 0;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// A closed figure, filled by the non-zero rule.
struct PathFigure {
  PointF start;
  std::vector<PathSegment> segments;
  friend bool operator==(const PathFigure&, const PathFigure&) = default;
};

class Geometry final : public RefCounted {
 public:
  using Shape = std::variant<RectF, RoundedRect, PathFigure>;
  explicit Geometry(Shape shape) : shape_(std::move(shape)) {}
  const Shape& shape() const { return shape_; }

  // The bounds of the outline, transformed by `world` when given (the
  // bounding box of the transformed outline's corners). A path's bounds
  // take each arc's whole circle: never smaller than the outline.
  HrResult<RectF> get_bounds(const Matrix3x2* world) const;

 private:
  Shape shape_;
};

class Factory final : public RefCounted {
 public:
  HrResult<Ref<Geometry>> create_rectangle_geometry(RectF rect);
  HrResult<Ref<Geometry>> create_rounded_rectangle_geometry(const RoundedRect& rect);
  // E_INVALIDARG for an arc with a negative or NaN radius.
  HrResult<Ref<Geometry>> create_path_geometry(PathFigure figure);
};

HrResult<Ref<Factory>> create_factory();

}  // namespace os::draw
