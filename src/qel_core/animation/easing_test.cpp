/*
 * Checks the easing evaluator against values worked out by hand, kind by kind, and then the
 * overshoot bounds and the name table. Comparisons are exact where the code returns its input or a
 * control value unchanged, and carry a tolerance where the solver or a transcendental function is
 * involved. Several cases lie outside 0..1 on purpose, since progress is not clamped there.
 */
#include "qel_core/animation/easing.h"

#include <gtest/gtest.h>

#include <optional>

#include <cmath>

namespace qel_core::animation {
namespace {

using SP = StepPosition;

TEST(Easing, Presets) {
  // Exact equality holds because the linear kind returns t itself, also below 0 and above 1.
  for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 2.0f}) EXPECT_EQ(evaluate(Easing::linear(), t), t);
  EXPECT_NEAR(evaluate(Easing::preset(Kind::EaseInOut), 0.5f), 0.5f, 1e-6f);
  EXPECT_EQ(evaluate(Easing::preset(Kind::EaseIn), 0.0f), 0.0f);
  EXPECT_NEAR(evaluate(Easing::preset(Kind::EaseIn), 1.0f), 1.0f, 1e-6f);
  // ease-out runs ahead of ease-in everywhere inside.
  EXPECT_GT(evaluate(Easing::preset(Kind::EaseOut), 0.3f), evaluate(Easing::preset(Kind::EaseIn), 0.3f));
  // The solver has to hand a NaN through both of its loops and not return some point of the curve.
  EXPECT_TRUE(std::isnan(evaluate(Easing::preset(Kind::EaseOut), NAN)));
}

TEST(Easing, CubicBezierClampsOnlyTheXControls) {
  // An x control of 1.5 is clamped to 1, so both calls run the same arithmetic and must agree to
  // the last bit.
  EXPECT_EQ(cubic_bezier(1.5f, 0.2f, 0.6f, 0.9f, 0.4f), cubic_bezier(1.0f, 0.2f, 0.6f, 0.9f, 0.4f));
  // The y controls -0.5 and 1.5 are left alone, so the curve leaves 0..1 near both ends.
  EXPECT_LT(cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f, 0.1f), 0.0f);
  EXPECT_GT(cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f, 0.9f), 1.0f);
  // A curve whose x is flat at the start needs the bisection.
  float y = cubic_bezier(1.0f, 0.0f, 1.0f, 1.0f, 0.5f);
  EXPECT_GT(y, 0.0f);
  EXPECT_LT(y, 0.5f);
  // The curve (0, 0, 1, 1) is the identity.
  EXPECT_NEAR(cubic_bezier(0.0f, 0.0f, 1.0f, 1.0f, 0.37f), 0.37f, 1e-5f);
}

TEST(Easing, Steps) {
  struct Case {
    uint32_t count;
    SP position;
    float t, expected;
  };
  // A count of 0 acts as 1, and a count of 1 with JumpNone acts as 2. For {3, JumpBoth, 1.5} the
  // count is floor(4.5) + 1 = 5 over 4 jumps, which is 1.25.
  const Case cases[] = {
      {4, SP::JumpEnd, 0.5f, 0.5f},    {4, SP::JumpEnd, 1.0f, 1.0f},    {4, SP::JumpEnd, 0.99f, 0.75f},
      {4, SP::JumpStart, 0.0f, 0.25f}, {4, SP::JumpStart, 1.0f, 1.0f},  {0, SP::JumpEnd, 0.7f, 0.0f},
      {0, SP::JumpEnd, 1.0f, 1.0f},    {1, SP::JumpNone, 0.49f, 0.0f},  {1, SP::JumpNone, 0.5f, 1.0f},
      {3, SP::JumpBoth, 1.0f, 1.0f},   {3, SP::JumpBoth, 1.5f, 1.25f},  {3, SP::JumpBoth, 0.0f, 0.25f},
      {2, SP::JumpEnd, -0.5f, -0.5f},  {2, SP::JumpStart, -0.1f, 0.0f}, {2, SP::JumpEnd, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(evaluate(Easing::steps(c.count, c.position), c.t), c.expected)
        << c.count << " " << int(c.position) << " @" << c.t;
  }
}

TEST(Easing, NamedCurvesAndDirections) {
  EXPECT_FLOAT_EQ(evaluate(Easing::named(Curve::Quadratic, 0, CurveMode::Out), 0.25f), 0.4375f);
  // The first half is the curve at double speed and half height: 0.5 * 0.5 * 0.5 = 0.125. At 0.75
  // the mirrored half gives 1 - 0.125.
  EXPECT_FLOAT_EQ(evaluate(Easing::named(Curve::Quadratic, 0, CurveMode::InOut), 0.25f), 0.125f);
  EXPECT_FLOAT_EQ(evaluate(Easing::named(Curve::Quadratic, 0, CurveMode::InOut), 0.75f), 0.875f);
  EXPECT_FLOAT_EQ(named_curve(uint32_t(Curve::Bounce), 0, 1.0f), 1.0f);
  // 0.04545456 is how far 0.5 lies from the centre of the second parabola, 0.54545456.
  EXPECT_FLOAT_EQ(named_curve(uint32_t(Curve::Bounce), 0, 0.5f), 7.5625f * 0.04545456f * 0.04545456f + 0.75f);
  EXPECT_FLOAT_EQ(named_curve(uint32_t(Curve::Power), 3, 0.5f), 0.125f);
  EXPECT_FLOAT_EQ(named_curve(uint32_t(Curve::Exponential), 0, 1.0f), 1.0f);
  EXPECT_NEAR(named_curve(uint32_t(Curve::Sine), 0, 1.0f), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(named_curve(uint32_t(Curve::Circular), 0, 2.0f), 1.0f);  // the root of max(0, ...)
  EXPECT_FLOAT_EQ(named_curve(uint32_t(Curve::Back), 1.70158f, 1.0f), 1.0f);
  EXPECT_LT(named_curve(uint32_t(Curve::Back), 1.70158f, 0.2f), 0.0f);
  EXPECT_NEAR(named_curve(uint32_t(Curve::Elastic), 3, 1.0f), 1.0f, 1e-6f);
}

TEST(Easing, Overshoot) {
  Overshoot b = overshoot(Easing::cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f));
  // For a Bezier the bounds are the control values themselves, so no tolerance is needed.
  EXPECT_EQ(b.low, -0.5f);
  EXPECT_EQ(b.high, 1.5f);
  Overshoot plain = overshoot(Easing::preset(Kind::EaseInOut));
  EXPECT_EQ(plain.low, 0.0f);
  EXPECT_EQ(plain.high, 1.0f);
  // Back dips below 0 but never passes 1: only the low side is padded.
  Overshoot back = overshoot(Easing::named(Curve::Back, 1.70158f, CurveMode::In));
  EXPECT_LT(back.low, -0.1f);
  EXPECT_EQ(back.high, 1.0f);
  float sampled_min = 0.0f;
  // Repeats the 129 sample points of overshoot, so that the padding of 5 % of the span can be
  // checked apart from the sampling.
  for (int i = 0; i <= 128; ++i) sampled_min = std::min(sampled_min, named_curve(7, 1.70158f, i / 128.0f));
  EXPECT_FLOAT_EQ(back.low, sampled_min - 0.05f * (1.0f - sampled_min));
}

TEST(EasingNames, NamesGiveTheirCurveAndParameterExactlyAsWritten) {
  struct Case {
    std::string_view name;
    // An empty optional means that the lookup must find nothing.
    std::optional<Curve> curve;
    std::string_view parameter;
    float default_value;
  };
  const Case cases[] = {
      {"quad", Curve::Quadratic, "", 0},   {"poly", Curve::Power, "n", 2.0f},
      {"elastic", Curve::Elastic, "bounciness", 1.0f}, {"back", Curve::Back, "s", 1.70158f},
      {"bounce", Curve::Bounce, "", 0},    {"Quad", std::nullopt, "", 0},
      {"linear", std::nullopt, "", 0},     {"", std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    const EasingName* row = find_easing_name(c.name);
    ASSERT_EQ(row != nullptr, c.curve.has_value()) << c.name;
    if (!row) continue;
    EXPECT_EQ(row->curve, *c.curve) << c.name;
    EXPECT_EQ(row->parameter, c.parameter) << c.name;
    EXPECT_EQ(row->default_value, c.default_value) << c.name;
  }
  // The table's rows in curve order: the named-curve evaluator's numbering.
  std::uint32_t expected = 0;
  // Evaluation receives the curve as a bare number, so a gap or swap in this order would show
  // here.
  for (const EasingName& row : easing_names()) EXPECT_EQ(static_cast<std::uint32_t>(row.curve), expected++) << row.name;
  EXPECT_EQ(expected, 9u);
}

}  // namespace
}  // namespace qel_core::animation
