/*
 * Builds geometry expressions and answers for their bounds. The factory functions, combine and
 * widen check their arguments and wrap a shape that refers to its inputs, without computing an
 * outline. Each stored shape passes through set_shape, which works out once whether it is finite
 * and whether it needs coverage. A path is written in stages: open hands out its one sink, the
 * sink gathers figures in its own data, and close moves them into the path. A misplaced sink call
 * only raises a flag, so its error appears at close.
 */
#include "os/draw/geometry.h"

#include <algorithm>
#include <cmath>

#include "os/draw/coverage.h"
#include "os/draw/outline.h"

namespace os::draw {
namespace {

// Tests the fields without looking at the kind. Fields a kind does not use default to zero and
// pass, but a NaN put in one of them still makes the segment count as not finite.
bool finite_segment(const PathSegment& s) {
  return is_finite(s.point) && is_finite(s.center) && is_finite(s.radius) && is_finite(s.start_angle) &&
         is_finite(s.end_angle) && is_finite(s.radius_y) && is_finite(s.point1) && is_finite(s.point2) &&
         is_finite(s.rotation_angle);
}

bool finite_figure(const PathFigure& f) {
  return is_finite(f.start) && std::ranges::all_of(f.segments, finite_segment);
}

struct Facts {
  bool finite = true;
  bool coverage = false;
};

// Nested geometries answer from their own stored facts, so one level is examined here and the tree
// below is not walked again.
Facts facts_of(const Geometry::Shape& shape) {
  return std::visit(
      [](const auto& s) -> Facts {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RectF>) {
          return {is_finite(s), false};
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          return {is_finite(s.rect) && is_finite(s.radius_x) && is_finite(s.radius_y), false};
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          return {is_finite(s.point) && is_finite(s.radius_x) && is_finite(s.radius_y), false};
        } else if constexpr (std::is_same_v<T, PathFigure>) {
          return {finite_figure(s), false};
        } else if constexpr (std::is_same_v<T, PathData>) {
          return {std::ranges::all_of(s.figures, finite_figure), false};
        } else if constexpr (std::is_same_v<T, GeometryGroup>) {
          // Starts as finite and without coverage, which is the answer for a group with no parts.
          // One part that is not finite empties the whole group, and one that needs coverage sends
          // the whole group through masks.
          Facts f;
          for (const Ref<Geometry>& part : s.parts) {
            f.finite = f.finite && part->finite();
            f.coverage = f.coverage || part->needs_coverage();
          }
          return f;
        } else if constexpr (std::is_same_v<T, TransformedGeometry>) {
          return {s.source->finite() && is_finite(s.transform), s.source->needs_coverage()};
        } else if constexpr (std::is_same_v<T, CombinedGeometry>) {
          // Both inputs must be finite whatever the mode, so a union with a NaN rectangle is empty
          // rather than equal to its good side.
          return {s.first->finite() && s.second->finite() && is_finite(s.second_transform), true};
        } else {
          // The remaining alternative is WidenedGeometry. A type added to the variant needs its
          // own branch above, or it is read here as if it had a source, width and transform.
          return {s.source->finite() && is_finite(s.width) && is_finite(s.transform), true};
        }
      },
      shape);
}

}  // namespace

Geometry::Geometry(Shape shape) { set_shape(std::move(shape)); }

// The facts must be taken after the move, from shape_, since the argument no longer holds the
// value.
void Geometry::set_shape(Shape shape) {
  shape_ = std::move(shape);
  const Facts f = facts_of(shape_);
  finite_ = f.finite;
  needs_coverage_ = f.coverage;
}

HrResult<RectF> Geometry::get_bounds(const Matrix3x2* world) const {
  if (open_path_) return hr_error(D2DERR_WRONG_STATE);
  const Matrix3x2 m = world ? *world : Matrix3x2{};
  // A bad matrix gives the same empty answer as a bad coordinate, a success and not an error.
  if (!finite_ || !is_finite(m)) return detail::kEmptyBounds;
  if (const auto* group = std::get_if<GeometryGroup>(&shape_)) {
    RectF out = detail::kEmptyBounds;
    // Parts are measured one by one under the same matrix and their boxes joined: {10, 20, 30, 60}
    // and {30, 40, 70, 60} give {10, 20, 70, 60}. An error from a part, such as a path still open,
    // becomes the group's error.
    for (const Ref<Geometry>& part : group->parts) {
      auto b = part->get_bounds(&m);
      if (!b) return b;
      // An inverted box marks an empty part and must not enter the min and max. With {1, 1, 0, 0}
      // joined to {10, 20, 30, 60}, the left edge would wrongly become 1.
      if (b->left > b->right) continue;
      out = out.left > out.right ? *b
                                 : RectF{std::min(out.left, b->left), std::min(out.top, b->top),
                                         std::max(out.right, b->right), std::max(out.bottom, b->bottom)};
    }
    return out;
  }
  return detail::measured_bounds(*this, m);
}

// The tolerance is unnamed and has no effect, because nothing is flattened here.
HrResult<Ref<Geometry>> Geometry::combine(const Geometry& other, CombineMode mode, const Matrix3x2* other_transform,
                                          float) const {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  if (open_path_ || other.open_path_) return hr_error(D2DERR_WRONG_STATE);
  // The unsigned cast catches both ends in one test: 4 is above exclude, and -1 becomes
  // 4294967295.
  if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(CombineMode::exclude)) return hr_error(E_INVALIDARG);
  // The inputs are shared, not copied, and the const_cast is there only to take a reference on
  // them.
  return make_ref<Geometry>(CombinedGeometry{Ref<Geometry>::retain(const_cast<Geometry*>(this)),
                                             Ref<Geometry>::retain(const_cast<Geometry*>(&other)), mode,
                                             other_transform ? *other_transform : Matrix3x2{}});
}

HrResult<Ref<Geometry>> Geometry::widen(float stroke_width, const StrokeStyle* style, const Matrix3x2* world,
                                        float) const {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  if (open_path_) return hr_error(D2DERR_WRONG_STATE);
  if (stroke_width < 0) return hr_error(E_INVALIDARG);
  return make_ref<Geometry>(WidenedGeometry{Ref<Geometry>::retain(const_cast<Geometry*>(this)), stroke_width,
                                            Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style)),
                                            world ? *world : Matrix3x2{}});
}

// Holds an empty PathData from the start, while open_path_ makes get_bounds, combine and widen
// refuse the path until its sink closes.
PathGeometry::PathGeometry() : Geometry(PathData{}) { open_path_ = true; }

HrResult<Ref<GeometrySink>> PathGeometry::open() {
  // opened_ is not reset by close, so a path can be written only once, even when that writing
  // failed.
  if (opened_) return hr_error(D2DERR_WRONG_STATE);
  opened_ = true;
  return make_ref<GeometrySink>(Ref<PathGeometry>::retain(this));
}

void GeometrySink::set_fill_mode(FillMode mode) {
  if (closed_) return;
  if (static_cast<uint32_t>(mode) > 1) {
    failed_ = true;
    return;
  }
  data_.fill_mode = mode;
}

// The open end stored here is a placeholder. end_figure overwrites it, and close refuses a figure
// that has not been ended, so the placeholder does not reach the path.
void GeometrySink::begin_figure(PointF start, FigureBegin begin) {
  if (closed_) return;
  if (figure_open_) {
    failed_ = true;
    return;
  }
  figure_open_ = true;
  data_.figures.push_back(PathFigure{start, {}, begin, FigureEnd::open});
}

void GeometrySink::add_line(PointF point) {
  if (closed_) return;
  if (!figure_open_) {
    failed_ = true;
    return;
  }
  data_.figures.back().segments.push_back({.kind = PathSegment::Kind::line, .point = point});
}

void GeometrySink::add_lines(std::span<const PointF> points) {
  // Each point gets add_line's own checks. An empty span does nothing, so it raises no failure
  // even outside a figure.
  for (PointF p : points) add_line(p);
}

void GeometrySink::add_bezier(const BezierSegment& b) {
  if (closed_) return;
  if (!figure_open_) {
    failed_ = true;
    return;
  }
  // The curve's last point goes into `point`, where the other kinds keep their end as well; the
  // two controls keep their names.
  data_.figures.back().segments.push_back(
      {.kind = PathSegment::Kind::bezier, .point = b.point3, .point1 = b.point1, .point2 = b.point2});
}

void GeometrySink::add_quadratic_bezier(const QuadraticBezierSegment& b) {
  if (closed_) return;
  if (!figure_open_) {
    failed_ = true;
    return;
  }
  data_.figures.back().segments.push_back(
      {.kind = PathSegment::Kind::quadratic_bezier, .point = b.point2, .point1 = b.point1});
}

void GeometrySink::add_arc(const ArcSegment& a) {
  if (closed_) return;
  if (!figure_open_) {
    failed_ = true;
    return;
  }
  data_.figures.back().segments.push_back({.kind = PathSegment::Kind::arc_to,
                                           .point = a.point,
                                           .radius = a.size.width,
                                           .radius_y = a.size.height,
                                           .rotation_angle = a.rotation_angle,
                                           .sweep_direction = a.sweep_direction,
                                           .arc_size = a.arc_size});
}

void GeometrySink::end_figure(FigureEnd end) {
  if (closed_) return;
  if (!figure_open_) {
    failed_ = true;
    return;
  }
  // back() is valid because figure_open_ is set only together with adding a figure.
  data_.figures.back().end = end;
  figure_open_ = false;
}

HrResult<void> GeometrySink::close() {
  if (closed_) return hr_error(D2DERR_WRONG_STATE);
  closed_ = true;
  PathGeometry& path = *path_;
  // Cleared before the failure test, so that after a failed close the path answers empty bounds
  // instead of D2DERR_WRONG_STATE.
  path.open_path_ = false;
  if (failed_ || figure_open_) {
    // The path stays empty.
    return hr_error(D2DERR_WRONG_STATE);
  }
  path.set_shape(std::move(data_));
  return {};
}

// Entries alternate between dash and gap. At a stroke width of 4, {2, 2} means 8 on and 8 off; a
// dot is a dash of length zero, so its visible size comes from the dash cap.
std::vector<float> StrokeStyle::dash_pattern() const {
  static constexpr float kDash[] = {2, 2};
  static constexpr float kDot[] = {0, 2};
  static constexpr float kDashDot[] = {2, 2, 0, 2};
  static constexpr float kDashDotDot[] = {2, 2, 0, 2, 0, 2};
  std::span<const float> units;
  switch (properties_.dash_style) {
    // A solid style gives no pattern even when dashes were passed at creation.
    case DashStyle::solid: return {};
    case DashStyle::dash: units = kDash; break;
    case DashStyle::dot: units = kDot; break;
    case DashStyle::dash_dot: units = kDashDot; break;
    case DashStyle::dash_dot_dot: units = kDashDotDot; break;
    case DashStyle::custom: units = dashes_; break;
  }
  return {units.begin(), units.end()};
}

HrResult<Ref<Geometry>> Factory::create_rectangle_geometry(RectF rect) {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  return make_ref<Geometry>(rect);
}

HrResult<Ref<Geometry>> Factory::create_rounded_rectangle_geometry(const RoundedRect& rect) {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  return make_ref<Geometry>(rect);
}

HrResult<Ref<Geometry>> Factory::create_ellipse_geometry(const Ellipse& ellipse) {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  if (ellipse.radius_x < 0 || ellipse.radius_y < 0) return hr_error(E_INVALIDARG);
  return make_ref<Geometry>(ellipse);
}

HrResult<Ref<Geometry>> Factory::create_path_geometry(PathFigure figure) {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  for (const PathSegment& seg : figure.segments) {
    const bool centred = seg.kind == PathSegment::Kind::arc || seg.kind == PathSegment::Kind::elliptic_arc;
    // Written as a negated comparison so that NaN fails too. An infinite radius passes, and the
    // geometry then counts as empty.
    if (centred && !(seg.radius >= 0)) return hr_error(E_INVALIDARG);
    if (seg.kind == PathSegment::Kind::elliptic_arc && !(seg.radius_y >= 0)) return hr_error(E_INVALIDARG);
  }
  return make_ref<Geometry>(std::move(figure));
}

HrResult<Ref<PathGeometry>> Factory::create_path_geometry() {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  return make_ref<PathGeometry>();
}

HrResult<Ref<Geometry>> Factory::create_geometry_group(FillMode fill_mode, std::span<Geometry* const> parts) {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  GeometryGroup group{fill_mode, {}};
  group.parts.reserve(parts.size());
  for (Geometry* part : parts) {
    if (!part) return hr_error(E_INVALIDARG);
    group.parts.push_back(Ref<Geometry>::retain(part));
  }
  return make_ref<Geometry>(std::move(group));
}

HrResult<Ref<Geometry>> Factory::create_transformed_geometry(Geometry& source, const Matrix3x2& transform) {
  if (auto code = create_fault("geometry")) return hr_error(*code);
  return make_ref<Geometry>(TransformedGeometry{Ref<Geometry>::retain(&source), transform});
}

HrResult<Ref<StrokeStyle>> Factory::create_stroke_style(const StrokeStyleProperties& properties,
                                                        std::span<const float> dashes) {
  if (auto code = create_fault("stroke_style")) return hr_error(*code);
  if (properties.dash_style == DashStyle::custom && dashes.empty()) return hr_error(E_INVALIDARG);
  for (float d : dashes) {
    // Stricter than the radius test for paths: an infinite dash is refused as well. The check runs
    // for every dash style, including those that ignore the list.
    if (!(d >= 0) || !is_finite(d)) return hr_error(E_INVALIDARG);
  }
  if (!is_finite(properties.dash_offset) || !is_finite(properties.miter_limit)) return hr_error(E_INVALIDARG);
  return make_ref<StrokeStyle>(properties, std::vector<float>(dashes.begin(), dashes.end()));
}

HrResult<Ref<Factory>> create_factory() {
  if (auto code = create_fault("factory")) return hr_error(*code);
  return make_ref<Factory>();
}

}  // namespace os::draw
