/*
 * Turns a gradient and a box size into numbers a painter can use. resolve_stop_positions asks
 * gradient_length for the line's length only when a stop is given in pixels or rem, and writes
 * every stop as a fraction of that line. color_at and stops_in_unit_range then work on the
 * resolved list and rely on its positions never decreasing. Nothing is kept between calls.
 */
#include "qel_core/paint/gradient_geometry.h"

#include <cmath>

namespace qel_core::paint {

namespace {

using css::GradientKind;
using css::RadialExtent;
using css::StopPosition;

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

float linear_length(float angle, float w, float h) { return std::fabs(w * std::sin(angle)) + std::fabs(h * std::cos(angle)); }

float radial_length(const css::Gradient& g, float w, float h) {
  float cx = g.geometry[0] * w, cy = g.geometry[1] * h;
  // A centre at 25 in a width of 100 is 25 and 75 from the sides. One at -25 lies outside the box
  // and gives 25 and 125, because fabs drops the sign.
  float near_x = std::fabs(std::fmin(cx, w - cx)), far_x = std::fabs(std::fmax(cx, w - cx));
  float near_y = std::fabs(std::fmin(cy, h - cy)), far_y = std::fabs(std::fmax(cy, h - cy));
  bool circle = g.circle != 0;
  switch (RadialExtent(g.extent)) {
    case RadialExtent::ClosestSide: return circle ? std::fmin(near_x, near_y) : near_x;
    case RadialExtent::ClosestCorner: return circle ? std::hypot(near_x, near_y) : near_x * kSqrt2;
    case RadialExtent::FarthestSide: return circle ? std::fmax(far_x, far_y) : far_x;
    case RadialExtent::FarthestCorner: return circle ? std::hypot(far_x, far_y) : far_x * kSqrt2;
  }
  return circle ? std::hypot(far_x, far_y) : far_x * kSqrt2;
}

}  // namespace

float corner_angle(bool right, bool bottom, float w, float h) {
  // The perpendicular of the other diagonal: its angle from the
  // horizontal is the diagonal's own from the vertical.
  float theta = std::atan(std::fmax(w, kEpsilon) / std::fmax(h, kEpsilon)) * kRadiansToDegrees;
  // For w = 200 and h = 100 theta is 63.43 degrees: top right gives 26.57, bottom right 153.43,
  // bottom left 206.57 and top left 333.43.
  float degrees = right ? (bottom ? theta + 90.0f : 90.0f - theta) : (bottom ? 270.0f - theta : 270.0f + theta);
  return degrees * kDegreesToRadians;
}

float gradient_length(const css::Gradient& g, float w, float h) {
  switch (g.kind) {
    case GradientKind::Conic: return 0.0f;
    case GradientKind::Linear: return linear_length(g.geometry[0], w, h);
    // A corner gradient keeps its corner in fields that a radial one uses for its size and shape:
    // `extent` is nonzero for right, `circle` for bottom.
    case GradientKind::LinearCorner: return linear_length(corner_angle(g.extent != 0, g.circle != 0, w, h), w, h);
    case GradientKind::Radial: return radial_length(g, w, h);
  }
  return 0.0f;
}

void resolve_stop_positions(const css::Gradient& g, float w, float h, std::vector<ResolvedStop>& out) {
  out.clear();
  if (g.stops.empty()) return;
  bool any_length = false;
  for (const css::GradientStop& s : g.stops) {
    any_length = any_length || s.kind == StopPosition::Pixels || s.kind == StopPosition::Rem;
  }
  const float length = any_length ? gradient_length(g, w, h) : 0.0f;
  for (const css::GradientStop& s : g.stops) {
    // NaN marks a missing position until the last loop fills it in.
    float p = NAN;
    if (s.kind == StopPosition::Fraction) {
      p = s.position;
    } else if (s.kind == StopPosition::Pixels || s.kind == StopPosition::Rem) {
      float px = s.kind == StopPosition::Rem ? s.position * css::kRemPixels : s.position;
      // A line of no length, as in an empty box or a conic gradient, cannot be divided by, so
      // positive lengths go to the end and the rest to the start.
      p = length > 0.0f ? px / length : (px > 0.0f ? 1.0f : 0.0f);
    }
    out.push_back({s.color, p});
  }
  // Both ends must be known before the runs are filled: the search for the end of a run has no
  // bound of its own and stops at the last stop.
  if (std::isnan(out.front().position)) out.front().position = 0.0f;
  if (std::isnan(out.back().position)) out.back().position = 1.0f;
  // Starting at 0 also raises negative positions to 0; nothing caps them at 1.
  float running = 0.0f;
  for (ResolvedStop& s : out) {
    if (std::isnan(s.position)) continue;
    s.position = std::fmax(s.position, running);
    running = s.position;
  }
  // Runs of missing positions between two known ones, spread evenly.
  for (size_t i = 1; i < out.size();) {
    if (!std::isnan(out[i].position)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (std::isnan(out[end].position)) ++end;
    float u = out[i - 1].position, m = out[end].position;
    size_t k = end - i;
    for (size_t j = 0; j < k; ++j) out[i + j].position = u + float(j + 1) * (m - u) / float(k + 1);
    i = end;
  }
}

css::PackedColor color_at(const std::vector<ResolvedStop>& stops, float p) {
  if (stops.empty()) return 0;
  size_t found = stops.size();
  // Searching from the back makes the later of two stops at one position win. A NaN position
  // matches no stop and falls through to the first colour.
  for (size_t i = stops.size(); i-- > 0;) {
    if (stops[i].position <= p) {
      found = i;
      break;
    }
  }
  if (found == stops.size()) return stops.front().color;
  // Past this line the gap between the two stops is greater than zero, so the division is defined.
  if (found + 1 == stops.size() || !(stops[found + 1].position > stops[found].position)) return stops[found].color;
  const ResolvedStop& a = stops[found];
  const ResolvedStop& b = stops[found + 1];
  return css::mix_packed_rgba(a.color, b.color, (p - a.position) / (b.position - a.position));
}

std::vector<ResolvedStop> stops_in_unit_range(const std::vector<ResolvedStop>& stops) {
  std::vector<ResolvedStop> out;
  out.reserve(stops.size() + 2);
  out.push_back({color_at(stops, 0.0f), 0.0f});
  for (const ResolvedStop& s : stops) {
    // Stops at exactly 0 or 1 are left out because the two end entries already stand for them.
    if (s.position > 0.0f && s.position < 1.0f) out.push_back(s);
  }
  out.push_back({color_at(stops, 1.0f), 1.0f});
  return out;
}

}  // namespace qel_core::paint
