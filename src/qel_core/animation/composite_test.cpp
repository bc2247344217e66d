// Composite animations in the graph: sequences, parallel groups, delays
// and loops over timing drives, their answers, and the values a reset puts
// back.
#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/animation/graph.h"
#include "qel_core/messages/op_record.h"
#include "testing/capturing_logger.h"

namespace qel_core::animation::graph {
namespace {

using messages::AnimationOp;

AnimationDescription timing(std::uint32_t id, float to, float ms) {
  return drive_step(TimingDrive{to, ms, Easing::linear(), 0, {}}, id);
}
AnimationDescription group(DescriptionKind kind, std::vector<AnimationDescription> children) {
  AnimationDescription d;
  d.kind = kind;
  d.children = std::move(children);
  return d;
}

struct Runs {
  AnimationGraph g;
  Runs() {
    for (std::uint32_t id : {2u, 4u}) {
      AnimationOp v(AnimationOp::kValueNode, id);
      apply_op(g, v);
    }
  }
  void start(std::uint32_t run, std::uint32_t composite, AnimationDescription spec) {
    AnimationOp op(AnimationOp::kCompositeStart, composite, std::move(spec));
    op.request = run;
    apply_op(g, op);
  }
  float at(double now, std::uint32_t id) {
    step_frame(g, now);
    return value_of(g, id).as_number();
  }
  std::vector<AnimationCompletion> answers() { return std::exchange(g.completions, {}); }
};

TEST(AnimationComposites, ASequencesSecondDriveStartsWhereTheFirstEnded) {
  Runs t;
  t.start(10, 20, group(DescriptionKind::Sequence, {timing(2, 100, 100), timing(4, 100, 100)}));
  EXPECT_EQ(t.at(1.0, 2), 0);
  // The frame comes 30 ms after the first drive's end: the second drive
  // started at 1.1 and is 30 % on its way.
  EXPECT_EQ(t.at(1.13, 2), 100);
  EXPECT_NEAR(value_of(t.g, 4).number, 30, 1e-3);
  EXPECT_TRUE(t.answers().empty());
  EXPECT_EQ(t.at(1.21, 4), 100);
  EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 1}}));
  EXPECT_TRUE(is_idle(t.g));
}

TEST(AnimationComposites, ASetValueInAParallelThatStopsTogetherEndsTheRun) {
  Runs t;
  t.start(10, 20, group(DescriptionKind::Parallel, {timing(2, 100, 1000), timing(4, 100, 1000)}));
  t.at(1.0, 2);
  t.at(1.5, 2);
  AnimationOp set(AnimationOp::kSetValue, 2);
  set.value = 7;
  apply_op(t.g, set);
  const float b = t.at(1.6, 4);
  EXPECT_EQ(value_of(t.g, 2).number, 7);
  EXPECT_TRUE(is_idle(t.g));
  EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 0}}));
  // The other drive stopped where it was.
  EXPECT_EQ(t.at(2.0, 4), b);
}

AnimationDescription wait(float ms) {
  AnimationDescription d;
  d.kind = DescriptionKind::Delay;
  d.duration_ms = ms;
  return d;
}

// A value set while a parallel group has yet to drive it: a group that
// stops together ends at once; one that does not loses only that child,
// runs the other to its end and is answered as not finished.
TEST(AnimationComposites, AParallelThatDoesNotStopTogetherLosesOnlyTheChildThatWouldDriveASetValue) {
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "stops together" : "does not stop together");
    Runs t;
    AnimationDescription p = group(DescriptionKind::Parallel,
                                   {group(DescriptionKind::Sequence, {wait(100), timing(2, 100, 100)}),
                                    timing(4, 100, 300)});
    p.stop_together = together;
    t.start(10, 20, p);
    t.at(1.0, 2);
    AnimationOp set(AnimationOp::kSetValue, 2);
    set.value = 5;
    apply_op(t.g, set);
    if (together) {
      EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 0}}));
      EXPECT_TRUE(is_idle(t.g));
      EXPECT_EQ(t.at(1.2, 4), value_of(t.g, 4).number) << "the other drive stopped where it was";
      continue;
    }
    EXPECT_TRUE(t.answers().empty()) << "the group runs on";
    EXPECT_NEAR(t.at(1.15, 4), 50, 1e-3);
    EXPECT_EQ(value_of(t.g, 2).number, 5) << "the stopped child never drives the value";
    EXPECT_TRUE(t.answers().empty());
    EXPECT_EQ(t.at(1.31, 4), 100);
    EXPECT_EQ(value_of(t.g, 2).number, 5);
    EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 0}}));
    EXPECT_TRUE(is_idle(t.g));
  }
}

// A spring stopped because a starting composite drives its value from its
// start hands its velocity to the new drive; stopped for a set value, the
// value rests.
TEST(AnimationComposites, AnInterruptedSpringsVelocityPassesToTheCompositeThatTakesItsValue) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken by a new composite" : "stopped by a set value");
    Runs t;
    const AnimationDescription spring = drive_step(SpringDrive{100, 170, 26, 1, {}, {}}, 4);
    t.start(10, 20, group(DescriptionKind::Parallel,
                          {group(DescriptionKind::Sequence, {wait(500), timing(2, 100, 100)}), spring}));
    t.at(1.0, 4);
    t.at(1.05, 4);
    const float moving = std::get<ValueNode>(find(t.g, 4)->kind).velocity;
    ASSERT_GT(moving, 1);
    if (taken) {
      t.start(12, 22, group(DescriptionKind::Parallel,
                            {timing(2, 0, 100), drive_step(SpringDrive{0, 170, 26, 1, {}, {}}, 4)}));
    } else {
      AnimationOp set(AnimationOp::kSetValue, 2);
      set.value = 5;
      apply_op(t.g, set);
    }
    EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 0}}));
    EXPECT_EQ(std::get<ValueNode>(find(t.g, 4)->kind).velocity, taken ? moving : 0.0f);
    t.at(1.06, 4);
    const ValueNode& v = std::get<ValueNode>(find(t.g, 4)->kind);
    if (taken) {
      ASSERT_TRUE(v.driver.has_value());
      EXPECT_EQ(v.driver->velocity, moving) << "the new spring starts at the old one's speed";
    } else {
      EXPECT_FALSE(v.driver.has_value());
      EXPECT_EQ(v.velocity, 0);
    }
  }
}

// A running composite asks for its next frame when its current part is
// expected to end: a sequence at its current drive's end, a delay at its
// end, a parallel at its earliest child's; one not stepped yet at once.
// An endless loop gives no end of its own, only its running drive's.
TEST(AnimationComposites, RunsAskForTheirNextFrameWhenTheirCurrentPartEnds) {
  AnimationDescription endless = group(DescriptionKind::Loop, {timing(2, 10, 400)});
  AnimationDescription spring_group = group(
      DescriptionKind::Parallel, {timing(2, 10, 1000), drive_step(SpringDrive{100, 170, 26, 1, {}, {}}, 4)});
  struct Case {
    const char* name;
    AnimationDescription spec;
    double first, later;  // the deadlines after steps at 1.0 and at 1.6
  };
  const Case cases[] = {
      {"a sequence", group(DescriptionKind::Sequence, {timing(2, 10, 500), timing(4, 10, 300)}), 1.5, 1.8},
      {"a delay, then a drive", group(DescriptionKind::Sequence, {wait(800), timing(2, 10, 100)}), 1.8, 1.8},
      {"a parallel with a spring", spring_group, 1.1, 1.7},
      {"an endless loop", endless, 1.4, 1.6 + 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runs t;
    t.start(10, 20, c.spec);
    EXPECT_EQ(next_deadline(t.g, 0.5), 0.5) << "not stepped yet";
    t.at(1.0, 2);
    EXPECT_NEAR(next_deadline(t.g, 1.0).value_or(-1), c.first, 1e-9);
    t.at(1.6, 2);
    EXPECT_NEAR(next_deadline(t.g, 1.6).value_or(-1), c.later, 1e-9);
  }
}

TEST(AnimationComposites, ALoopOfThreeResetsBeforeEachNewIteration) {
  Runs t;
  AnimationDescription loop = group(DescriptionKind::Loop, {timing(2, 10, 100)});
  loop.loop_count = 3;
  loop.reset = true;
  t.start(10, 20, loop);
  t.at(1.0, 2);
  EXPECT_NEAR(t.at(1.05, 2), 5, 1e-3);
  // 1.1: the first iteration ended and the second started from 0.
  EXPECT_NEAR(t.at(1.15, 2), 5, 1e-3);
  EXPECT_NEAR(t.at(1.25, 2), 5, 1e-3);
  EXPECT_TRUE(t.answers().empty());
  EXPECT_EQ(t.at(1.31, 2), 10);
  EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 1}}));
}

TEST(AnimationComposites, AResetAfterTheRunPutsTheStartValuesBack) {
  Runs t;
  AnimationOp set(AnimationOp::kSetValue, 4);
  set.value = 3;
  apply_op(t.g, set);
  t.start(10, 20, group(DescriptionKind::Parallel, {timing(2, 50, 0), timing(4, 60, 0)}));
  t.at(1.0, 2);
  EXPECT_EQ(value_of(t.g, 2).number, 50);
  EXPECT_EQ(value_of(t.g, 4).number, 60);
  t.answers();
  apply_op(t.g, AnimationOp(AnimationOp::kCompositeReset, 20));
  EXPECT_EQ(value_of(t.g, 2).number, 0);
  EXPECT_EQ(value_of(t.g, 4).number, 3);
  // Once applied the snapshot is gone; a released one is never applied.
  t.start(12, 22, timing(2, 9, 0));
  t.at(2.0, 2);
  apply_op(t.g, AnimationOp(AnimationOp::kCompositeRelease, 22));
  apply_op(t.g, AnimationOp(AnimationOp::kCompositeReset, 22));
  EXPECT_EQ(value_of(t.g, 2).number, 9);
}

TEST(AnimationComposites, StopsResetsAndNewDrivesAnswerTheRunAsNotFinished) {
  struct Case {
    const char* name;
    AnimationOp op;
  };
  AnimationOp stop(AnimationOp::kCompositeStop, 0);
  stop.request = 10;
  AnimationOp drive(AnimationOp::kDrive, 4, DriveConfig{TimingDrive{1, 0, Easing::linear(), 0, {}}});
  drive.request = 30;
  const Case cases[] = {
      {"a stop of the run", stop},
      {"a reset of its composite", AnimationOp(AnimationOp::kCompositeReset, 20)},
      {"a drive of a value it will drive later", drive},
      {"the release of a value it will drive later", AnimationOp(AnimationOp::kReleaseValue, 4)},
  };
  for (const Case& c : cases) {
    Runs t;
    t.start(10, 20, group(DescriptionKind::Sequence, {timing(2, 100, 1000), timing(4, 100, 1000)}));
    t.at(1.0, 2);
    apply_op(t.g, c.op);
    // The answers of the run (the new drive's own are left out).
    const auto run_answers = [&t] {
      std::vector<AnimationCompletion> got = t.answers();
      std::erase_if(got, [](const AnimationCompletion& a) { return a.request == 30; });
      return got;
    };
    EXPECT_EQ(run_answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 0}})) << c.name;
    // The first drive stopped with the run, where it was.
    EXPECT_EQ(t.at(1.5, 2), 0) << c.name;
    EXPECT_TRUE(run_answers().empty()) << c.name;
  }
}

TEST(AnimationComposites, ADelayHoldsTheNextPartAndANaNDelayIsNone) {
  qel_testing::CapturingLogger logger;
  Runs t;
  AnimationDescription wait;
  wait.kind = DescriptionKind::Delay;
  wait.duration_ms = 200;
  AnimationDescription none = wait;
  none.duration_ms = NAN;
  t.start(10, 20, group(DescriptionKind::Sequence, {wait, none, timing(2, 10, 100)}));
  EXPECT_EQ(t.at(1.0, 2), 0);
  EXPECT_EQ(t.at(1.2, 2), 0);
  EXPECT_NEAR(t.at(1.25, 2), 5, 1e-3);
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel_core::animation::graph: animation delay out of range (NaN): no delay"});
}

TEST(AnimationComposites, ADriveOfAMissingValueInterruptsItsRun) {
  Runs t;
  t.start(10, 20, group(DescriptionKind::Sequence, {timing(2, 10, 100), timing(40, 10, 100)}));
  t.at(1.0, 2);
  t.at(1.1, 2);
  EXPECT_EQ(t.answers(), (std::vector<AnimationCompletion>{{0, 0, 10, 0}}));
  EXPECT_TRUE(is_idle(t.g));
  EXPECT_TRUE(t.g.internal_completions.empty());
}

}  // namespace
}  // namespace qel_core::animation::graph
