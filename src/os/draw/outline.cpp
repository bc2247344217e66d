/*
 * Turns geometries into move, line, cubic and close calls on an OutlineSink, and measures such
 * calls with BoundsSink. walk_outline picks a walker by shape and recurses through groups and
 * transformed geometries, combining matrices on the way down. The walkers share FigureWalker,
 * which does its curve arithmetic in the figure's own space and maps points only as it emits them.
 * A figure must begin with a move, because later segments start from the stored current point.
 */
#include "os/draw/outline.h"

#include <algorithm>
#include <cmath>

namespace os::draw::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;
};

Pt map(const Matrix3x2& m, double x, double y) {
  return {x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy};
}

// Walks one figure, keeping the current point (in the figure's own space).
class FigureWalker {
 public:
  // Keeps references only, so the matrix and the sink must outlive the walker.
  FigureWalker(const Matrix3x2& m, OutlineSink& sink) : m_(m), sink_(sink) {}

  void move(double x, double y) {
    cur_ = {x, y};
    const Pt p = map(m_, x, y);
    sink_.move_to(p.x, p.y);
  }
  void line(double x, double y) {
    cur_ = {x, y};
    const Pt p = map(m_, x, y);
    sink_.line_to(p.x, p.y);
  }
  // Mapping the control points is enough: an affine map of a Bézier's controls gives the mapped
  // curve.
  void cubic(Pt c1, Pt c2, Pt end) {
    cur_ = end;
    const Pt a = map(m_, c1.x, c1.y), b = map(m_, c2.x, c2.y), c = map(m_, end.x, end.y);
    sink_.curve_to(a.x, a.y, b.x, b.y, c.x, c.y);
  }
  // From (0, 0) with control (3, 3) and end (6, 0), the cubic's controls are (2, 2) and (4, 2).
  void quadratic(Pt c, Pt end) {
    // The cubic with the same curve: controls two thirds of the way to the
    // quadratic's control.
    const Pt c1{cur_.x + 2.0 / 3 * (c.x - cur_.x), cur_.y + 2.0 / 3 * (c.y - cur_.y)};
    const Pt c2{end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)};
    cubic(c1, c2, end);
  }

  // An arc of the ellipse (centre, radii, rotated by `phi` radians) from
  // parameter t0 to t1 (either way round), in pieces of at most a quarter
  // turn that end where the ellipse's axes cross it. With `join` a line
  // goes from the current point to the arc's start.
  void arc(Pt c, double rx, double ry, double phi, double t0, double t1, bool join) {
    const double cp = std::cos(phi), sp = std::sin(phi);
    const auto at = [&](double t) {
      const double ex = rx * std::cos(t), ey = ry * std::sin(t);
      return Pt{c.x + ex * cp - ey * sp, c.y + ex * sp + ey * cp};
    };
    // The derivative by t, so it points towards increasing angles whichever way the arc runs.
    const auto tangent = [&](double t) {
      const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
      return Pt{ex * cp - ey * sp, ex * sp + ey * cp};
    };
    const Pt start = at(t0);
    if (join) line(start.x, start.y);
    const double dir = t1 >= t0 ? 1 : -1;
    double t = t0;
    int guard = 0;
    // The tolerance drops a leftover sliver caused by rounding, and the guard limits an arc to 64
    // pieces.
    while ((t1 - t) * dir > 1e-12 && guard++ < 64) {
      // The next quarter-turn boundary beyond t.
      double next = dir > 0 ? (std::floor(t / (kPi / 2) + 1e-9) + 1) * (kPi / 2)
                            : (std::ceil(t / (kPi / 2) - 1e-9) - 1) * (kPi / 2);
      // An arc from 0.5 to 2 is cut at π/2, then stops at 2 instead of running on to π. The 1e-9
      // nudge above keeps a t just short of a boundary from yielding a tiny piece.
      if ((next - t1) * dir > 0) next = t1;
      // The control distance that fits a cubic to the piece: about 0.5523 of the radius for a
      // quarter turn. It is negative when the angle decreases, which turns the tangents round to
      // match.
      const double k = 4.0 / 3.0 * std::tan((next - t) / 4);
      const Pt p0 = at(t), p3 = at(next), d0 = tangent(t), d3 = tangent(next);
      cubic({p0.x + k * d0.x, p0.y + k * d0.y}, {p3.x - k * d3.x, p3.y - k * d3.y}, p3);
      t = next;
    }
  }

  // An arc by its end point (the end-point to centre conversion of
  // elliptical arcs): radii grow until the end is reachable; a zero radius
  // or a zero-length arc is a line.
  void arc_to(const PathSegment& s) {
    const double x1 = cur_.x, y1 = cur_.y, x2 = s.point.x, y2 = s.point.y;
    double rx = std::abs(s.radius), ry = std::abs(s.radius_y);
    // With both ends equal no centre can be derived, so nothing is emitted.
    if ((x1 == x2 && y1 == y2)) return;
    // Written as a negation so that a NaN radius also becomes a line.
    if (!(rx > 0) || !(ry > 0)) {
      line(x2, y2);
      return;
    }
    const double phi = s.rotation_angle * kPi / 180;
    const double cp = std::cos(phi), sp = std::sin(phi);
    // Half the chord, next rotated into the ellipse's own axes, where the centre is easy to solve
    // for.
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Above 1 the radii cannot span the chord. For a horizontal chord of 10 and radii of 2, lambda
    // is 6.25, so both grow by 2.5 to 5, exactly half the chord.
    if (lambda > 1) {
      const double k = std::sqrt(lambda);
      rx *= k;
      ry *= k;
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After growing the radii, num is about zero and rounding can make it negative; the clamp
    // keeps the square root real.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    const bool large = s.arc_size == ArcSize::large;
    const bool clockwise = s.sweep_direction == SweepDirection::clockwise;
    // Two centres fit the same ends and radii, and the sign picks one. From (0, 0) to (10, 10)
    // with radius 10, the small clockwise arc has its centre at (0, 10), the large one at (10, 0).
    if (large == clockwise) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const Pt c{cp * cxp - sp * cyp + (x1 + x2) / 2, sp * cxp + cp * cyp + (y1 + y2) / 2};
    const auto angle = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t0 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    // atan2 gives the shorter way round, so the sweep may need a whole turn to get the requested
    // direction. In the example above, the large clockwise arc comes out as -π/2 and becomes 3π/2.
    double dt = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // Clockwise in y-down space is increasing angle.
    if (clockwise && dt < 0) dt += 2 * kPi;
    if (!clockwise && dt > 0) dt -= 2 * kPi;
    arc(c, rx, ry, phi, t0, t0 + dt, false);
    // Land exactly on the end point.
    cur_ = {x2, y2};
  }

  void segment(const PathSegment& s) {
    switch (s.kind) {
      case PathSegment::Kind::line: line(s.point.x, s.point.y); break;
      case PathSegment::Kind::arc:
      case PathSegment::Kind::elliptic_arc: {
        const double rx = s.radius, ry = s.kind == PathSegment::Kind::arc ? s.radius : s.radius_y;
        // An arc without extent shrinks to its centre, which is still joined to the current point
        // by a line.
        if (!(rx > 0) || !(ry > 0)) {
          line(s.center.x, s.center.y);
          break;
        }
        // The end raised by whole turns until it is not below the start.
        double t1 = s.end_angle;
        // These arcs run towards increasing angles. Start 3π/2 with end 0 becomes an end of 2π, a
        // quarter turn; an end already above the start is kept as given.
        if (t1 < s.start_angle) {
          t1 = s.start_angle + std::fmod(t1 - s.start_angle, 2 * kPi);
          if (t1 < s.start_angle) t1 += 2 * kPi;
        }
        arc({s.center.x, s.center.y}, rx, ry, 0, s.start_angle, t1, true);
        break;
      }
      case PathSegment::Kind::bezier:
        cubic({s.point1.x, s.point1.y}, {s.point2.x, s.point2.y}, {s.point.x, s.point.y});
        break;
      case PathSegment::Kind::quadratic_bezier:
        quadratic({s.point1.x, s.point1.y}, {s.point.x, s.point.y});
        break;
      case PathSegment::Kind::arc_to: arc_to(s); break;
    }
  }

 private:
  const Matrix3x2& m_;
  OutlineSink& sink_;
  Pt cur_{0, 0};
};

}  // namespace

void walk_figure(const PathFigure& figure, const Matrix3x2& m, OutlineUse use, OutlineSink& sink) {
  // Hollow figures have no interior to fill, but other uses still walk them.
  if (use == OutlineUse::fill && figure.begin == FigureBegin::hollow) return;
  FigureWalker w(m, sink);
  w.move(figure.start.x, figure.start.y);
  for (const PathSegment& s : figure.segments) w.segment(s);
  // A fill needs a closed contour even if the figure was left open; otherwise only a figure marked
  // closed gets its last edge.
  if (use == OutlineUse::fill || figure.end == FigureEnd::closed) sink.close();
}

void walk_rect(const RectF& r, const Matrix3x2& m, OutlineSink& sink) {
  FigureWalker w(m, sink);
  w.move(r.left, r.top);
  w.line(r.right, r.top);
  w.line(r.right, r.bottom);
  w.line(r.left, r.bottom);
  sink.close();
}

void walk_rounded_rect(const RoundedRect& rr, const Matrix3x2& m, OutlineSink& sink) {
  const RectF& r = rr.rect;
  // Limits each radius to half the side, so 30 on a width of 40 becomes 20 and corners can't
  // overlap. The absolute value keeps the upper limit from going negative for a flipped rectangle.
  const double rx = std::clamp(rr.radius_x, 0.0f, std::abs(r.width()) / 2);
  const double ry = std::clamp(rr.radius_y, 0.0f, std::abs(r.height()) / 2);
  if (!(rx > 0) || !(ry > 0)) {
    walk_rect(r, m, sink);
    return;
  }
  FigureWalker w(m, sink);
  w.move(r.right - rx, r.top);
  // No join, as the move already stands at this arc's start. The joins of the next three arcs draw
  // the right, bottom and left sides, and the close draws the top.
  w.arc({r.right - rx, r.top + ry}, rx, ry, 0, -kPi / 2, 0, false);
  w.arc({r.right - rx, r.bottom - ry}, rx, ry, 0, 0, kPi / 2, true);
  w.arc({r.left + rx, r.bottom - ry}, rx, ry, 0, kPi / 2, kPi, true);
  w.arc({r.left + rx, r.top + ry}, rx, ry, 0, kPi, 3 * kPi / 2, true);
  sink.close();
}

void walk_ellipse(const Ellipse& e, const Matrix3x2& m, OutlineSink& sink) {
  const double rx = std::abs(e.radius_x), ry = std::abs(e.radius_y);
  FigureWalker w(m, sink);
  // Angle 0 of the ellipse, where the full-turn arc below begins and ends.
  w.move(e.point.x + rx, e.point.y);
  w.arc({e.point.x, e.point.y}, rx, ry, 0, 0, 2 * kPi, false);
  sink.close();
}

void walk_outline(const Geometry& geometry, const Matrix3x2& m, OutlineUse use, OutlineSink& sink) {
  // A geometry that isn't finite adds nothing to the sink.
  if (!geometry.finite()) return;
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RectF>) {
          walk_rect(s, m, sink);
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          walk_rounded_rect(s, m, sink);
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          walk_ellipse(s, m, sink);
        } else if constexpr (std::is_same_v<T, PathFigure>) {
          walk_figure(s, m, use, sink);
        } else if constexpr (std::is_same_v<T, PathData>) {
          for (const PathFigure& f : s.figures) walk_figure(f, m, use, sink);
        } else if constexpr (std::is_same_v<T, GeometryGroup>) {
          // Parts go into the same sink one after another, so their contours form one outline
          // under the group's fill mode.
          for (const Ref<Geometry>& part : s.parts) walk_outline(*part, m, use, sink);
        } else if constexpr (std::is_same_v<T, TransformedGeometry>) {
          // The geometry's own transform applies first, then the caller's.
          walk_outline(*s.source, s.transform.then(m), use, sink);
        }
      },
      geometry.shape());
}

// A group's mode stands for all its parts, and a transformed geometry takes its source's mode.
// Shapes without a mode use winding.
FillMode fill_mode_of(const Geometry& geometry) {
  if (const auto* group = std::get_if<GeometryGroup>(&geometry.shape())) return group->fill_mode;
  if (const auto* path = std::get_if<PathData>(&geometry.shape())) return path->fill_mode;
  if (const auto* t = std::get_if<TransformedGeometry>(&geometry.shape())) return fill_mode_of(*t->source);
  return FillMode::winding;
}

void BoundsSink::add(double x, double y) {
  // The first point sets both corners, so no starting value such as zero can stretch the box.
  if (empty_) {
    x0_ = x1_ = x;
    y0_ = y1_ = y;
    empty_ = false;
    return;
  }
  x0_ = std::min(x0_, x);
  x1_ = std::max(x1_, x);
  y0_ = std::min(y0_, y);
  y1_ = std::max(y1_, y);
}

void BoundsSink::move_to(double x, double y) {
  add(x, y);
  cx_ = x;
  cy_ = y;
}

// A straight line stays within the box of its ends, so adding the end point is enough.
void BoundsSink::line_to(double x, double y) { move_to(x, y); }

void BoundsSink::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  // The curve's extremes per axis: the ends, and where the derivative (a
  // quadratic in t) is zero inside (0, 1).
  const auto extremes = [](double p0, double p1, double p2, double p3, auto&& emit) {
    // Coefficients of a third of the derivative, a·t² + b·t + c. For 0, 4, 4, 0 they are 0, -8 and
    // 4, so the extreme is at t = 0.5 with value 3, below the controls' 4.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    const auto value = [&](double t) {
      const double u = 1 - t;
      return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    };
    const auto check = [&](double t) {
      if (t > 0 && t < 1) emit(t, value(t));
    };
    // Without a square term the slope is linear and has at most one zero; the general formula
    // would divide by nearly zero.
    if (std::abs(a) < 1e-12) {
      if (std::abs(b) > 1e-12) check(-c / b);
      return;
    }
    const double disc = b * b - 4 * a * c;
    // No real root means this axis has no turning point, so the ends bound it.
    if (disc < 0) return;
    const double r = std::sqrt(disc);
    check((-b + r) / (2 * a));
    check((-b - r) / (2 * a));
  };
  const auto point = [&](double t) {
    const double u = 1 - t;
    return Pt{u * u * u * cx_ + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
              u * u * u * cy_ + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3};
  };
  // The whole point at t is added; it lies on the curve, so its other coordinate can't make the
  // box too large.
  extremes(cx_, x1, x2, x3, [&](double t, double) {
    const Pt p = point(t);
    add(p.x, p.y);
  });
  extremes(cy_, y1, y2, y3, [&](double t, double) {
    const Pt p = point(t);
    add(p.x, p.y);
  });
  // Comes last because the extremes above read the old current point. The curve's start was added
  // by the call before this one.
  move_to(x3, y3);
}

RectF BoundsSink::bounds() const {
  if (empty_) return kEmptyBounds;
  return {static_cast<float>(x0_), static_cast<float>(y0_), static_cast<float>(x1_), static_cast<float>(y1_)};
}

}  // namespace os::draw::detail
