/*
 * Checks the drivers first alone, through prepare and sample, and then inside an animation graph
 * that applies operations and steps frames. Expected values come from independent arithmetic: a
 * numeric integration, a closed form or a hand-worked glide. Since the first sample fixes a
 * driver's start, most tests take one at the starting time before they measure anything.
 */
#include "qel_core/animation/driver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/animation/graph.h"
#include "qel_core/messages/op_record.h"
#include "testing/capturing_logger.h"

namespace qel_core::animation::driver {
namespace {

using messages::AnimationOp;

TEST(AnimationDriverTiming, DurationZeroArrivesAtOnceAndADelayHolds) {
  DriverState now = prepare(TimingDrive{10, 0, Easing::linear(), 0, {}}, 2, 0, 0);
  const Sample at_once = sample(now, 1.0);
  EXPECT_EQ(at_once.value, 10);
  EXPECT_TRUE(at_once.finished);

  DriverState held = prepare(TimingDrive{10, 0, Easing::linear(), 100, {}}, 2, 0, 0);
  // This first sample sets the start to 1.0. At 1.099 the driver is 99 ms in, still inside the
  // wait of 100; at 1.1 the wait is over and the zero duration makes it arrive at once.
  EXPECT_EQ(sample(held, 1.0).value, 0);
  EXPECT_FALSE(sample(held, 1.099).finished);
  EXPECT_EQ(sample(held, 1.1).value, 10);
}

TEST(AnimationDriverSpring, SamplesFollowTheDampedOscillator) {
  // Underdamped, critically damped and overdamped, each with a start velocity.
  struct Case {
    float stiffness, damping, mass, velocity;
  };
  // The damping ratios are about 0.997, exactly 1 and about 1.77, so each branch of the spring
  // formula is taken once.
  const Case cases[] = {{170, 26, 1, 5}, {100, 20, 1, -30}, {100, 50, 2, 10}};
  for (const Case& c : cases) {
    DriverState s = prepare(SpringDrive{100, c.stiffness, c.damping, c.mass, c.velocity, {}}, 2, 0, 0);
    // A numeric integration of m x'' = -k x - c x', x = value - to.
    double x = -100, v = c.velocity;
    const double dt = 1e-5;
    sample(s, 0.0);
    // The steps cover 0.3 s and the comparison runs every 0.05 s. Velocity is advanced before
    // position, and the tolerances below leave room for the integration's own error.
    for (int step = 1; step <= 30000; ++step) {
      const double a = (-c.stiffness * x - c.damping * v) / c.mass;
      v += a * dt;
      x += v * dt;
      if (step % 5000 == 0) {
        const Sample out = sample(s, step * dt);
        if (out.finished) break;
        EXPECT_NEAR(out.value, 100 + x, 0.05) << c.stiffness << "/" << c.damping << " at " << step * dt;
        EXPECT_NEAR(out.velocity, v, 0.5);
      }
    }
  }
  // The closed form of the underdamped case at one point.
  DriverState s = prepare(SpringDrive{0, 100, 4, 1, 0, {}}, 2, 1, 0);
  // The ratio follows from the configuration: 4 / (2 * sqrt(100 * 1)) is 0.2. With the target at 0
  // and the start at 1, x is the value itself.
  const double zeta = 0.2, w0 = 10, wd = w0 * std::sqrt(1 - zeta * zeta);
  const double t = 0.3;
  const double x = std::exp(-zeta * w0 * t) * (zeta * w0 / wd * std::sin(wd * t) + std::cos(wd * t));
  sample(s, 0);
  EXPECT_NEAR(sample(s, t).value, x, 1e-5);
}

// Preparation raises the damping of -5 to 0, which leaves a pure cosine of amplitude 1. Its period
// is about 0.63 s, so the one-second scan from 10 s on must meet a peak, and a height still near 1
// shows that it neither grew nor faded.
TEST(AnimationDriverSpring, NegativeDampingOscillatesWithoutSettling) {
  DriverState s = prepare(SpringDrive{0, 100, -5, 1, {}, {}}, 2, 1, 0);
  sample(s, 0);
  float highest_late = 0;
  for (double t = 10; t < 11; t += 0.01) highest_late = std::max(highest_late, sample(s, t).value);
  EXPECT_NEAR(highest_late, 1, 0.01);
}

TEST(AnimationDriverDecay, TravelsVelocityOverOneMinusDeceleration) {
  DriverState s = prepare(DecayDrive{1000, 0.998f, {}, 0, {}}, 2, 0, 0);
  sample(s, 0);
  const Sample late = sample(s, 10);
  // 1000 units per second is 1 unit per ms, and 1 / 0.002 gives the 500 units travelled.
  EXPECT_NEAR(late.value, 500, 0.5);
  EXPECT_TRUE(late.finished);
  // It ends when its speed falls below 0.5 units per second, which the
  // frame pacing predicts: ln(1 / 0.0005) / 0.002 ms after its start.
  DriverState moving = prepare(DecayDrive{1000, 0.998f, {}, 0, {}}, 2, 0, 0);
  sample(moving, 0);
  const auto [known, end] = deadline(moving, 0);
  EXPECT_TRUE(known);
  EXPECT_NEAR(end, std::log(2000.0) / 2, 1e-3);
  // Ten ms either side of the predicted end, the speed is about 0.51 and 0.49 units per second,
  // which brackets the threshold of 0.5.
  const Sample before = sample(moving, end - 0.01);
  EXPECT_FALSE(before.finished);
  EXPECT_GT(before.velocity, 0.5f);
  const Sample after = sample(moving, end + 0.01);
  EXPECT_TRUE(after.finished);
  EXPECT_LT(after.velocity, 0.5f);
}

TEST(AnimationDriverDecay, BouncesOffAClampAtHalfTheSpeed) {
  DriverState s = prepare(DecayDrive{2000, 0.998f, std::pair{0.0f, 100.0f}, 0.5f, {}}, 2, 0, 0);
  sample(s, 0);
  // Time to reach 100: -ln(1 - 100 * k / u) / k ms.
  const double k = 0.002, u = 2.0;
  // About 52.7 ms, when the speed has dropped from 2 to 1.8 units per ms; the bounce of 0.5 sends
  // it back at about 900 units per second.
  const double tb = -std::log(1 - 100 * k / u) / k;
  const Sample after = sample(s, tb / 1000 + 0.001);
  EXPECT_LT(after.value, 100);
  EXPECT_NEAR(after.velocity, -0.5 * u * std::exp(-k * tb) * 1000, 5);
  // The segment now starts at the bound, which shows that the impact was written into the state.
  EXPECT_EQ(s.from, 100);
}

TEST(AnimationDriverCheck, OutOfRangeConfigsAreLoggedInTheirDiagnosticForm) {
  struct Case {
    DriveConfig config;
    const char* form;  // empty: in range, nothing logged
  };
  // The last three entries mark the edge of what is accepted: zero damping, a clamp with one NaN
  // bound and a negative duration all run without a warning.
  const Case cases[] = {
      {SpringDrive{1, 0, 10, 1, {}, {}},
       "Spring { to: 1.0, stiffness: 0.0, damping: 10.0, mass: 1.0, velocity: None, frame_rate: None }"},
      {SpringDrive{1, 100, -5, 1, 2.5f, 60},
       "Spring { to: 1.0, stiffness: 100.0, damping: -5.0, mass: 1.0, velocity: Some(2.5), frame_rate: Some(60.0) }"},
      {TimingDrive{NAN, 300, Easing::cubic_bezier(0.1f, NAN, 1, 1), 0, {}},
       "Timing { to: NaN, duration_ms: 300.0, easing: Bezier(0.1, NaN, 1.0, 1.0), delay_ms: 0.0, frame_rate: None }"},
      {DecayDrive{{}, NAN, std::pair{0.0f, 10.0f}, 0.5f, {}},
       "Decay { velocity: None, deceleration: NaN, clamp: Some((0.0, 10.0)), bounce: 0.5, frame_rate: None }"},
      {TimingDrive{1, 300, Easing::named(Curve::Back, INFINITY, CurveMode::InOut), 0, {}},
       "Timing { to: 1.0, duration_ms: 300.0, easing: Curve(Back(inf), InOut), delay_ms: 0.0, frame_rate: None }"},
      {TimingDrive{1, INFINITY, Easing::linear(), 0, {}},
       "Timing { to: 1.0, duration_ms: inf, easing: Linear, delay_ms: 0.0, frame_rate: None }"},
      {SpringDrive{1, 100, 0, 1, {}, {}}, ""},
      {DecayDrive{{}, 0.998f, std::pair{NAN, 10.0f}, 0, {}}, ""},
      {TimingDrive{1, -5, Easing::steps(4, StepPosition::JumpEnd), 0, {}}, ""},
  };
  for (const Case& c : cases) {
    // A new logger for each case keeps the count of lines to that case's own warning.
    qel_testing::CapturingLogger logger;
    check_config(c.config);
    if (*c.form == 0) {
      EXPECT_TRUE(logger.lines.empty()) << diagnostic(c.config);
      continue;
    }
    ASSERT_EQ(logger.lines.size(), 1u) << c.form;
    EXPECT_EQ(logger.lines[0], std::string("WARN qel_core::animation::driver: animation parameters out of range (") +
                                   c.form + "): replaced by ones it can run (a spring that cannot move jumps to its "
                                            "target)");
  }
}

// Through the graph: a stiffness-0 spring warns and jumps; a replaced drive
// is answered as stopped and the new one continues from the last sample.
TEST(AnimationDriverGraph, ReplacementAndJumpingSprings) {
  qel_testing::CapturingLogger logger;
  graph::AnimationGraph g;
  AnimationOp value(AnimationOp::kValueNode, 2);
  graph::apply_op(g, value);
  AnimationOp drive(AnimationOp::kDrive, 2, DriveConfig{TimingDrive{100, 1000, Easing::linear(), 0, {}}});
  drive.request = 4;
  graph::apply_op(g, drive);
  // The first step only fixes the start at 1.0; the step at 1.5 is then half of the 1000 ms.
  graph::step_frame(g, 1.0);
  graph::step_frame(g, 1.5);
  EXPECT_NEAR(graph::value_of(g, 2).number, 50, 1e-3);
  drive.request = 6;
  drive.operands = DriveConfig{TimingDrive{0, 1000, Easing::linear(), 0, {}}};
  graph::apply_op(g, drive);
  graph::step_frame(g, 2.0);
  // Started at 1.5 from 50: half-way back by 2.0.
  EXPECT_NEAR(graph::value_of(g, 2).number, 25, 1e-3);
  drive.request = 8;
  drive.operands = DriveConfig{SpringDrive{7, 0, 10, 1, {}, {}}};
  graph::apply_op(g, drive);
  graph::step_frame(g, 2.1);
  EXPECT_EQ(graph::value_of(g, 2).number, 7);
  EXPECT_TRUE(graph::is_idle(g));
  // The third field is the drive's request. The fourth is 0 for the two drives that were replaced
  // and 1 for the spring that reached its target.
  const std::vector<graph::AnimationCompletion> expected{{0, 0, 4, 0}, {0, 0, 6, 0}, {0, 0, 8, 1}};
  EXPECT_EQ(g.completions, expected);
  // Only the spring with stiffness 0 is out of range, so the two timing drives add no line.
  EXPECT_EQ(logger.lines.size(), 1u);
}

TEST(AnimationDriverGraph, ALateSecondFrameCostsOneFrame) {
  graph::AnimationGraph g;
  graph::apply_op(g, AnimationOp(AnimationOp::kValueNode, 2));
  AnimationOp drive(AnimationOp::kDrive, 2, DriveConfig{TimingDrive{100, 1000, Easing::linear(), 0, {}}});
  graph::apply_op(g, drive);
  // The stall check runs before the step of the same frame, so that the step already samples with
  // the corrected start.
  graph::compensate_stalls(g, 1.0);
  graph::step_frame(g, 1.0);
  // The second frame comes half a second late.
  graph::compensate_stalls(g, 1.5);
  graph::step_frame(g, 1.5);
  // Half a second late would otherwise mean 50. With the start moved to one sixtieth of a second
  // before 1.5, only 16.7 of the 1000 ms have passed, which gives about 1.67.
  EXPECT_NEAR(graph::value_of(g, 2).number, 100.0 / 60, 1e-3);
  const auto [known, end] = graph::driver_deadline(g, 2, 1.5);
  EXPECT_TRUE(known);
  // The deadline follows the moved start, plus the full duration of one second.
  EXPECT_NEAR(end, 1.5 - 1.0 / 60 + 1.0, 1e-9);
}

}  // namespace
}  // namespace qel_core::animation::driver
