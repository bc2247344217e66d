/*
 * Checks that a track gets the right curve form, clamped times and, for physical springs, the
 * settling time as its duration. The transitions come from `with`, whose defaults let a case name
 * only the fields it is about. The last test compares the settling formulas with recorded
 * simulation results read from a data file, so it needs the source tree at run time.
 */
#include "qel_core/frame/transitions/track_timing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>

#include "qel_core/frame/transitions/timing.h"

namespace qel_core::frame::transitions {
// Named, not anonymous: its helpers share names with the timing tests', which a
// unity build may put in the same translation unit.
namespace track_timing_cases {

namespace vu = records;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

vu::LayoutTransition with(vu::TransitionCurve curve, float duration_ms = 250, float delay_ms = 0) {
  vu::LayoutTransition t;
  t.curve = curve;
  t.duration_ms = duration_ms;
  t.delay_ms = delay_ms;
  return t;
}

// The last two values are fixed: the settling time does not use them, and they only have to
// survive the copy.
vu::SpringCurve spring(float k, float c, float m) { return {k, c, m, 3.0f, 60.0f}; }

TEST(TrackTiming, CurvesBecomeWhatTheAnimatorEvaluates) {
  struct Case {
    const char* what;
    vu::TransitionCurve in;
    TrackCurve out;
  };
  // Equality of variants compares the alternative as well as the values, so linear must come out
  // as `LinearCurve` and not as an equivalent Bézier.
  const Case cases[] = {
      {"linear stays linear", vu::SimpleCurve::Linear, LinearCurve{}},
      {"ease in", vu::SimpleCurve::EaseIn, vu::BezierCurve{0.42f, 0, 1, 1}},
      {"ease out", vu::SimpleCurve::EaseOut, vu::BezierCurve{0, 0, 0.58f, 1}},
      {"ease in and out", vu::SimpleCurve::EaseInEaseOut, vu::BezierCurve{0.42f, 0, 0.58f, 1}},
      {"the keyboard's curve is ease in and out", vu::SimpleCurve::Keyboard, vu::BezierCurve{0.42f, 0, 0.58f, 1}},
      {"a Bezier keeps its points", vu::BezierCurve{0.1f, 0.2f, 0.3f, 0.4f}, vu::BezierCurve{0.1f, 0.2f, 0.3f, 0.4f}},
      {"a fitted spring keeps its ratio", vu::FittedSpringCurve{0.7f}, vu::FittedSpringCurve{0.7f}},
      {"a spring keeps all five fields", spring(100, 20, 1), spring(100, 20, 1)},
  };
  for (const Case& c : cases) {
    const TrackTiming t = track_timing(with(c.in));
    EXPECT_EQ(t.curve, c.out) << c.what;
    EXPECT_EQ(t.state, 0u) << c.what;
  }
}

// The settling figures themselves are the timing tests'; here the track
// takes them instead of the transition's duration.
TEST(TrackTiming, ASpringLastsItsSettlingTimeNotTheTransitionsDuration) {
  // One spring just above critical damping, one with an invalid mass and one under-damped, so the
  // track is checked for an ordinary duration and for 0.
  for (const vu::SpringCurve& s : {spring(100, 20.03f, 1), spring(100, 20, -1), spring(100, 10, 1)}) {
    // Exact equality holds because the track calls the same function with the same values; the
    // 5000 must leave no trace.
    EXPECT_EQ(track_timing(with(s, 5000)).duration_ms, spring_settling_ms(s.stiffness, s.damping, s.mass))
        << s.damping << " " << s.mass;
  }
  // Damping 20.03 gives zeta 1.0015, past the 0.001 tolerance. The over-damped form then yields
  // 969 ms, where the critical one would give 923.3.
  EXPECT_NEAR(track_timing(with(spring(100, 20.03f, 1))).duration_ms, 969.0f, 0.5f)
      << "just outside the critical band: over-damped";
  EXPECT_EQ(track_timing(with(spring(100, 20, -1), 5000)).duration_ms, 0) << "a negative mass";
}

TEST(TrackTiming, TimesAreNeverNegative) {
  struct Case {
    float duration, delay;
    float want_duration, want_delay;
  };
  // The clamp only removes what is not above 0: NaN fails that comparison and becomes 0, while an
  // infinite duration passes through unchanged.
  const Case cases[] = {
      {250, 40, 250, 40},
      {-5, -1, 0, 0},
      {kNaN, kNaN, 0, 0},
      {kInf, 10, kInf, 10},
  };
  for (const Case& c : cases) {
    // A named easing is used because a physical spring would replace the duration under test.
    const TrackTiming t = track_timing(with(vu::SimpleCurve::EaseOut, c.duration, c.delay));
    EXPECT_EQ(t.duration_ms, c.want_duration) << c.duration;
    EXPECT_EQ(t.delay_ms, c.want_delay) << c.delay;
  }
}

// The settling times that an integration of the spring's motion found
// (scripts/spring-settling-check.py, recorded once): the closed forms stay
// within 3% of each.
TEST(TrackTiming, SettlingAgreesWithTheIntegratedMotion) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/frame/transitions/testdata/spring_settling.txt");
  ASSERT_TRUE(in) << "the recorded integration";
  float k = 0, c = 0, m = 0, ms = 0;
  int lines = 0;
  // Each record is four numbers: stiffness, damping, mass and the settling time in ms. Reading
  // stops at the end of the file or at the first text that is not a number.
  while (in >> k >> c >> m >> ms) {
    ++lines;
    const float ours = spring_settling_ms(k, c, m);
    EXPECT_NEAR(ours, ms, ms * 0.03f) << k << " " << c << " " << m;
    EXPECT_EQ(track_timing(with(spring(k, c, m))).duration_ms, ours);
  }
  // Without this, a file with no readable record would pass, as the loop would check nothing.
  EXPECT_GT(lines, 0) << "the record holds no spring";
}

}  // namespace track_timing_cases
}  // namespace qel_core::frame::transitions
