// Geometries: shapes kept as values (expressions), filled, stroked and used
// as layer masks. Rectangles, rounded rectangles, ellipses, paths of
// figures (lines, cubic and quadratic Béziers, arcs), groups under one fill
// mode, transformed geometries, and the results of `combine` and `widen`,
// which stay expressions over their inputs: drawing renders them as
// coverage masks (a combination is a per-pixel operation on its inputs'
// coverages, a widening is the coverage of the input's stroke), and their
// bounds are measured on such a mask. Made by the per-thread Factory, which
// also makes stroke styles (caps, joins, dashes).
//
// A geometry holding a coordinate that is not finite is empty: it draws
// nothing and its bounds are the empty rectangle.
#pragma once

#include <span>
#include <variant>
#include <vector>

#include "os/draw/draw_values.h"
#include "os/draw/types.h"
#include "os/ref.h"
#include "os/status.h"

namespace os::draw {

enum class FillMode { alternate = 0, winding = 1 };
enum class FigureBegin { filled = 0, hollow = 1 };
enum class FigureEnd { open = 0, closed = 1 };
enum class SweepDirection { counter_clockwise = 0, clockwise = 1 };
enum class ArcSize { small = 0, large = 1 };
enum class CombineMode { union_ = 0, intersect = 1, xor_ = 2, exclude = 3 };

struct BezierSegment {
  PointF point1, point2, point3;
};
struct QuadraticBezierSegment {
  PointF point1, point2;
};
// An elliptical arc from the current point to `point`: the ellipse of radii
// `size`, turned by `rotation_angle` degrees, the way round and the part of
// it that the sweep and the size name. Radii too small to reach the end
// point grow until they do; a zero radius draws a line.
struct ArcSegment {
  PointF point;
  SizeF size;
  float rotation_angle = 0;
  SweepDirection sweep_direction = SweepDirection::clockwise;
  ArcSize arc_size = ArcSize::small;
};

// One piece of a figure's outline, from the current point:
//   line             a line to `point`;
//   arc              an arc around `center` with `radius` from `start_angle`
//                    to `end_angle` (radians, clockwise in y-down space, the
//                    end raised by whole turns until it is not below the
//                    start); a line joins the current point to its start;
//   elliptic_arc     the same with the horizontal `radius` and vertical
//                    `radius_y`;
//   bezier           a cubic Bézier through the controls `point1`, `point2`
//                    to `point`;
//   quadratic_bezier a quadratic Bézier through the control `point1` to
//                    `point`;
//   arc_to           an arc by its end point (ArcSegment): to `point`, radii
//                    `radius` and `radius_y`, turned by `rotation_angle`
//                    degrees, with its sweep and size.
struct PathSegment {
  enum class Kind { line, arc, elliptic_arc, bezier, quadratic_bezier, arc_to };
  Kind kind = Kind::line;
  PointF point;
  PointF center;
  float radius = 0;
  float start_angle = 0;
  float end_angle = 0;
  float radius_y = 0;
  PointF point1, point2;
  float rotation_angle = 0;
  SweepDirection sweep_direction = SweepDirection::clockwise;
  ArcSize arc_size = ArcSize::small;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// A figure: filled (or hollow: stroked only) and closed (or open: filling
// closes it, stroking leaves its ends open and gives them the caps). Alone
// as a geometry it is filled by the non-zero rule.
struct PathFigure {
  PointF start;
  std::vector<PathSegment> segments;
  FigureBegin begin = FigureBegin::filled;
  FigureEnd end = FigureEnd::closed;
  friend bool operator==(const PathFigure&, const PathFigure&) = default;
};

// The figures of a path geometry under its fill mode.
struct PathData {
  FillMode fill_mode = FillMode::alternate;
  std::vector<PathFigure> figures;
  friend bool operator==(const PathData&, const PathData&) = default;
};

class Geometry;
class StrokeStyle;

// Several geometries as one: their outlines filled together under the fill
// mode (alternate: a region covered an even number of times is a hole).
struct GeometryGroup {
  FillMode fill_mode = FillMode::alternate;
  std::vector<Ref<Geometry>> parts;
  friend bool operator==(const GeometryGroup&, const GeometryGroup&) = default;
};

// A geometry under a transform (its outline moves; a stroke's pen does not).
struct TransformedGeometry {
  Ref<Geometry> source;
  Matrix3x2 transform;
  friend bool operator==(const TransformedGeometry&, const TransformedGeometry&) = default;
};

// The area of `first` combined with that of `second` under `second_transform`.
struct CombinedGeometry {
  Ref<Geometry> first, second;
  CombineMode mode = CombineMode::union_;
  Matrix3x2 second_transform;
  friend bool operator==(const CombinedGeometry&, const CombinedGeometry&) = default;
};

// The area that stroking `source` under `transform` with the width and
// style covers.
struct WidenedGeometry {
  Ref<Geometry> source;
  float width = 1;
  Ref<StrokeStyle> style;
  Matrix3x2 transform;
  friend bool operator==(const WidenedGeometry&, const WidenedGeometry&) = default;
};

class Geometry : public RefCounted {
 public:
  using Shape = std::variant<RectF, RoundedRect, PathFigure, GeometryGroup, Ellipse, PathData, TransformedGeometry,
                             CombinedGeometry, WidenedGeometry>;
  explicit Geometry(Shape shape);
  const Shape& shape() const { return shape_; }

  // Every coordinate of the expression is finite (else it is empty).
  bool finite() const { return finite_; }
  // The expression holds a combination or widening, so it is drawn through
  // coverage masks rather than as one outline.
  bool needs_coverage() const { return needs_coverage_; }

  // The tight bounds of the outline, transformed by `world` when given;
  // combinations and widenings are measured on their coverage, to within
  // 1/1024 of their size. An empty geometry answers a rectangle with left
  // above right. D2DERR_WRONG_STATE for a path geometry not yet closed.
  HrResult<RectF> get_bounds(const Matrix3x2* world) const;

  // The combination of this area with `other`'s (under `other_transform`).
  HrResult<Ref<Geometry>> combine(const Geometry& other, CombineMode mode, const Matrix3x2* other_transform,
                                  float tolerance = 0.25f) const;
  // The area that stroking this geometry (under `world`) covers.
  HrResult<Ref<Geometry>> widen(float stroke_width, const StrokeStyle* style, const Matrix3x2* world,
                                float tolerance = 0.25f) const;

 protected:
  void set_shape(Shape shape);
  bool open_path_ = false;

 private:
  Shape shape_;
  bool finite_ = true;
  bool needs_coverage_ = false;
};

class GeometrySink;

// A geometry whose figures are written once through the sink from `open`;
// until the sink closes it is empty and has no bounds.
class PathGeometry final : public Geometry {
 public:
  PathGeometry();
  // D2DERR_WRONG_STATE when already opened.
  HrResult<Ref<GeometrySink>> open();
  bool closed() const { return !open_path_ && opened_; }

 private:
  friend class GeometrySink;
  bool opened_ = false;
};

// Writes a path geometry's figures. A segment outside a figure, a figure
// begun inside another, or closing with a figure open makes `close` fail
// with D2DERR_WRONG_STATE (and the path stays empty).
class GeometrySink final : public RefCounted {
 public:
  explicit GeometrySink(Ref<PathGeometry> path) : path_(std::move(path)) {}
  void set_fill_mode(FillMode mode);
  void begin_figure(PointF start, FigureBegin begin);
  void add_line(PointF point);
  void add_lines(std::span<const PointF> points);
  void add_bezier(const BezierSegment& bezier);
  void add_quadratic_bezier(const QuadraticBezierSegment& bezier);
  void add_arc(const ArcSegment& arc);
  void end_figure(FigureEnd end);
  HrResult<void> close();

 private:
  Ref<PathGeometry> path_;
  PathData data_;
  bool figure_open_ = false;
  bool failed_ = false;
  bool closed_ = false;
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
  // The dash pattern in units of the width; empty for a solid line.
  std::vector<float> dash_pattern() const;

 private:
  StrokeStyleProperties properties_;
  std::vector<float> dashes_;
};

// Every creation has the fault point kFaultCreate (subjects "geometry",
// "stroke_style").
class Factory final : public RefCounted {
 public:
  HrResult<Ref<Geometry>> create_rectangle_geometry(RectF rect);
  HrResult<Ref<Geometry>> create_rounded_rectangle_geometry(const RoundedRect& rect);
  // E_INVALIDARG for a negative or NaN radius.
  HrResult<Ref<Geometry>> create_ellipse_geometry(const Ellipse& ellipse);
  // One figure (non-zero rule). E_INVALIDARG for an arc with a negative or
  // NaN radius.
  HrResult<Ref<Geometry>> create_path_geometry(PathFigure figure);
  // An empty path to write through its sink.
  HrResult<Ref<PathGeometry>> create_path_geometry();
  // E_INVALIDARG for a null part.
  HrResult<Ref<Geometry>> create_geometry_group(FillMode fill_mode, std::span<Geometry* const> parts);
  HrResult<Ref<Geometry>> create_transformed_geometry(Geometry& source, const Matrix3x2& transform);
  // E_INVALIDARG for a custom dash style without dashes, or a negative or
  // NaN dash length.
  HrResult<Ref<StrokeStyle>> create_stroke_style(const StrokeStyleProperties& properties,
                                                 std::span<const float> dashes);
};

HrResult<Ref<Factory>> create_factory();

}  // namespace os::draw
