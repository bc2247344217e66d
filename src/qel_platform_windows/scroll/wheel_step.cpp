// Scrolling by a delta: the wheel step, also the auto-scroll of a
// selection drag. A step moves the offset at once or starts (or re-aims) a
// short eased curve that the frame step samples; a curve re-aimed while it
// runs sets off at the speed it had.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_core/animation/easing.h"
#include "qel_core/geometry/scroll_geometry.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/scroll_state.h"

namespace qel_platform_windows::scroll {

namespace {

namespace ph = view::phase;

constexpr double kFrameMs = 16.667;
constexpr qel_core::animation::BezierCoefficients kCurveX{0.52, -0.78, 1.26};

// A curve's length in frames: 6 to 12, shorter the farther it goes.
double curve_ms(double distance) { return std::clamp(14 - distance / 60, 6.0, 12.0) * kFrameMs; }

double curve_parameter(const view::WheelPhase& w) { return std::bit_cast<double>(w.curve); }

// The curve's progress (0..1 of its distance) and its slope against the
// elapsed fraction at time `now`.
std::pair<double, double> curve_at(const view::WheelPhase& w, double now) {
  const double fraction = std::clamp((now - w.carried - w.curve_start) / w.curve_duration, 0.0, 1.0);
  const double t = qel_core::animation::solve_cubic_bezier_x(kCurveX, fraction);
  const double k = curve_parameter(w);
  const double u = 1 - t;
  const double y = 3 * t * u * u * k + 3 * t * t * u * (1 - k) + t * t * t;
  const double dy = 3 * u * u * k + 6 * t * u * (1 - 2 * k) + 3 * t * t * k;
  const double dx = (3 * kCurveX.a * t + 2 * kCurveX.b) * t + kCurveX.c;
  return {y, std::abs(dx) < 1e-9 ? 0.0 : dy / dx};
}

float larger_distance(Vec2 a, Vec2 b) { return std::max(std::abs(a[0] - b[0]), std::abs(a[1] - b[1])); }

}  // namespace

void scroll_by(surface::Surface& surface, View& view, float dx, float dy, bool animated) {
  if (!view.scroll || view.scroll->config.enabled == 0) return;
  view::ScrollState& s = *view.scroll;
  const double now = now_ms(surface);
  view::WheelPhase w;
  bool curve_running = false;
  if (s.phase() != ph::kWheel) {
    settle_scroll(surface, view);
  } else {
    const auto& running = std::get<view::WheelPhase>(s.phase_data);
    w.held = running.held;
    w.wheel_travel = running.wheel_travel;
    if (!running.held) {
      w = running;
      curve_running = running.curve_start + running.curve_duration > now;
    }
  }
  // The moving axes.
  Vec2 delta{0, 0};
  float main = 0;
  if (s.zooms()) {
    delta = {dx, dy};
    main = s.horizontal ? dx : dy;
  } else if (s.horizontal) {
    delta[0] = s.mirrored ? -dx : dx;
    main = delta[0];
  } else {
    delta[1] = dy;
    main = dy;
  }
  w.wheel_travel += main;
  const Range r = scroll_range(view);
  const Vec2 base = animated && curve_running ? w.target : s.offset;
  const Vec2 target{std::clamp(base[0] + delta[0], r.min_x, r.max_x), std::clamp(base[1] + delta[1], r.min_y, r.max_y)};
  w.last_wheel = now;
  bool starts = false;  // a new curve
  if (!animated) {
    w.from = {0, 0};
    w.curve_start = 0;
    w.carried = 0;
    w.curve_duration = 0;
    w.curve = 0;
    w.target = target;
    s.phase_data = w;
    set_offset(surface, view, target[0], target[1]);
  } else if (!curve_running) {
    w.target = target;
    w.from = s.offset;
    w.curve_start = now - kFrameMs;
    w.carried = 0;
    w.curve_duration = curve_ms(larger_distance(w.from, target));
    w.curve = std::bit_cast<std::uint64_t>(0.0);
    s.phase_data = w;
    starts = true;
  } else if (larger_distance(target, w.target) > 0.01f) {
    // Re-aimed while running: from where the curve is now, at its speed.
    const auto [progress, slope] = curve_at(w, now);
    const Vec2 x{static_cast<float>(w.from[0] + (w.target[0] - w.from[0]) * progress),
                 static_cast<float>(w.from[1] + (w.target[1] - w.from[1]) * progress)};
    const double d = larger_distance(x, target);
    if (d <= 0.01) {
      w.from = x;
      w.curve_start = now;
      w.curve_duration = 0;
      w.carried = 0;
      w.target = target;
      s.phase_data = w;
    } else {
      const double run = larger_distance(w.from, w.target);
      // Along the new direction: positive when still heading for the target.
      const std::size_t axis = std::abs(target[0] - x[0]) >= std::abs(target[1] - x[1]) ? 0 : 1;
      const double heading = (w.target[axis] - w.from[axis]) * (target[axis] - x[axis]) >= 0 ? 1 : -1;
      const double v = heading * run / (w.curve_duration / 1000) * slope;  // px/s
      double duration = std::max(curve_ms(d) - w.carried, 0.0);
      if (std::abs(v) >= 0.01 && v > 0) duration = std::min(duration, 2.5 * d / v * 1000);
      if (duration >= 10) {
        const double k = 0.42 * std::clamp(v * (duration / 1000) / d, -1000.0, 1000.0);
        w.from = x;
        w.curve_start = now;
        w.carried = 0;
        w.curve_duration = duration;
        w.curve = std::bit_cast<std::uint64_t>(k);
        w.target = target;
        s.phase_data = w;
      }
    }
  }
  if (!s.tick_queued) {
    s.tick_queued = true;
    schedule_tick(surface, view);
  }
  // A new curve starts a frame back, so the tick that follows at once
  // already moves it: the step shows without waiting for the next blank.
  if (starts) surface::tick_for_input(surface);
}

}  // namespace qel_platform_windows::scroll
