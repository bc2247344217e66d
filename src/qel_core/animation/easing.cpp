/*
 * Turns linear progress into eased progress by dispatching on the easing's kind. Presets and CSS
 * Beziers share one solver: it finds the curve parameter for the given x, and the y polynomial is
 * then read at that parameter. Named curves and steps are computed directly from t. A second
 * solver does the same search in double precision on polynomial coefficients. Output bounds come
 * from the control points or from sampling evaluate, and a constant table maps configuration names
 * to curves.
 */
#include "qel_core/animation/easing.h"

#include <algorithm>
#include <cmath>

namespace qel_core::animation {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kSolverEpsilon = 1e-6f;
constexpr int kNewtonEvaluations = 8;
constexpr int kBisections = 32;
constexpr int kOvershootSamples = 128;  // intervals: 129 points
constexpr float kOvershootPad = 0.05f;

// https://drafts.csswg.org/css-easing-1/#cubic-bezier-easing-functions
float bezier_coordinate(float a, float b, float t) {
  float u = 1.0f - t;
  return a * 3.0f * t * u * u + b * 3.0f * t * t * u + t * t * t;
}

float bezier_slope(float a, float b, float t) {
  float u = 1.0f - t;
  return 3.0f * t * t * (1.0f - b) + 6.0f * t * u * (b - a) + 3.0f * u * u * a;
}

// The curve parameter whose x is `x`: Newton's method from t = x, then
// bisection over [0, 1] when it does not converge.
float solve_bezier_x(float x1, float x2, float x) {
  // A NaN x fails each comparison below, runs through both loops and comes back as NaN.
  float t = x;
  for (int i = 0; i < kNewtonEvaluations; ++i) {
    float error = bezier_coordinate(x1, x2, t) - x;
    if (std::fabs(error) < kSolverEpsilon) return t;
    float slope = bezier_slope(x1, x2, t);
    // Dividing by a slope near zero would throw the next guess far off, so a flat spot hands over
    // to bisection.
    if (std::fabs(slope) < kSolverEpsilon) break;
    t = std::clamp(t - error / slope, 0.0f, 1.0f);
  }
  float lo = 0.0f, hi = 1.0f;
  t = x;
  // Halving works because x(t) never falls on [0, 1] while both x controls lie in that range,
  // which cubic_bezier ensures by clamping them.
  for (int i = 0; i < kBisections; ++i) {
    float value = bezier_coordinate(x1, x2, t);
    if (std::fabs(value - x) < kSolverEpsilon) break;
    if (x > value) {
      lo = t;
    } else {
      hi = t;
    }
    t = (lo + hi) * 0.5f;
  }
  return t;
}

float bounce(float t) {
  constexpr float k = 7.5625f;
  // Four parabolas of equal steepness, each lifted to meet its neighbour: t = 0.5 falls in the
  // second and gives about 0.0156 + 0.75.
  if (t < 0.36363637f) return k * t * t;
  if (t < 0.72727275f) {
    float u = t - 0.54545456f;
    return k * u * u + 0.75f;
  }
  if (t < 0.90909094f) {
    float u = t - 0.8181818f;
    return k * u * u + 0.9375f;
  }
  float u = t - 0.95454544f;
  return k * u * u + 0.984375f;
}

// https://drafts.csswg.org/css-easing-1/#step-easing-algo
float steps(uint32_t requested, StepPosition position, float t) {
  bool none = position == StepPosition::JumpNone;
  // JumpNone has one jump fewer than steps, so a count of 1 would divide by zero below.
  float count = float(std::max<uint32_t>(requested, none ? 2 : 1));
  float jumps = none ? count - 1.0f : position == StepPosition::JumpBoth ? count + 1.0f : count;
  float current = std::floor(count * t);
  if (position == StepPosition::JumpStart || position == StepPosition::JumpBoth) current += 1.0f;
  if (current < 0.0f && t >= 0.0f) current = 0.0f;
  // Keeps t = 1 at full progress: four JumpNone steps reach 4 and are cut to 3 of 3. Past 1 the
  // steps go on, so three JumpBoth steps at 1.5 give 5 / 4.
  if (current > jumps && t <= 1.0f) current = jumps;
  return current / jumps;
}

float named_with_mode(uint32_t curve, float s, CurveMode mode, float t) {
  switch (mode) {
    case CurveMode::In:
      return named_curve(curve, s, t);
    case CurveMode::Out:
      // Out runs the curve backwards and upside down: Quadratic at 0.25 gives 1 - 0.75 * 0.75 =
      // 0.4375.
      return 1.0f - named_curve(curve, s, 1.0f - t);
    case CurveMode::InOut:
      if (t < 0.5f) return 0.5f * named_curve(curve, s, 2.0f * t);
      return 1.0f - 0.5f * named_curve(curve, s, 2.0f * (1.0f - t));
  }
  return named_curve(curve, s, t);
}

}  // namespace

float cubic_bezier(float x1, float y1, float x2, float y2, float x) {
  x1 = std::clamp(x1, 0.0f, 1.0f);
  x2 = std::clamp(x2, 0.0f, 1.0f);
  return bezier_coordinate(y1, y2, solve_bezier_x(x1, x2, x));
}

float named_curve(uint32_t curve, float s, float t) {
  switch (Curve(curve)) {
    case Curve::Quadratic: return t * t;
    case Curve::Cubic: return t * t * t;
    case Curve::Power: return std::pow(t, s);
    case Curve::Sine: return 1.0f - std::cos(t * kPi / 2.0f);
    case Curve::Circular: return 1.0f - std::sqrt(std::max(0.0f, 1.0f - t * t));
    // At t = 0 this is 2 to the power -10, about 0.001, and not exactly 0.
    case Curve::Exponential: return std::exp2(10.0f * (t - 1.0f));
    case Curve::Elastic: {
      float c = std::cos(t * kPi / 2.0f);
      return 1.0f - c * c * c * std::cos(s * kPi * t);
    }
    // Negative for t between 0 and s / (s + 1), about 0.63 with s = 1.70158.
    case Curve::Back: return t * t * ((s + 1.0f) * t - s);
    case Curve::Bounce: return bounce(t);
  }
  return t;
}

float evaluate(const Easing& e, float t) {
  switch (e.kind) {
    case Kind::Linear: return t;
    case Kind::EaseIn: return cubic_bezier(0.42f, 0.0f, 1.0f, 1.0f, t);
    case Kind::EaseOut: return cubic_bezier(0.0f, 0.0f, 0.58f, 1.0f, t);
    case Kind::EaseInOut: return cubic_bezier(0.42f, 0.0f, 0.58f, 1.0f, t);
    case Kind::CubicBezier: return cubic_bezier(e.f32(0), e.f32(1), e.f32(2), e.f32(3), t);
    case Kind::NamedCurve: return named_with_mode(e.p[0], e.f32(1), CurveMode(e.mode), t);
    case Kind::Steps: return steps(e.p[0], StepPosition(e.mode), t);
    case Kind::Inherit: break;
  }
  return t;
}

double solve_cubic_bezier_x(const BezierCoefficients& k, double x) {
  constexpr double kTolerance = 1e-7;
  constexpr double kFlat = 1e-6;
  constexpr double kNarrowest = 1e-9;
  auto at = [&](double t) { return ((k.a * t + k.b) * t + k.c) * t; };
  double t = x;
  for (int i = 0; i < kNewtonEvaluations; ++i) {
    double error = at(t) - x;
    if (std::fabs(error) < kTolerance) return t;
    double slope = (3.0 * k.a * t + 2.0 * k.b) * t + k.c;
    if (std::fabs(slope) < kFlat) break;
    // Unlike the float solver, this one does not clamp the guess into [0, 1].
    t -= error / slope;
  }
  double lo = 0.0, hi = 1.0;
  t = x;
  while (hi - lo >= kNarrowest) {
    double value = at(t);
    if (std::fabs(value - x) < kTolerance) break;
    if (value < x) {
      lo = t;
    } else {
      hi = t;
    }
    t = (lo + hi) * 0.5;
  }
  return t;
}

Overshoot overshoot(const Easing& e) {
  if (e.kind == Kind::CubicBezier) {
    float y1 = e.f32(1), y2 = e.f32(3);
    // A Bezier stays between its lowest and highest control value; fmin and fmax also pass over a
    // NaN control.
    return {std::fmin(std::fmin(y1, y2), 0.0f), std::fmax(std::fmax(y1, y2), 1.0f)};
  }
  if (e.kind != Kind::NamedCurve) return {};
  float lo = 0.0f, hi = 1.0f;
  for (int i = 0; i <= kOvershootSamples; ++i) {
    float v = evaluate(e, float(i) / float(kOvershootSamples));
    // Power with a negative exponent is infinite at t = 0, which would ruin the bounds.
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  float pad = kOvershootPad * (hi - lo);
  // A side that stays within 0..1 needs no padding.
  return {lo < 0.0f ? lo - pad : lo, hi > 1.0f ? hi + pad : hi};
}

namespace {
constexpr EasingName kEasingNames[] = {
    {"quad", Curve::Quadratic, {}, 0},       {"cubic", Curve::Cubic, {}, 0},
    {"poly", Curve::Power, "n", 2.0f},       {"sin", Curve::Sine, {}, 0},
    {"circle", Curve::Circular, {}, 0},      {"exp", Curve::Exponential, {}, 0},
    {"elastic", Curve::Elastic, "bounciness", 1.0f},
    {"back", Curve::Back, "s", 1.70158f},    {"bounce", Curve::Bounce, {}, 0},
};
}  // namespace

std::span<const EasingName> easing_names() { return kEasingNames; }

// The row belongs to the static table, so the pointer stays valid and must not be freed.
const EasingName* find_easing_name(std::string_view name) {
  for (const EasingName& row : kEasingNames) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace qel_core::animation
