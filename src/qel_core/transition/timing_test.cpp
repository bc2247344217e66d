/*
 * Samples transitions at chosen times and curves at chosen progress, and compares phases and
 * values with worked results. It also checks the packed colour mix that transitions use for
 * colours. Curves without an easily worked value are checked by their shape instead: near the end
 * on time, past half way at the middle, overshooting when under-damped.
 */
#include "qel_core/transition/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qel_core/css/color.h"

namespace qel_core::transition {
namespace {

TEST(TransitionSample, PhasesOverTime) {
  struct Step {
    double now;
    Phase phase;
    float value;
  };
  struct Case {
    const char* name;
    TransitionTiming timing;
    std::vector<Step> steps;
  };
  // The first time in a case becomes its start. With start 10 and delay 0.5, time 10.5 is progress
  // 0 and already running, 11.0 is 0.5, and 11.5 has used up the duration.
  const Case cases[] = {
      {"delay then linear",
       {.curve = LinearCurve{}, .delay = 0.5f, .duration = 1.0f},
       {{10.0, Phase::Delayed, 0}, {10.25, Phase::Delayed, 0}, {10.5, Phase::Running, 0},
        {11.0, Phase::Running, 0.5f}, {11.5, Phase::Finished, 1}, {20.0, Phase::Finished, 1}}},
      {"no duration finishes at once", {.curve = LinearCurve{}, .duration = 0}, {{3.0, Phase::Finished, 1}}},
      {"a spring without mass stands at its end",
       {.curve = SpringCurve{100, 10, 0}, .duration = 1.0f},
       {{0.0, Phase::Running, 1}, {0.5, Phase::Running, 1}, {1.0, Phase::Finished, 1}}},
      {"a spring starts from rest", {.curve = SpringCurve{100, 20, 1}, .duration = 1.0f}, {{0.0, Phase::Running, 0}}},
  };
  for (const Case& c : cases) {
    // A copy, because sample stores the start in the timing. The steps of a case share it and so
    // must run in time order.
    TransitionTiming timing = c.timing;
    for (const Step& s : c.steps) {
      const Sample got = sample(timing, s.now);
      EXPECT_EQ(got.phase, s.phase) << c.name << " at " << s.now;
      EXPECT_NEAR(got.value, s.value, 1e-5) << c.name << " at " << s.now;
    }
  }
}

TEST(TransitionSample, CurvesEndWithinATenthOfAPercent) {
  // Each fitted curve is almost at its end when the duration ends, moves
  // towards it at mid-way, and the under-damped forms pass it on the way.
  const TimingCurve curves[] = {DampedEase{1}, DampedEase{0.3f}, DampedEase{0}, SpringCurve{100, 20, 1},
                                SpringCurve{100, 5, 1}, SpringCurve{100, 50, 1}};
  for (const TimingCurve& curve : curves) {
    // Just short of 1, because the damped ease returns an exact 1 there and would hide a poor fit.
    // The tolerance leaves a little room above the 0.1 % remainder.
    EXPECT_NEAR(curve_value(curve, 0.9999f), 1.0f, 0.0015f) << curve.index();
    EXPECT_GT(curve_value(curve, 0.5f), 0.5f) << curve.index();
  }
  float peak = 0;
  // Damping 5 on stiffness 100 and mass 1 is a ratio of 0.25, whose first swing peaks near 1.44,
  // so 1.2 is a loose floor.
  for (int i = 1; i < 100; ++i) peak = std::max(peak, curve_value(SpringCurve{100, 5, 1}, i / 100.0f));
  EXPECT_GT(peak, 1.2f) << "an under-damped spring overshoots";
  EXPECT_FLOAT_EQ(curve_value(DampedEase{0.5f}, 0), 0);
  EXPECT_FLOAT_EQ(curve_value(DampedEase{0.5f}, 1), 1);
}

TEST(TransitionSample, BezierCurves) {
  EXPECT_NEAR(curve_value(BezierCurve{0.25f, 0.1f, 0.25f, 1}, 0.5f), 0.8024f, 5e-4);
  // With the control points on the end points, x and y follow the same polynomial, so the curve is
  // the straight line y = x.
  for (float x : {0.1f, 0.37f, 0.9f}) EXPECT_NEAR(curve_value(BezierCurve{0, 0, 1, 1}, x), x, 1e-5) << x;
  // Outside the curve's span it stands at its ends, as a sample never
  // extrapolates.
  EXPECT_FLOAT_EQ(curve_value(BezierCurve{0.42f, 0, 0.58f, 1}, -1), 0);
  EXPECT_FLOAT_EQ(curve_value(BezierCurve{0.42f, 0, 0.58f, 1}, 2), 1);
}

TEST(ColorMix, PremultipliedAlpha) {
  struct Case {
    uint32_t from, to;
    float t;
    uint32_t mixed;
  };
  // Channels are weighted by alpha before mixing. In the first case the clear blue has weight 0,
  // so the result stays pure red at half alpha; mixing the channels unweighted would give purple.
  // The last two cases show progress being clamped at both ends.
  const Case cases[] = {
      {0xFF0000FF, 0x0000FF00, 0.5f, 0xFF000080},  // a clear end adds no colour
      {0xFF000000, 0x0000FF00, 0.5f, 0},           // two clear colours
      {0x102030FF, 0x102030FF, 0.7f, 0x102030FF},
      {0x000000FF, 0xFFFFFFFF, 0.5f, 0x808080FF},
      {0x000000FF, 0xFFFFFFFF, 2.0f, 0xFFFFFFFF},
      {0x000000FF, 0xFFFFFFFF, -1.0f, 0x000000FF},
  };
  for (const Case& c : cases) EXPECT_EQ(css::mix_packed_rgba(c.from, c.to, c.t), c.mixed) << std::hex << c.from;
}

}  // namespace
}  // namespace qel_core::transition
