/*
 * Turns a timing's curve code, parameters, duration and delay into the numbers and records that
 * the end timer, layout groups and view transforms use. Both spring functions split on the damping
 * ratio zeta with the same tolerance, so the settling time and the progress curve agree on which
 * closed form applies. The end timer and the physical springs of a transform get their length from
 * the same settling function, but only the end timer caps it and replaces an unusable result. The
 * functions keep no state between calls.
 */
#include "qel_core/frame/transitions/timing.h"

#include <algorithm>
#include <cmath>

#include "qel_core/messages/transition_spec.h"

namespace qel_core::frame::transitions {

namespace vu = records;

namespace {

constexpr float kLn1000 = 6.907755f;
constexpr float kCriticalSeconds = 9.233f;
constexpr float kCriticalTolerance = 0.001f;

constexpr std::uint32_t kLinear = 2, kEaseIn = 3, kEaseOut = 4, kEaseInOut = 5, kTransformSpring = 6, kBezier = 9;

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

Timing default_timing() {
  Timing t;
  t.curve.code = kEaseInOut;
  t.duration = kDefaultDurationMs;
  t.delay = 0;
  return t;
}

bool is_spring(const Timing& timing) { return timing.curve.code == 0 || timing.curve.code == 1; }

float spring_settling_ms(float stiffness, float damping, float mass) {
  if (!positive_finite(stiffness) || !positive_finite(damping) || !positive_finite(mass)) return 0;
  const float omega = std::sqrt(stiffness / mass);
  const float zeta = damping / (2 * std::sqrt(stiffness * mass));
  float seconds = 0;
  if (std::fabs(zeta - 1) < kCriticalTolerance) {
    seconds = kCriticalSeconds / omega;
  } else if (zeta < 1) {
    // The motion stays inside an envelope exp(-zeta * omega * t), and this is when that falls to
    // 1/1000. With stiffness 100, damping 10 and mass 1, omega is 10 and zeta 0.5, so 6.9078 / 5
    // gives 1.38 s.
    seconds = kLn1000 / (zeta * omega);
  } else {
    const float root = std::sqrt(zeta * zeta - 1);
    // Only the slowly decaying term counts here: its factor for a release at rest is (zeta + root)
    // / (2 * root). For zeta 2 and omega 10 that is 1.077, giving about 2.61 s.
    seconds = (std::log((zeta + root) / (2 * root)) + kLn1000) / (omega * (zeta - root));
  }
  return seconds * 1000;
}

float spring_progress(float stiffness, float damping, float mass, float velocity, float elapsed_ms) {
  if (!positive_finite(stiffness) || !positive_finite(damping) || !positive_finite(mass)) return 1;
  // The order of the arguments matters: a NaN elapsed time compares false and leaves 0.0, the
  // start of the motion.
  const double t = std::max(0.0, static_cast<double>(elapsed_ms)) / 1000.0;
  const double omega = std::sqrt(static_cast<double>(stiffness) / mass);
  const double zeta = damping / (2 * std::sqrt(static_cast<double>(stiffness) * mass));
  // The distance left to travel: 1 at the start, moving at -velocity.
  const double rate = std::isfinite(velocity) ? -static_cast<double>(velocity) : 0.0;
  double left = 0;
  // Close to zeta 1 the other two forms divide by nearly zero (`wd`, or `r2 - r1`), so the band
  // has its own limit form.
  if (std::fabs(zeta - 1) < kCriticalTolerance) {
    left = std::exp(-omega * t) * (1 + (omega + rate) * t);
  } else if (zeta < 1) {
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    left = std::exp(-zeta * omega * t) * (std::cos(wd * t) + (zeta * omega + rate) / wd * std::sin(wd * t));
  } else {
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    // Follows from the two start conditions: the factors add up to 1, and the slope at time 0 is
    // `rate`.
    const double c2 = (rate - r1) / (r2 - r1);
    left = (1 - c2) * std::exp(r1 * t) + c2 * std::exp(r2 * t);
  }
  // Not clamped: an under-damped spring overshoots and passes 1 on its way.
  return static_cast<float>(1 - left);
}

float transition_total_ms(const Timing& timing) {
  const auto& p = timing.curve.params;
  float total = is_spring(timing) ? spring_settling_ms(p[0], p[1], p[2]) : timing.duration;
  // An undamped spring, whose settling time is 0, ends up here and waits one second; so does an
  // infinite duration, which is not capped to 10 s.
  if (!positive_finite(total)) {
    total = kInvalidTimeMs;
  } else {
    total = std::min(total, kEndTimerCapMs);
  }
  // A delay that is infinite or huge would push the deadline past what an
  // instant can hold: it stops at its own cap. NaN and negative delays
  // count as none.
  if (timing.delay > 0) total += std::min(timing.delay, kEndTimerCapMs);
  return total;
}

vu::Transaction timed_transaction(const Timing& timing) {
  vu::Transaction t;
  t.animation = std::make_shared<const vu::LayoutAnimation>(vu::LayoutAnimation{.update = messages::layout_transition(timing)});
  return t;
}

vu::Transaction plain_transaction() { return vu::Transaction{}; }

vu::TransitionSpec transform_transition(const Timing& timing) {
  const auto& p = timing.curve.params;
  vu::TransitionSpec spec;
  spec.duration_ms = timing.duration;
  spec.delay_ms = timing.delay;
  const std::uint32_t code = timing.curve.code;
  // Wider than `is_spring`: code 6 also carries spring values, but keeps the timing's own
  // duration.
  const bool spring_curve = code == 0 || code == 1 || code == kTransformSpring;
  if (spring_curve) {
    spec.curve = code;
    spec.bezier = {0.25f, 0.1f, 0.25f, 1.0f};
    spec.spring = {p[0], p[1], p[2]};
    // A physical spring runs for as long as it takes to settle; no cap.
    if (code != kTransformSpring) spec.duration_ms = spring_settling_ms(p[0], p[1], p[2]);
    return spec;
  }
  spec.curve = 2;
  switch (code) {
    case kLinear: spec.bezier = {0.0f, 0.0f, 1.0f, 1.0f}; break;
    case kEaseIn: spec.bezier = {0.42f, 0.0f, 1.0f, 1.0f}; break;
    case kEaseOut: spec.bezier = {0.0f, 0.0f, 0.58f, 1.0f}; break;
    case kBezier: spec.bezier = {p[0], p[1], p[2], p[3]}; break;
    // Takes ease in and out (5) as well as codes without a case of their own, such as 7 and 8.
    default: spec.bezier = {0.42f, 0.0f, 0.58f, 1.0f}; break;
  }
  return spec;
}

}  // namespace qel_core::frame::transitions
