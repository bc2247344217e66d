// Geometries: shapes kept as values, used as layer masks and filled or
// stroked (rectangles, rounded rectangles, closed paths of lines and
// circular or elliptical arcs, and groups of geometries under one fill
// mode), made by the per-thread Factory; stroke styles with caps, joins and
// dashes.
#pragma once

#include <span>
#include <variant>
#include <vector>

#include "os/draw/types.h"
#include "os/ref.h"
#include "os/status.h"

namespace os::draw {

// One piece of a path's outline, from the current point: a line to `point`,
// or an arc around `center` from `start_angle` to `end_angle` (radians,
// clockwise in y-down space; a line joins the current point to the arc's
// start): circular with `radius`, or elliptical with the horizontal
// `radius` and the vertical `radius_y`.
struct PathSegment {
  enum class Kind { line, arc, elliptic_arc };
  Kind kind = Kind::line;
  PointF point;
  PointF center;
  float radius = 0;
  float start_angle = 0;
  float end_angle = 0;
  float radius_y = 0;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// A closed figure, filled by the non-zero rule.
struct PathFigure {
  PointF start;
  std::vector<PathSegment> segments;
  friend bool operator==(const PathFigure&, const PathFigure&) = default;
};

enum class FillMode { alternate = 0, winding = 1 };

class Geometry;

// Several geometries as one: their outlines filled together under the fill
// mode (alternate: a region covered an even number of times is a hole).
struct GeometryGroup {
  FillMode fill_mode = FillMode::alternate;
  std::vector<Ref<Geometry>> parts;
  friend bool operator==(const GeometryGroup&, const GeometryGroup&) = default;
};

class Geometry final : public RefCounted {
 public:
  using Shape = std::variant<RectF, RoundedRect, PathFigure, GeometryGroup>;
  explicit Geometry(Shape shape) : shape_(std::move(shape)) {}
  const Shape& shape() const { return shape_; }

  // The bounds of the outline, transformed by `world` when given (the
  // bounding box of the transformed outline's corners). A path's bounds
  // take each arc's whole circle: never smaller than the outline.
  HrResult<RectF> get_bounds(const Matrix3x2* world) const;

 private:
  Shape shape_;
};

enum class CapStyle { flat = 0, square = 1, round = 2, triangle = 3 };
enum class LineJoin { miter = 0, bevel = 1, round = 2, miter_or_bevel = 3 };
enum class DashStyle { solid = 0, dash = 1, dot = 2, dash_dot = 3, dash_dot_dot = 4, custom = 5 };

struct StrokeStyleProperties {
  CapStyle start_cap = CapStyle::flat;
  CapStyle end_cap = CapStyle::flat;
  CapStyle dash_cap = CapStyle::flat;
  LineJoin line_join = LineJoin::miter;
  float miter_limit = 10;
  DashStyle dash_style = DashStyle::solid;
  float dash_offset = 0;
  friend bool operator==(const StrokeStyleProperties&, const StrokeStyleProperties&) = default;
};

// Dash lengths and the offset are multiples of the stroke width.
class StrokeStyle final : public RefCounted {
 public:
  StrokeStyle(StrokeStyleProperties properties, std::vector<float> dashes)
      : properties_(properties), dashes_(std::move(dashes)) {}
  const StrokeStyleProperties& properties() const { return properties_; }
  const std::vector<float>& dashes() const { return dashes_; }

 private:
  StrokeStyleProperties properties_;
  std::vector<float> dashes_;
};

class Factory final : public RefCounted {
 public:
  HrResult<Ref<Geometry>> create_rectangle_geometry(RectF rect);
  HrResult<Ref<Geometry>> create_rounded_rectangle_geometry(const RoundedRect& rect);
  // E_INVALIDARG for an arc with a negative or NaN radius.
  HrResult<Ref<Geometry>> create_path_geometry(PathFigure figure);
  // E_INVALIDARG for a null part.
  HrResult<Ref<Geometry>> create_geometry_group(FillMode fill_mode, std::span<Geometry* const> parts);
  // E_INVALIDARG for a custom dash style without dashes, or a negative or
  // NaN dash length.
  HrResult<Ref<StrokeStyle>> create_stroke_style(const StrokeStyleProperties& properties,
                                                 std::span<const float> dashes);
};

HrResult<Ref<Factory>> create_factory();

}  // namespace os::draw
