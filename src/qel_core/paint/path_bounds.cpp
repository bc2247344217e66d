/*
 * Grows a device-space box point by point. bounds_arc_to brings the current point back to user
 * space, where the radius is given, finds the two tangent points there and maps them forward again
 * before they are taken in. The current point it leaves is where the next segment begins.
 */
#include "qel_core/paint/path_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel_core::paint {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

void PathBounds::take_in(PathPoint p) {
  min_x = std::min(min_x, p.x);
  max_x = std::max(max_x, p.x);
  min_y = std::min(min_y, p.y);
  max_y = std::max(max_y, p.y);
  // std::min and std::max keep the old bound when the new value is NaN, so the axis has to be
  // widened here.
  if (std::isnan(p.x)) {
    min_x = -kInfinity;
    max_x = kInfinity;
  }
  if (std::isnan(p.y)) {
    min_y = -kInfinity;
    max_y = kInfinity;
  }
}

void PathBounds::make_unbounded() {
  min_x = min_y = -kInfinity;
  max_x = max_y = kInfinity;
}

void bounds_arc_to(PathBounds& state, const CanvasTransform& t, PathPoint p1, PathPoint p2, float radius) {
  if (radius < 0) return;
  auto line_to_p1 = [&] {
    const PathPoint d = t.apply(p1);
    state.take_in(d);
    state.current = d;
  };
  if (!state.has_current) {
    const PathPoint d = t.apply(p1);
    state.current = d;
    state.start = d;
    state.has_current = true;
    state.take_in(d);
    return;
  }
  const double det = double(t.m11) * t.m22 - double(t.m21) * t.m12;
  if (det == 0 || !std::isfinite(det)) {
    state.make_unbounded();
    return;
  }
  // The current point back in user space.
  const double cx = state.current.x - double(t.dx);
  const double cy = state.current.y - double(t.dy);
  const double p0x = (t.m22 * cx - t.m21 * cy) / det;
  const double p0y = (-t.m12 * cx + t.m11 * cy) / det;
  const double ax = p0x - p1.x, ay = p0y - p1.y;
  const double bx = double(p2.x) - p1.x, by = double(p2.y) - p1.y;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (!(la > 1e-9) || !(lb > 1e-9) || radius == 0) {
    line_to_p1();
    return;
  }
  const double uax = ax / la, uay = ay / la, ubx = bx / lb, uby = by / lb;
  // The sine of the angle at p1. Near 0 the points lie on one line, and the tangent distance would
  // vanish or grow without limit. The negated test also catches NaN.
  if (!(std::abs(uby * uax - ubx * uay) >= 1e-6)) {
    line_to_p1();
    return;
  }
  // Rounding can push the cosine just past 1, where acos gives NaN. For a right angle and a radius
  // of 2, d is 2 / tan(45°) = 2.
  const double cos = std::clamp(uax * ubx + uay * uby, -1.0, 1.0);
  const double d = radius / std::tan(std::acos(cos) / 2);
  const PathPoint t1 = t.apply({static_cast<float>(p1.x + d * uax), static_cast<float>(p1.y + d * uay)});
  const PathPoint t2 = t.apply({static_cast<float>(p1.x + d * ubx), static_cast<float>(p1.y + d * uby)});
  state.take_in(t1);
  state.take_in(t2);
  state.current = t2;
}

}  // namespace qel_core::paint
