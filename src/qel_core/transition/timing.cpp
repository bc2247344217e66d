/*
 * Turns a clock reading into a phase and an eased value. sample fixes the start time on its first
 * call, takes off the delay and passes the elapsed fraction to curve_value, which picks the
 * formula by the curve's type. The damped and spring curves use the closed-form response of a
 * damped oscillator, timed so that about 0.1 % of the way is left when the duration ends.
 */
#include "qel_core/transition/timing.h"

#include <algorithm>
#include <cmath>

#include "qel_core/animation/easing.h"

namespace qel_core::transition {
namespace {

// ln 1000: an exponential decay at this rate has 0.1 % left after one
// unit; 9.233 does the same for the critically damped form.
constexpr float kSettle = 6.907755f;
constexpr float kSettleCritical = 9.233f;

float damped_ease(float ratio, float p) {
  if (p <= 0) return 0;
  if (p >= 1) return 1;
  // A ratio that is not a number damps critically.
  const float zeta = std::isnan(ratio) ? 1.0f : std::clamp(ratio, 0.05f, 1.0f);
  // Branching off just below 1 also keeps omega_d, a divisor further down, away from 0.
  if (zeta > 0.999f) return 1 - (1 + kSettleCritical * p) * std::exp(-kSettleCritical * p);
  // Makes zeta * omega equal kSettle, so the decay takes the whole duration whatever the ratio; a
  // lower ratio just swings faster.
  const float omega = kSettle / zeta;
  const float omega_d = omega * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * omega * p) * (std::cos(omega_d * p) + (zeta * omega / omega_d) * std::sin(omega_d * p));
}

bool positive(float v) { return std::isfinite(v) && v > 0; }

float spring(const SpringCurve& s, float p) {
  if (!positive(s.stiffness) || !positive(s.damping) || !positive(s.mass)) return 1;
  const float omega0 = std::sqrt(s.stiffness / s.mass);
  const float zeta = s.damping / (2 * std::sqrt(s.stiffness * s.mass));
  const bool critical = std::abs(zeta - 1) < 0.001f;
  float settle = 0;
  if (critical) {
    settle = kSettleCritical / omega0;
  } else if (zeta < 1) {
    settle = kSettle / (zeta * omega0);
  } else {
    const float f = std::sqrt(zeta * zeta - 1);
    // Above critical damping the slower of two exponentials decides. The log term accounts for its
    // starting weight: stiffness 100, damping 50 and mass 1 give zeta 2.5 and about 3.33 seconds.
    settle = (std::log((zeta + f) / (2 * f)) + kSettle) / (omega0 * (zeta - f));
  }
  const float tau = p * settle * 1000 / 1000;
  if (tau <= 0) return 0;
  if (critical) return 1 - (1 + omega0 * tau) * std::exp(-omega0 * tau);
  if (zeta < 1) {
    const float omega_d = omega0 * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega0 * tau) *
                   (std::cos(omega_d * tau) + (zeta * omega0 / omega_d) * std::sin(omega_d * tau));
  }
  const float root = std::sqrt(zeta * zeta - 1);
  const float r1 = omega0 * (zeta - root);
  const float r2 = omega0 * (zeta + root);
  return 1 - (r2 * std::exp(-r1 * tau) - r1 * std::exp(-r2 * tau)) / (r2 - r1);
}

}  // namespace

float curve_value(const TimingCurve& curve, float p) {
  if (const auto* b = std::get_if<BezierCurve>(&curve)) {
    // The shared Bézier extrapolates outside [0, 1]; a transition's curve
    // stands at its ends there.
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    return animation::cubic_bezier(b->x1, b->y1, b->x2, b->y2, p);
  }
  if (const auto* d = std::get_if<DampedEase>(&curve)) return damped_ease(d->damping_ratio, p);
  if (const auto* s = std::get_if<SpringCurve>(&curve)) return spring(*s, p);
  return p;
}

Sample sample(TransitionTiming& timing, double now) {
  if (!timing.started) {
    timing.started = true;
    timing.start = now;
  }
  // Subtracts in double before narrowing, since a large clock value held in a float would lose the
  // fractions of a second.
  const float elapsed = static_cast<float>(now - timing.start) - timing.delay;
  if (elapsed < 0) return {Phase::Delayed, 0};
  // Tested before the division below, so a duration of 0 never divides. It also gives exactly 1 at
  // the end, where a spring's formula stops slightly off.
  if (timing.duration <= 0 || elapsed >= timing.duration) return {Phase::Finished, 1};
  return {Phase::Running, curve_value(timing.curve, elapsed / timing.duration)};
}

}  // namespace qel_core::transition
