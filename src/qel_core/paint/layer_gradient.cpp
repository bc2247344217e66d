/*
 * Places one gradient layer in an area of a canvas. layer_gradient chooses the shape by kind, then
 * resolves the stops against the area's size, repeats them if the layer asks for it and cuts them
 * to 0..1 last. That order matters: repeat_stops measures the resolved span, and its copies run
 * past both ends until the cut trims them.
 */
#include "qel_core/paint/layer_gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qel_core/paint/gradient_geometry.h"
#include "qel_util/log.h"

namespace qel_core::paint {

namespace {

using css::GradientKind;
using paint::ResolvedStop;

constexpr float kHalfPi = 1.5707964f;
constexpr float kSnap = 1e-6f;

// sin and cos of a line's angle, snapped to 0 and ±1 within 1e-6 so that
// axis-aligned lines come out exact.
float snapped(float v) {
  if (std::fabs(v) < kSnap) return 0.0f;
  if (std::fabs(std::fabs(v) - 1.0f) < kSnap) return std::copysign(1.0f, v);
  return v;
}

// The line through the area's centre at angle `phi` (clockwise from up),
// long enough for the corners to reach their colours.
LinearShape linear_shape(float phi, float x, float y, float w, float h) {
  const float s = snapped(std::sin(phi));
  const float c = snapped(std::cos(phi));
  const float cx = x + w * 0.5f;
  const float cy = y + h * 0.5f;
  const float half = (std::fabs(w * s) + std::fabs(h * c)) * 0.5f;
  // The angle counts clockwise from up and y grows downwards, so at angle 0 the line runs from cy
  // + half at the bottom to cy - half at the top.
  return {cx - half * s, cy + half * c, cx + half * s, cy - half * c};
}

std::int32_t saturating_int(double v) {
  // Converting NaN or a value beyond the integer's range would be undefined, so both are dealt
  // with before the cast.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(v);
}

// The copies of the stops' span that cover 0 to 1, in order; false when
// that would take more than kMaxRepeatedStops stops or the span is too
// short to repeat.
bool repeat_stops(std::vector<ResolvedStop>& stops) {
  const float first = stops.front().position;
  const float last = stops.back().position;
  const float period = last - first;
  // Written as a negation so that a NaN period is refused too. A single stop has period 0 and is
  // not repeated.
  if (!(period > kMinRepeatPeriod)) return false;
  // Stops from 0 to 0.5 give kmin = -1 and kmax = 2: four copies, reaching from -0.5 to 1.5.
  const std::int32_t kmin = saturating_int(std::floor((0.0f - last) / period));
  const std::int32_t kmax = saturating_int(std::ceil((1.0f - first) / period));
  // Counting in double keeps the difference and the product below from overflowing; the limit is
  // tested before anything is reserved.
  const double copies = double(kmax) - double(kmin) + 1.0;
  if (double(stops.size()) * copies > double(kMaxRepeatedStops)) return false;
  std::vector<ResolvedStop> repeated;
  repeated.reserve(stops.size() * static_cast<std::size_t>(copies));
  for (std::int64_t k = kmin; k <= kmax; ++k) {
    for (const ResolvedStop& s : stops) repeated.push_back({s.color, s.position + float(k) * period});
  }
  float running = -std::numeric_limits<float>::infinity();
  for (ResolvedStop& s : repeated) {
    // Rounding can put the start of a copy just before the end of the previous one. color_at needs
    // positions that never decrease, so such a stop is raised.
    if (!(s.position >= running)) s.position = running;
    running = s.position;
  }
  // The caller's list is replaced only here, so after a false return it still holds the plain
  // stops to paint.
  stops = std::move(repeated);
  return true;
}

bool outside_unit_range(const std::vector<ResolvedStop>& stops) {
  return std::any_of(stops.begin(), stops.end(),
                     [](const ResolvedStop& s) { return !(s.position >= 0.0f && s.position <= 1.0f); });
}

}  // namespace

std::optional<CanvasGradient> layer_gradient(const css::Gradient& layer, float x, float y, float w, float h) {
  CanvasGradient out;
  switch (layer.kind) {
    case GradientKind::Linear: out.shape = linear_shape(layer.geometry[0], x, y, w, h); break;
    case GradientKind::LinearCorner:
      out.shape = linear_shape(paint::corner_angle(layer.extent != 0, layer.circle != 0, w, h), x, y, w, h);
      break;
    case GradientKind::Radial:
      if (layer.circle == 0) {
        QEL_WARN(kLogTarget, "{}", kEllipticalRadialWarning);
        return std::nullopt;
      }
      out.shape = RadialShape{x + layer.geometry[0] * w, y + layer.geometry[1] * h, 0.0f,
                              x + layer.geometry[0] * w, y + layer.geometry[1] * h, paint::gradient_length(layer, w, h)};
      break;
    case GradientKind::Conic:
      // The layer's angle counts from up and the canvas's from the x axis, a quarter turn apart.
      out.shape = ConicShape{layer.geometry[0] - kHalfPi, x + layer.geometry[1] * w, y + layer.geometry[2] * h};
      break;
  }
  std::vector<ResolvedStop> stops;
  paint::resolve_stop_positions(layer, w, h, stops);
  bool normalise = outside_unit_range(stops);
  // The empty check must come before repeat_stops, which reads the first and last stop.
  if (layer.repeating == 1 && !stops.empty() && repeat_stops(stops)) normalise = true;
  // Stops already within 0..1 that were not repeated pass unchanged, with no ends added at 0 and
  // 1.
  if (normalise) stops = paint::stops_in_unit_range(stops);
  out.stops.reserve(stops.size());
  for (const ResolvedStop& s : stops) out.stops.emplace_back(s.position, s.color);
  return out;
}

}  // namespace qel_core::paint
