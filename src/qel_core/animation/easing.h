// Easing: the one description of a timing function, shared by transitions,
// keyframe motions, layout animations, the reach estimate of animated values
// and animation sampling, and its evaluator.
//
// The record is a plain value: a kind, a mode and four 32-bit fields whose
// meaning depends on the kind (Bezier control points as f32, a named
// curve's number as u32 with its parameter as f32, a step count as u32), so
// that it travels unchanged in animation commands. All arithmetic is single
// precision; evaluation allocates nothing and the solver is bounded.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <span>

namespace qel_core::animation {

enum class Kind : uint8_t {
  Linear = 0,
  EaseIn = 1,
  EaseOut = 2,
  EaseInOut = 3,
  CubicBezier = 4,
  NamedCurve = 5,
  Steps = 6,
  // Only in keyframes: the keyframe takes the motion's easing.
  Inherit = 255,
};

// The direction of a named curve.
enum class CurveMode : uint8_t { In = 0, Out = 1, InOut = 2 };
// The jump position of steps, in the order of the CSS keywords.
enum class StepPosition : uint8_t { JumpStart = 0, JumpEnd = 1, JumpNone = 2, JumpBoth = 3 };

// The most steps a steps easing takes.
inline constexpr uint32_t kMaxStepCount = 10000;

enum class Curve : uint32_t {
  Quadratic = 0,
  Cubic = 1,
  Power = 2,
  Sine = 3,
  Circular = 4,
  Exponential = 5,
  Elastic = 6,
  Back = 7,
  Bounce = 8,
};

struct Easing {
  Kind kind = Kind::Linear;
  uint8_t mode = 0;
  std::array<uint32_t, 4> p{};

  float f32(size_t i) const { return std::bit_cast<float>(p[i]); }

  static Easing linear() { return {}; }
  static Easing preset(Kind k) { return {k, 0, {}}; }
  static Easing cubic_bezier(float x1, float y1, float x2, float y2) {
    return {Kind::CubicBezier, 0,
            {std::bit_cast<uint32_t>(x1), std::bit_cast<uint32_t>(y1), std::bit_cast<uint32_t>(x2),
             std::bit_cast<uint32_t>(y2)}};
  }
  static Easing named(Curve c, float parameter, CurveMode m) {
    return {Kind::NamedCurve, uint8_t(m), {uint32_t(c), std::bit_cast<uint32_t>(parameter), 0, 0}};
  }
  static Easing steps(uint32_t count, StepPosition position) { return {Kind::Steps, uint8_t(position), {count, 0, 0, 0}}; }
  static Easing inherit() { return {Kind::Inherit, 0, {}}; }

  friend bool operator==(const Easing&, const Easing&) = default;
};

// Eased progress at linear progress t. t is not clamped: the curves
// extrapolate, steps follow their own rules, and a NaN stays NaN for the
// curve kinds. A kind outside the table is linear.
float evaluate(const Easing& easing, float t);

// The cubic Bezier curve through (0, 0), (x1, y1), (x2, y2), (1, 1) at
// progress x; x1 and x2 are clamped into [0, 1], y1 and y2 may overshoot.
float cubic_bezier(float x1, float y1, float x2, float y2, float x);

// The named curve's value at t with parameter s (curves past 8 give t).
float named_curve(uint32_t curve, float s, float t);

// A Bezier x curve as the polynomial x(t) = ((a t + b) t + c) t.
struct BezierCoefficients {
  double a = 0, b = 0, c = 0;
};
// The t at which the curve reaches x: Newton's method from t = x (at most
// 8 steps), then bisection; to within 1e-7.
double solve_cubic_bezier_x(const BezierCoefficients& curve, double x);

// Lower and upper bounds (e, d) of the easing's output over progress 0..1:
// exact for Bezier curves, sampled at 129 points and padded by 5 % of the
// span for named curves, (0, 1) for the rest.
struct Overshoot {
  float low = 0;
  float high = 1;
};
Overshoot overshoot(const Easing& easing);

// The named curves as animation configurations name them: the curve, and
// the name and default of its one parameter where it takes one. Names are
// matched exactly ("Quad" is no name).
struct EasingName {
  std::string_view name;
  Curve curve;
  std::string_view parameter;  // empty: none
  float default_value = 0;
};
std::span<const EasingName> easing_names();
const EasingName* find_easing_name(std::string_view name);

}  // namespace qel_core::animation
