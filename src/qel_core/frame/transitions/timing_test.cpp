/*
 * Checks the timing functions against hand-computed values, against a numerical simulation of the
 * spring and through the records built from them. Most tests walk a table of named cases and print
 * the name on failure, so a new situation is usually one more row. The `curve` and `spring`
 * helpers build the timings for these tables.
 */
#include "qel_core/frame/transitions/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace qel_core::frame::transitions {
namespace {

namespace vu = records;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The code is used as given and the parameters default to zeros, so a row states only what matters
// to it.
Timing curve(std::uint32_t code, float duration, float delay = 0, std::array<float, 4> params = {}) {
  Timing t;
  t.curve = {code, params};
  t.duration = duration;
  t.delay = delay;
  return t;
}

// The duration is left at 0, so a positive length in a result must come from the spring's physics
// or from the one-second fallback.
Timing spring(float k, float c, float m, float delay = 0) { return curve(0, 0, delay, {k, c, m, 0}); }

TEST(TransitionTiming, SpringsSettleByTheirDamping) {
  struct Case {
    const char* what;
    float k, c, m;
    float ms;
  };
  // The rows sit on both sides of the critical band. Damping 20.01 gives zeta 1.0005, inside the
  // 0.001 tolerance, and so the critical time; stiffness 170 with damping 26 gives 0.99705,
  // outside it, where zeta * omega is 13 and the time about 531 ms. The rows that expect 0 each
  // break one of the three inputs.
  const Case cases[] = {
      {"critical, omega 10", 100, 20, 1, 923.3f},
      {"critical within the tolerance", 100, 20.01f, 1, 923.3f},
      {"under-damped: ln 1000 / (zeta omega)", 100, 10, 1, 1381.551f},
      {"zeta 0.99705, just outside the critical band: under-damped", 170, 26, 1, 6907.755f / 13},
      {"over-damped", 100, 40, 1, 1e3f * (std::log((2 + std::sqrt(3.0f)) / (2 * std::sqrt(3.0f))) + 6.907755f) /
                                          (10 * (2 - std::sqrt(3.0f)))},
      {"no damping", 100, 0, 1, 0},
      {"a mass of zero", 100, 20, 0, 0},
      {"infinite stiffness", kInf, 20, 1, 0},
      {"NaN damping", 100, kNaN, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(spring_settling_ms(c.k, c.c, c.m), c.ms, 0.05f) << c.what;
  }
}

// The closed form against a small-step integration of the spring's motion
// (x'' = (k (1 - x) - c x') / m), under, near and over critical damping and
// with a release velocity.
TEST(TransitionTiming, ASpringsProgressFollowsItsMotionAndSettlesInItsSettlingTime) {
  struct Case {
    const char* what;
    float k, c, m, v;
    // How far from its end the spring may still be at its settling time:
    // the settling time follows the decay of the envelope, and just below
    // critical damping the slow oscillation lifts the motion above it.
    double left_at_settling;
  };
  // The near-critical row needs the wider bound: at its settling time of about 531 ms the envelope
  // is at 0.001, but the motion still has about 0.0075 to go. The -1 of the last row turns the
  // settling check off, since a settling time assumes a release at rest.
  const Case cases[] = {
      {"under-damped", 100, 10, 1, 0, 2e-3},  {"critical", 100, 20, 1, 0, 2e-3},
      {"near critical", 170, 26, 1, 0, 1e-2}, {"over-damped", 100, 40, 1, 0, 2e-3},
      {"heavier", 50, 12, 2, 0, 2e-3},        {"released moving", 100, 10, 1, 4, -1},
  };
  for (const Case& c : cases) {
    double x = 0, v = c.v;
    const double dt = 1e-5;
    for (int step = 1; step <= 150'000; ++step) {  // 1.5 s
      // The acceleration comes from the old position and velocity, then the new velocity moves the
      // position. This needs no closed form, so it is an independent reference for
      // `spring_progress`.
      const double a = (c.k * (1 - x) - c.c * v) / c.m;
      v += a * dt;
      x += v * dt;
      // Compares every 0.1 s, which makes 15 points over the 1.5 s.
      if (step % 10'000 == 0) {
        EXPECT_NEAR(spring_progress(c.k, c.c, c.m, c.v, static_cast<float>(step * dt * 1000)), x, 2e-3)
            << c.what << " at " << step * dt << " s";
      }
    }
    // Whatever the release velocity, the spring has covered nothing at time 0.
    EXPECT_NEAR(spring_progress(c.k, c.c, c.m, c.v, 0), 0, 1e-6) << c.what;
    if (c.left_at_settling > 0) {
      // Passes velocity 0 rather than the row's own, to match what the settling time assumes.
      EXPECT_NEAR(spring_progress(c.k, c.c, c.m, 0, spring_settling_ms(c.k, c.c, c.m)), 1, c.left_at_settling)
          << c.what;
    }
  }
  // Without damping the settling time is 0, so progress has to report the end at once rather than
  // swing forever.
  EXPECT_EQ(spring_progress(100, 0, 1, 0, 10), 1) << "a spring that settles nothing is at its end";
  EXPECT_EQ(spring_progress(100, kNaN, 1, 0, 10), 1);
}

TEST(TransitionTiming, TheEndTimerIsCappedValidAndBoundedWhateverTheDelay) {
  struct Case {
    const char* what;
    Timing timing;
    float ms;
  };
  // Duration and delay are limited separately: 1e9 ms with a delay of 500 gives 10,000 + 500, and
  // 300 ms with an infinite delay gives 300 + 10,000. The delay 3e38 is finite, so it shows that
  // the limit does not depend on an infinity check.
  const Case cases[] = {
      {"the default timing", default_timing(), 300},
      {"a critically damped spring, omega 10", spring(100, 20, 1), 923.3f},
      {"a spring without damping lasts a second", spring(100, 0, 1), 1000},
      {"no duration lasts a second", curve(2, 0), 1000},
      {"a NaN duration lasts a second", curve(2, kNaN), 1000},
      {"a long duration is capped", curve(2, 1e9f), 10'000},
      {"a positive delay is added after the cap", curve(2, 1e9f, 500), 10'500},
      {"an infinite delay stops at its cap", curve(5, 300, kInf), 10'300},
      {"a huge delay stops at its cap", curve(5, 300, 3e38f), 10'300},
      {"a NaN delay counts as none", curve(5, 300, kNaN), 300},
      {"a negative delay counts as none", curve(5, 300, -400), 300},
      {"a negative infinite delay counts as none", curve(5, 300, -kInf), 300},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(transition_total_ms(c.timing), c.ms, 0.05f) << c.what;
  }
}

TEST(TransitionTiming, TransformTransitionsTakeTheCurveOfTheTimingsCode) {
  struct Case {
    const char* what;
    Timing timing;
    std::uint32_t curve;
    std::array<float, 4> bezier;
    float duration;
  };
  // All easing codes come out as curve 2 and differ only in their control points, while springs
  // keep their code. `spring(1, 2, 1)` has omega 1 and zeta 1, hence 9.233 s. The undamped spring
  // stays at 0 here, although the end timer turns the same timing into 1000 ms.
  const Case cases[] = {
      {"the default: ease in and out", default_timing(), 2, {0.42f, 0, 0.58f, 1}, 300},
      {"linear", curve(2, 120), 2, {0, 0, 1, 1}, 120},
      {"ease in", curve(3, 120), 2, {0.42f, 0, 1, 1}, 120},
      {"ease out", curve(4, 120), 2, {0, 0, 0.58f, 1}, 120},
      {"a Bezier", curve(9, 120, 0, {0.1f, 0.2f, 0.3f, 0.4f}), 2, {0.1f, 0.2f, 0.3f, 0.4f}, 120},
      {"the keyboard: ease in and out", curve(8, 120), 2, {0.42f, 0, 0.58f, 1}, 120},
      {"a spring lasts its settling time, uncapped", spring(1, 2, 1), 0, {0.25f, 0.1f, 0.25f, 1}, 9233},
      {"a spring without damping lasts nothing", spring(100, 0, 1), 0, {0.25f, 0.1f, 0.25f, 1}, 0},
      {"the transform's own spring keeps the duration", curve(6, 120, 0, {5, 6, 7, 0}), 6,
       {0.25f, 0.1f, 0.25f, 1}, 120},
  };
  for (const Case& c : cases) {
    const vu::TransitionSpec spec = transform_transition(c.timing);
    EXPECT_EQ(spec.curve, c.curve) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(spec.bezier[i], c.bezier[i]) << c.what << " " << i;
    EXPECT_NEAR(spec.duration_ms, c.duration, 0.5f) << c.what;
  }
  // Code 6 takes three spring values but no settling time; the delay of 40 must come through
  // unchanged.
  const vu::TransitionSpec sprung = transform_transition(curve(6, 120, 40, {5, 6, 7, 0}));
  EXPECT_EQ(sprung.spring, (std::array<float, 3>{5, 6, 7})) << "the spring's values travel with it";
  EXPECT_EQ(sprung.delay_ms, 40);
}

TEST(TransitionTiming, AGroupCarriesTheTimingAsItsUpdateTransition) {
  const vu::Transaction plain = timed_transaction(default_timing());
  // Stops the test on a missing animation or update, because the lines below dereference both.
  ASSERT_TRUE(plain.animation && plain.animation->update);
  EXPECT_EQ(plain.id, vu::kNoTransaction);
  EXPECT_FALSE(plain.animation->create);
  EXPECT_FALSE(plain.animation->remove);
  EXPECT_EQ(plain.animation->update->curve, vu::TransitionCurve{vu::SimpleCurve::EaseInEaseOut});
  EXPECT_EQ(plain.animation->update->duration_ms, 300);

  // The same path for a spring: its first three parameters must arrive as stiffness, damping and
  // mass, and the delay with them.
  const vu::Transaction sprung = timed_transaction(spring(100, 20, 1, 50));
  const vu::LayoutTransition& update = *sprung.animation->update;
  const auto* s = std::get_if<vu::SpringCurve>(&update.curve);
  // `get_if` gives null when the variant holds another curve, so the test must end here before `s`
  // is read.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->stiffness, 100);
  EXPECT_EQ(s->damping, 20);
  EXPECT_EQ(s->mass, 1);
  EXPECT_EQ(update.delay_ms, 50);
  EXPECT_EQ(timed_transaction(curve(9, 10, 0, {0.1f, 0.2f, 0.3f, 0.4f})).animation->update->curve,
            vu::TransitionCurve{(vu::BezierCurve{0.1f, 0.2f, 0.3f, 0.4f})});
  EXPECT_FALSE(plain_transaction().animation);
}

}  // namespace
}  // namespace qel_core::frame::transitions
