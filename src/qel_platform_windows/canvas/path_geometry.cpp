/*
 * Turns canvas path segments into device-space moves, lines, cubics and closes, and later into
 * drawing geometry. append_segment resolves a segment's operands and applies the matrix in force
 * at that moment, so later slot or matrix changes don't move what is already in the DevicePath.
 * Arcs, ellipses and rounded corners all go through add_arc, which bends a unit circle through a
 * matrix into cubics. Steps defined in user units, such as arc_to, first take the stored current
 * point back through the inverse matrix. path_geometry then replays the finished segments into a
 * geometry sink.
 */
#include "qel_platform_windows/canvas/path_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel_platform_windows::canvas {

namespace {

// The f32 nearest to a full turn, widened, about 1.7e-7 above the true value. An arc from 0 to
// that f32 therefore meets the full-turn test in arc_sweep exactly instead of wrapping to 0.
constexpr double kTwoPi = static_cast<double>(6.2831855f);
constexpr double kHalfPi = std::numbers::pi / 2;
// In quarter turns: well above the f32 turn's excess (1.1e-7), far below
// anything a cubic could show.
constexpr double kQuarterSlack = 1e-6;

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// A NaN or infinite determinant or offset fails as well as a tiny determinant. A uniform scale of
// 1e-5 has determinant 1e-10 and passes; 1e-7 gives 1e-14 and does not.
bool Matrix::invertible() const {
  const double det = determinant();
  return finite(det) && std::abs(det) >= 1e-12 && finite(dx) && finite(dy);
}

// Points are row vectors: x' = x * m11 + y * m21 + dx. A scale of 2 with dx = 10 has determinant 4
// and inverts to a scale of 0.5 with dx = -20 / 4 = -5, which takes 20 back to 5.
std::optional<Matrix> Matrix::inverse() const {
  if (!invertible()) return std::nullopt;
  const double det = determinant();
  return Matrix{m22 / det,
                -m12 / det,
                -m21 / det,
                m11 / det,
                (m21 * dy - m22 * dx) / det,
                (m12 * dx - m11 * dy) / det};
}

// Applies this matrix first and n second, so the order matters: scale 2 then shift 10 leaves dx =
// 10, while shift 10 then scale 2 gives dx = 20.
Matrix Matrix::then(const Matrix& n) const {
  return {m11 * n.m11 + m12 * n.m21, m11 * n.m12 + m12 * n.m22, m21 * n.m11 + m22 * n.m21,
          m21 * n.m12 + m22 * n.m22, dx * n.m11 + dy * n.m21 + n.dx, dx * n.m12 + dy * n.m22 + n.dy};
}

os::draw::Matrix3x2 Matrix::narrow() const {
  return {static_cast<float>(m11), static_cast<float>(m12), static_cast<float>(m21),
          static_cast<float>(m22), static_cast<float>(dx),  static_cast<float>(dy)};
}

// The current and start coordinates keep their old values; they mean nothing while has_current is
// false, so test that before reading them.
void DevicePath::clear() {
  has_current = false;
  segments.clear();
}

void DevicePath::move_to(Matrix::Point p) {
  segments.push_back({DeviceSegmentKind::move, {p.x, p.y}});
  has_current = true;
  current_x = start_x = p.x;
  current_y = start_y = p.y;
}

// With no current point there is nothing to draw from, so the first line only sets the starting
// point.
void DevicePath::line_to(Matrix::Point p) {
  if (!has_current) {
    move_to(p);
    return;
  }
  segments.push_back({DeviceSegmentKind::line, {p.x, p.y}});
  current_x = p.x;
  current_y = p.y;
}

void DevicePath::cubic_to(Matrix::Point c1, Matrix::Point c2, Matrix::Point p) {
  if (!has_current) move_to(c1);
  segments.push_back({DeviceSegmentKind::cubic, {c1.x, c1.y, c2.x, c2.y, p.x, p.y}});
  current_x = p.x;
  current_y = p.y;
}

// The current point returns to the subpath's start and has_current stays true, so a following line
// starts there. path_geometry follows the same rule by keeping its remembered point across a
// close.
void DevicePath::close() {
  if (!has_current) return;
  segments.push_back({DeviceSegmentKind::close, {}});
  current_x = start_x;
  current_y = start_y;
}

// The signed sweep, from 0 to kTwoPi, or from -kTwoPi to 0 when anticlockwise. From 0 to -pi/2 the
// clockwise remainder is -1.571, lifted by a turn to 4.712; anticlockwise it is simply -1.571.
// Only a difference of a full turn or more in the drawing direction gives a whole circle.
double arc_sweep(double start, double end, bool anticlockwise) {
  if (anticlockwise) {
    if (start - end >= kTwoPi) return -kTwoPi;
    double r = std::fmod(start - end, kTwoPi);
    if (r < 0) r += kTwoPi;
    return -r;
  }
  if (end - start >= kTwoPi) return kTwoPi;
  double r = std::fmod(end - start, kTwoPi);
  if (r < 0) r += kTwoPi;
  return r;
}

// Draws the unit circle's arc through `m`, which carries radii, rotation, centre and canvas matrix
// together. An existing subpath is joined to the arc's first point by a line.
void add_arc(DevicePath& path, const Matrix& m, double start, double sweep) {
  const Matrix::Point first = m.apply(std::cos(start), std::sin(start));
  if (path.has_current) {
    path.line_to(first);
  } else {
    path.move_to(first);
  }
  // The first point is already in the path, so an empty arc still moves or draws a line to it.
  if (sweep == 0 || !finite(sweep)) return;
  // A quarter turn that rounding left a hair too long (a right-angle
  // arcTo corner, the f32 full turn of the canvas's arcs) still takes one
  // cubic per quarter, not an extra sliver.
  const double n = std::max(1.0, std::ceil(std::abs(sweep) / kHalfPi - kQuarterSlack));
  const double theta = sweep / n;
  // The control handles' length on a unit circle: for a quarter turn 4/3 * tan(22.5 degrees) =
  // 0.5523. It takes theta's sign, so anticlockwise arcs get handles pointing the other way.
  const double k = 4.0 / 3.0 * std::tan(theta / 4);
  double a = start;
  for (int i = 0; i < static_cast<int>(n); ++i) {
    const double b = a + theta;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // The tangent at angle a is (-sin a, cos a): the first control goes k along it from the start,
    // the second k back from the end.
    path.cubic_to(m.apply(ca - k * sa, sa + k * ca), m.apply(cb + k * sb, sb - k * cb), m.apply(cb, sb));
    a = b;
  }
}

// Rounds the corner at (x1, y1) with a circle touching both of its legs, worked out in user units
// because the matrix may turn the circle into an ellipse. From (0, 0) with corner (10, 0), end
// (10, 10) and radius 5, the centre is (5, 5), the arc runs from (5, 0) to (10, 5), and add_arc
// draws the line up to (5, 0).
void arc_to(DevicePath& path, const Matrix& ctm, double x1, double y1, double x2, double y2, double radius) {
  const std::optional<Matrix> inverse = path.has_current ? ctm.inverse() : std::nullopt;
  if (!inverse) {
    path.move_to(ctm.apply(x1, y1));
    return;
  }
  const Matrix::Point p0 = inverse->apply(path.current_x, path.current_y);
  const double ax = p0.x - x1, ay = p0.y - y1;
  const double bx = x2 - x1, by = y2 - y1;
  const double u = std::hypot(ax, ay), v = std::hypot(bx, by);
  // The comparisons are negated so that NaN also lands here. A zero radius or a leg of no length
  // leaves a sharp corner.
  if (!(radius > 0) || !finite(radius) || !(u >= 1e-9) || !(v >= 1e-9)) {
    path.line_to(ctm.apply(x1, y1));
    return;
  }
  const double rx = ax / u, ry = ay / u, tx = bx / v, ty = by / v;
  // The cross product is the sine of the angle between the legs. Near 0 they lie on one line, and
  // either the tangent or the bisector's length below would be 0 and divided by.
  if (!(std::abs(rx * ty - ry * tx) >= 1e-9)) {
    path.line_to(ctm.apply(x1, y1));
    return;
  }
  // Rounding can push the dot product just past 1, where acos would give NaN.
  const double angle = std::acos(std::clamp(rx * tx + ry * ty, -1.0, 1.0));
  // Distance from the corner to each touching point; the centre lies on the bisector, radius /
  // sin(angle / 2) away.
  const double f = radius / std::tan(angle / 2);
  const double bl = std::hypot(rx + tx, ry + ty);
  const double bxn = (rx + tx) / bl, byn = (ry + ty) / bl;
  const double centre_distance = radius / std::sin(angle / 2);
  const double cx = x1 + bxn * centre_distance, cy = y1 + byn * centre_distance;
  const double t0x = x1 + rx * f, t0y = y1 + ry * f;
  const double t1x = x1 + tx * f, t1y = y1 + ty * f;
  const double a0 = std::atan2(t0y - cy, t0x - cx);
  double sweep = std::atan2(t1y - cy, t1x - cx) - a0;
  // The corner takes less than half a turn, but the difference of two atan2 results can reach a
  // full one. Angles 3 and -3 differ by -6, which becomes 0.283, the short way round.
  if (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
  if (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
  const Matrix::Point c = ctm.apply(cx, cy);
  add_arc(path, {radius * ctm.m11, radius * ctm.m12, radius * ctm.m21, radius * ctm.m22, c.x, c.y}, a0, sweep);
}

ArcToOperands arc_to_operands(const Segment& s, SlotTable slots) {
  return {s.number(0, slots), s.number(1, slots), s.number(2, slots), s.number(3, slots), s.number(4, slots)};
}

void append_segment(DevicePath& path, const Matrix& ctm, const Segment& s, SlotTable slots) {
  auto n = [&](std::size_t i) { return static_cast<double>(s.number(i, slots)); };
  switch (s.verb()) {
    case PathVerb::MoveTo: path.move_to(ctm.apply(n(0), n(1))); return;
    case PathVerb::LineTo: path.line_to(ctm.apply(n(0), n(1))); return;
    case PathVerb::QuadTo: {
      const double cx = n(0), cy = n(1), x = n(2), y = n(3);
      // The current point back in user units: the cubic's controls are
      // two thirds of the way from each end to the quadratic's control.
      Matrix::Point p0{cx, cy};
      // Without a current point, or when the matrix has no inverse, p0 stays at the quadratic's
      // control, and the cubic's first control falls there too.
      if (path.has_current) {
        if (const std::optional<Matrix> inv = ctm.inverse()) p0 = inv->apply(path.current_x, path.current_y);
      }
      if (!path.has_current) path.move_to(ctm.apply(cx, cy));
      // On one axis, from 0 with control 3 to end 6, the cubic's controls are 2 and 4.
      path.cubic_to(ctm.apply(p0.x + 2.0 / 3.0 * (cx - p0.x), p0.y + 2.0 / 3.0 * (cy - p0.y)),
                    ctm.apply(x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y)), ctm.apply(x, y));
      return;
    }
    case PathVerb::CubicTo:
      path.cubic_to(ctm.apply(n(0), n(1)), ctm.apply(n(2), n(3)), ctm.apply(n(4), n(5)));
      return;
    case PathVerb::Arc: {
      const double x = n(0), y = n(1), r = n(2);
      // A negative radius adds nothing, not even the joining line; a radius of 0 still goes on and
      // joins to the centre.
      if (r < 0) return;
      const Matrix::Point c = ctm.apply(x, y);
      add_arc(path, {r * ctm.m11, r * ctm.m12, r * ctm.m21, r * ctm.m22, c.x, c.y}, n(3),
              arc_sweep(n(3), n(4), s.element->ccw));
      return;
    }
    case PathVerb::Ellipse: {
      const double x = n(0), y = n(1), rx = n(2), ry = n(3), rotation = n(4);
      if (rx < 0 || ry < 0) return;
      const double c = std::cos(rotation), sn = std::sin(rotation);
      // Scales the unit circle by rx and ry, rotates it, then moves it to (x, y). With rx = 2 and
      // a quarter turn, (1, 0) lands 2 below the centre in y-down canvas units.
      const Matrix local{rx * c, rx * sn, -ry * sn, ry * c, x, y};
      add_arc(path, local.then(ctm), n(5), arc_sweep(n(5), n(6), s.element->ccw));
      return;
    }
    case PathVerb::ArcTo: {
      const ArcToOperands a = arc_to_operands(s, slots);
      // Tested here because arc_to would treat a negative radius like 0 and draw a line to the
      // corner.
      if (a.radius < 0) return;
      arc_to(path, ctm, a.x1, a.y1, a.x2, a.y2, a.radius);
      return;
    }
    case PathVerb::Rect: {
      const double x = n(0), y = n(1), w = n(2), h = n(3);
      path.move_to(ctm.apply(x, y));
      path.line_to(ctm.apply(x + w, y));
      path.line_to(ctm.apply(x + w, y + h));
      path.line_to(ctm.apply(x, y + h));
      path.close();
      return;
    }
    case PathVerb::RoundRect: {
      const double x = n(0), y = n(1), w = n(2), h = n(3);
      double r[4];
      for (std::size_t i = 0; i < 4; ++i) {
        const Operand o = s.operand(4 + i);
        const double v = o.tag == kOperandAbsent ? 0.0 : static_cast<double>(resolve(o, slots));
        r[i] = v > 0 ? v : 0.0;  // NaN and negative radii count as 0
      }
      // One factor shrinks all four radii, so neighbours fit their side and the corners keep their
      // proportions. With a width of 100 and two radii of 80 on it, k = 100 / 160 = 0.625 and both
      // become 50. The side's absolute value allows for negative sizes, and sides without radii
      // are passed over to avoid dividing by 0.
      double k = 1;
      auto fit = [&](double side, double a, double b) {
        if (a + b > 0) k = std::min(k, std::abs(side) / (a + b));
      };
      fit(w, r[0], r[1]);
      fit(h, r[1], r[2]);
      fit(w, r[2], r[3]);
      fit(h, r[3], r[0]);
      // Starts on the first side just past its rounded corner. Each arc_to then draws the side
      // leading to its corner and rounds it, and the last one ends where this began.
      path.move_to(ctm.apply(x + r[0] * k, y));
      arc_to(path, ctm, x + w, y, x + w, y + h, r[1] * k);
      arc_to(path, ctm, x + w, y + h, x, y + h, r[2] * k);
      arc_to(path, ctm, x, y + h, x, y, r[3] * k);
      arc_to(path, ctm, x, y, x + w, y, r[0] * k);
      path.close();
      // close() left the current point at the rounded start; this puts it at the rectangle's own
      // corner for whatever follows. Unless something is drawn from it, path_geometry makes no
      // figure of the move.
      path.move_to(ctm.apply(x, y));
      return;
    }
    case PathVerb::Close: path.close(); return;
  }
}

// Figures are begun lazily: a move is only remembered, and the first line or cubic after it begins
// the figure, so lone moves and repeated closes produce nothing. `m` applies on top of the
// segments' device coordinates, and fill rule 1 selects alternate, any other value winding.
os::HrResult<os::Ref<os::draw::Geometry>> path_geometry(os::draw::Factory& factory,
                                                        std::span<const DevicePathSegment> segments, const Matrix& m,
                                                        std::uint8_t fill_rule) {
  auto made = factory.create_path_geometry();
  if (!made) return std::unexpected(made.error());
  auto sink = (*made)->open();
  if (!sink) return std::unexpected(sink.error());
  (*sink)->set_fill_mode(fill_rule == 1 ? os::draw::FillMode::alternate : os::draw::FillMode::winding);
  auto point = [&](double x, double y) {
    const Matrix::Point p = m.apply(x, y);
    return os::draw::PointF{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  bool open = false;
  os::draw::PointF remembered{0, 0};
  for (const DevicePathSegment& s : segments) {
    switch (s.kind) {
      case DeviceSegmentKind::move:
        // A move also ends an unfinished figure, left open so that a stroke gets no closing edge.
        remembered = point(s.v[0], s.v[1]);
        if (open) (*sink)->end_figure(os::draw::FigureEnd::open);
        open = false;
        break;
      case DeviceSegmentKind::line:
        if (!open) (*sink)->begin_figure(remembered, os::draw::FigureBegin::filled);
        (*sink)->add_line(point(s.v[0], s.v[1]));
        open = true;
        break;
      case DeviceSegmentKind::cubic:
        if (!open) (*sink)->begin_figure(remembered, os::draw::FigureBegin::filled);
        (*sink)->add_bezier({point(s.v[0], s.v[1]), point(s.v[2], s.v[3]), point(s.v[4], s.v[5])});
        open = true;
        break;
      case DeviceSegmentKind::close:
        if (open) (*sink)->end_figure(os::draw::FigureEnd::closed);
        open = false;
        break;
    }
  }
  // The last figure has to be ended before the sink is closed; close() is the only sink call here
  // whose result is read.
  if (open) (*sink)->end_figure(os::draw::FigureEnd::open);
  if (auto closed = (*sink)->close(); !closed) return std::unexpected(closed.error());
  return os::Ref<os::draw::Geometry>(std::move(*made));
}

os::HrResult<os::Ref<os::draw::Geometry>> transform_geometry(os::draw::Factory& factory, os::draw::Geometry& geometry,
                                                             const os::draw::Matrix3x2& m) {
  auto made = factory.create_transformed_geometry(geometry, m);
  if (!made) return std::unexpected(made.error());
  // A success that carries no geometry becomes an error, so a returned value is never null.
  if (!*made) return os::hr_error(os::E_POINTER);
  return std::move(*made);
}

}  // namespace qel_platform_windows::canvas
