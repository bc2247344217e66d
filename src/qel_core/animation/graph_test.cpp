/*
 * Checks the animation graph through its public calls: operations go in by `apply_op`, time by
 * `step_frame`, and results come out through `value_of`, `take_changed_nodes` and the
 * `completions` list. Each case builds a small graph of its own, so no state passes between cases.
 * Reading a node caches its output and collecting empties the changed list, so the order of reads,
 * collections and operations inside a case is part of what it checks. Expected numbers are small
 * enough to work out by hand from the node values.
 */
#include "qel_core/animation/graph.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/messages/op_record.h"

namespace qel_core::animation::graph {
namespace {

using messages::AnimationOp;

// Wraps one graph with short helpers that build the operation records, so that nodes are made and
// changed by `apply_op` as the script's are, not by writing to the node vector.
struct Graph {
  AnimationGraph g;
  void op(AnimationOp o) { apply_op(g, o); }
  // Makes the value node `id`, or replaces whatever node has that id. To change the value of an
  // existing node without replacing it, use `set` with `kSetValue`.
  void value(std::uint32_t id, float v) {
    AnimationOp o(AnimationOp::kValueNode, id);
    o.value = v;
    op(o);
  }
  // Sends an operation of any kind that needs no more than an id and a float.
  void set(std::uint64_t kind, std::uint32_t id, float v) {
    AnimationOp o(kind, id);
    o.value = v;
    op(o);
  }
  void arithmetic(std::uint32_t id, Operand a, Operand b, Operator op_) {
    op(AnimationOp(AnimationOp::kArithmetic, id, messages::ArithmeticOperands{a, b, op_}));
  }
  // The alternative held by `out` picks the operation kind, numbers or colours, and `e` is used
  // for both ends.
  void interpolate(std::uint32_t id, std::uint32_t input, std::vector<float> in,
                   std::variant<std::vector<float>, std::vector<std::uint32_t>> out, Extrapolate e) {
    messages::InterpolateOperands o;
    o.input_range = std::move(in);
    if (auto* n = std::get_if<std::vector<float>>(&out)) o.output = *n;
    else o.output = std::get<std::vector<std::uint32_t>>(out);
    o.input = input;
    o.left = o.right = e;
    op(AnimationOp(std::holds_alternative<std::vector<float>>(out) ? AnimationOp::kInterpolateNumbers
                                                                    : AnimationOp::kInterpolateColours,
                   id, o));
  }
  float read(std::uint32_t id) { return value_of(g, id).as_number(); }
  // Collecting also starts a new period, so a bare `t.changed()` in a case throws away the marks
  // left by its setup.
  std::vector<std::uint32_t> changed() {
    std::vector<std::uint32_t> out;
    take_changed_nodes(g, out);
    return out;
  }
};

// Both operations move the split between base and offset but keep their sum. With base 5 and
// offset 2, flattening gives 7 and 0, extracting gives 0 and 7; either way the node reads 7.
TEST(AnimationGraphOffsets, FlattenAndExtractKeepTheOutput) {
  Graph t;
  t.value(2, 5);
  t.set(AnimationOp::kSetOffset, 2, 2);
  t.op(AnimationOp(AnimationOp::kFlattenOffset, 2));
  EXPECT_EQ(t.read(2), 7);
  EXPECT_EQ(base_value(t.g, 2), 7);
  t.set(AnimationOp::kSetValue, 2, 5);
  t.set(AnimationOp::kSetOffset, 2, 2);
  t.op(AnimationOp(AnimationOp::kExtractOffset, 2));
  EXPECT_EQ(t.read(2), 7);
  EXPECT_EQ(base_value(t.g, 2), 0);
  EXPECT_EQ(std::get<ValueNode>(find(t.g, 2)->kind).offset, 7);
}

TEST(AnimationGraphOffsets, AnEqualOffsetMarksNothing) {
  Graph t;
  t.value(2, 5);
  t.set(AnimationOp::kSetOffset, 2, 3);
  // Both calls are needed before the repeated offset: the collection empties the changed list and
  // the read clears `dirty`. Without them the marks of the setup would hide whether the second,
  // equal offset marked anything.
  t.changed();
  t.read(2);
  t.set(AnimationOp::kSetOffset, 2, 3);
  EXPECT_TRUE(t.changed().empty());
  EXPECT_FALSE(find(t.g, 2)->dirty);
}

TEST(AnimationGraphNodes, AReaderOfALaterIdFollowsItOnceMade) {
  Graph t;
  // Node 6 does not exist yet, so the operand counts as 0 and the sum is 0 + 1. The later reads
  // show that node 4 is marked both when 6 is made and when 6 changes afterwards.
  t.arithmetic(4, Operand::ref(6), Operand::of(1), Operator::Add);
  EXPECT_EQ(t.read(4), 1);
  t.value(6, 10);
  EXPECT_EQ(t.read(4), 11);
  t.set(AnimationOp::kSetValue, 6, 20);
  EXPECT_EQ(t.read(4), 21);
}

TEST(AnimationGraphNodes, ReplacingANodeKeepsItsReadersAndMarksThem) {
  Graph t;
  t.value(2, 1);
  t.arithmetic(4, Operand::ref(2), Operand::of(10), Operator::Multiply);
  EXPECT_EQ(t.read(4), 10);
  // Empties the list, so that finding 4 in the next collection can come only from the replacement
  // of node 2.
  t.changed();
  t.value(2, 3);
  const auto changed = t.changed();
  EXPECT_NE(std::find(changed.begin(), changed.end(), 4u), changed.end());
  EXPECT_EQ(t.read(4), 30);
}

// Made, read and replaced within one collection period: the reader still
// reads the new node.
TEST(AnimationGraphNodes, AReplacementBeforeTheViewsCollectedStillReachesItsReaders) {
  Graph t;
  t.value(2, 1);
  t.arithmetic(4, Operand::ref(2), Operand::of(10), Operator::Multiply);
  EXPECT_EQ(t.read(4), 10);
  t.value(2, 3);
  EXPECT_EQ(t.read(4), 30);
}

TEST(AnimationGraphNodes, ReplacingADrivenValueAnswersItsDrive) {
  Graph t;
  t.value(2, 0);
  AnimationOp drive(AnimationOp::kDrive, 2, DriveConfig{TimingDrive{}});
  drive.request = 6;
  t.op(drive);
  t.arithmetic(2, Operand::of(1), Operand::of(2), Operator::Add);
  // The fields are has_value, value, request and finished: request 6 is answered as a drive that
  // did not finish. The script would otherwise wait for a drive whose value node is gone.
  EXPECT_EQ(t.g.completions, (std::vector<AnimationCompletion>{{0, 0, 6, 0}}));
  EXPECT_TRUE(is_idle(t.g));
  EXPECT_EQ(t.read(2), 3);
}

TEST(AnimationGraphNodes, AReleasedNodeReadsZeroAndItsIdIsFollowedWhenMadeAgain) {
  Graph t;
  t.value(2, 1);
  t.arithmetic(4, Operand::ref(2), Operand::of(10), Operator::Add);
  EXPECT_EQ(t.read(4), 11);
  t.op(AnimationOp(AnimationOp::kReleaseValue, 2));
  // The released input counts as 0, giving 0 + 10. The reader itself stays alive and is linked
  // again when id 2 is made anew, giving 5 + 10.
  EXPECT_EQ(t.read(4), 10);
  t.value(2, 5);
  EXPECT_EQ(t.read(4), 15);
}

// Of 200 value nodes, 190 are released, leaving ids 382 to 400 and the arithmetic node: 11 live.
// The bound is then 4 * max(11, 16) = 64 slots, fewer than the 201 nodes that were alive together,
// so the vector must have shrunk.
TEST(AnimationGraphNodes, CompactionKeepsEveryLiveNodeReadable) {
  Graph t;
  for (std::uint32_t id = 2; id <= 400; id += 2) t.value(id, static_cast<float>(id));
  t.arithmetic(1000, Operand::ref(400), Operand::ref(398), Operator::Subtract);
  EXPECT_EQ(t.read(1000), 2);
  for (std::uint32_t id = 2; id <= 380; id += 2) t.op(AnimationOp(AnimationOp::kReleaseValue, id));
  EXPECT_LE(t.g.nodes.size(), 4 * std::max<std::size_t>(live_count(t.g), 16));
  EXPECT_EQ(live_count(t.g), 11u);
  // Slots may have moved by now, so the new value has to reach node 1000 through its references:
  // 500 - 398 = 102.
  t.set(AnimationOp::kSetValue, 400, 500);
  EXPECT_EQ(t.read(1000), 102);
  for (std::uint32_t id = 382; id <= 400; id += 2) EXPECT_EQ(find(t.g, id)->id, id);
}

TEST(AnimationGraphInterpolation, ExtrapolationAtBothEnds) {
  struct Case {
    Extrapolate mode;
    float input, expected;
  };
  // The range 0 to 1 maps to 0 to 100. For input 2, Clamp stops at 100, Identity returns the input
  // itself, and Extend carries the slope of the last segment on to 200.
  const Case cases[] = {
      {Extrapolate::Clamp, 2, 100},     {Extrapolate::Clamp, -1, 0},     {Extrapolate::Identity, 2, 2},
      {Extrapolate::Identity, -1, -1},  {Extrapolate::Extend, 2, 200},   {Extrapolate::Extend, -1, -100},
      {Extrapolate::Clamp, 0.25f, 25},  {Extrapolate::Clamp, 1, 100},
  };
  for (const Case& c : cases) {
    Graph t;
    t.value(2, c.input);
    t.interpolate(4, 2, {0, 1}, std::vector<float>{0, 100}, c.mode);
    EXPECT_EQ(t.read(4), c.expected) << static_cast<int>(c.mode) << " at " << c.input;
  }
}

TEST(AnimationGraphInterpolation, AnInputEqualToAStopBelongsToTheSegmentEndingThere) {
  Graph t;
  t.value(2, 1);
  // A step at 1: the first segment ends at 10, the second starts at 50.
  t.interpolate(4, 2, {0, 1, 1, 2}, std::vector<float>{0, 10, 50, 60}, Extrapolate::Clamp);
  EXPECT_EQ(t.read(4), 10);
}

TEST(AnimationGraphInterpolation, ColourHalvesRoundEachChannel) {
  Graph t;
  t.value(2, 0.5f);
  t.interpolate(4, 2, {0, 1}, std::vector<std::uint32_t>{0x000A0000u, 0xFF0B01FFu}, Extrapolate::Clamp);
  const NodeOutput out = value_of(t.g, 4);
  ASSERT_TRUE(out.is_colour);
  // 127.5 → 128, 10.5 → 11, 0.5 → 1, 127.5 → 128.
  EXPECT_EQ(out.colour, 0x800B0180u);
  EXPECT_EQ(out.as_number(), 0);
}

TEST(AnimationGraphArithmetic, OperatorsAndZeroDivisors) {
  struct Case {
    float a, b;
    Operator op;
    float expected;
  };
  // Modulo takes the sign of the divisor, unlike `std::fmod`: -1 mod 3 is 2 and 1 mod -3 is -2. A
  // zero divisor gives 0 for both Modulo and Divide, so no NaN or infinity reaches the readers.
  const Case cases[] = {
      {-1, 3, Operator::Modulo, 2}, {5, 0, Operator::Modulo, 0}, {5, 0, Operator::Divide, 0},
      {7, 2, Operator::Divide, 3.5f}, {1, -3, Operator::Modulo, -2}, {4, 3, Operator::Subtract, 1},
  };
  for (const Case& c : cases) {
    Graph t;
    t.value(2, c.a);
    t.arithmetic(4, Operand::ref(2), Operand::of(c.b), c.op);
    EXPECT_EQ(t.read(4), c.expected) << c.a << " op " << static_cast<int>(c.op) << " " << c.b;
  }
}

TEST(AnimationGraphEvaluation, AChainDeeperThanTheLimitReadsZeroUncached) {
  Graph t;
  t.value(1000, 1);
  std::uint32_t prev = 1000;
  for (std::uint32_t i = 1; i <= 70; ++i) {
    t.arithmetic(1000 + 2 * i, Operand::ref(prev), Operand::of(1), Operator::Add);
    prev = 1000 + 2 * i;
  }
  // Read from the last node: the inputs past 64 levels read 0.
  EXPECT_EQ(t.read(prev), 65);
  EXPECT_TRUE(find(t.g, prev)->dirty);
  EXPECT_TRUE(t.g.depth_overflow);
  // A second read gives the same answer because the cut-off result was not cached; the node is
  // still dirty and is evaluated again.
  EXPECT_EQ(t.read(prev), 65);
  // Read from near the base, the same nodes are within reach and cached.
  EXPECT_EQ(t.read(1002), 2);
  EXPECT_FALSE(find(t.g, 1002)->dirty);
}

TEST(AnimationGraphEvaluation, ACycleEnds) {
  Graph t;
  t.arithmetic(2, Operand::ref(4), Operand::of(1), Operator::Add);
  t.arithmetic(4, Operand::ref(2), Operand::of(1), Operator::Add);
  // The number depends on where the depth limit cuts the cycle, so the check asks just for an end
  // and a finite result.
  EXPECT_TRUE(std::isfinite(t.read(2)));
  EXPECT_TRUE(depends_on(t.g, 2, 4));
  EXPECT_FALSE(depends_on(t.g, 6, 2));
}

// The output follows the movement of the input, not its position. From 0, a move of +80 stops at
// 50; the next move of -20 counts from that clamped 50 and gives 30; a move of -1060 gives -1030,
// since a NaN minimum sets no lower bound.
TEST(AnimationGraphDiffClamp, ClampsMovementAndANaNBoundIsAbsent) {
  Graph t;
  t.value(2, 0);
  t.op(AnimationOp(AnimationOp::kDiffClamp, 4,
                   messages::DiffClampOperands{Operand::of(NAN), Operand::of(50), 2, false}));
  EXPECT_EQ(t.read(4), 0);
  t.set(AnimationOp::kSetValue, 2, 80);
  EXPECT_EQ(t.read(4), 50);
  t.set(AnimationOp::kSetValue, 2, 60);
  EXPECT_EQ(t.read(4), 30);
  t.set(AnimationOp::kSetValue, 2, -1000);
  EXPECT_EQ(t.read(4), -1030);
}

TEST(AnimationGraphAnswers, ReadsAndDrivesOfMissingNodesAreAnswered) {
  Graph t;
  AnimationOp read(AnimationOp::kReadBack, 8);
  read.request = 12;
  t.op(read);
  AnimationOp drive(AnimationOp::kDrive, 8, DriveConfig{TimingDrive{}});
  drive.request = 14;
  t.op(drive);
  // Not a value node either.
  t.arithmetic(10, Operand::of(1), Operand::of(2), Operator::Add);
  drive.id = 10;
  drive.request = 16;
  t.op(drive);
  // A read of a missing node is answered with the value 0 and finished 1; a drive that cannot
  // start is answered with finished 0. The answers keep the order of the operations.
  const std::vector<AnimationCompletion> expected{{1, 0, 12, 1}, {0, 0, 14, 0}, {0, 0, 16, 0}};
  EXPECT_EQ(t.g.completions, expected);
  EXPECT_TRUE(is_idle(t.g));
}

TEST(AnimationGraphAnswers, OpsOnMissingOrWrongNodesChangeNothing) {
  Graph t;
  t.arithmetic(10, Operand::of(1), Operand::of(2), Operator::Add);
  t.read(10);
  t.changed();
  for (std::uint64_t kind : {AnimationOp::kSetValue, AnimationOp::kSetOffset, AnimationOp::kFlattenOffset,
                             AnimationOp::kExtractOffset, AnimationOp::kStopNode, AnimationOp::kReleaseValue,
                             AnimationOp::kCompositeStop, AnimationOp::kCompositeReset}) {
    t.set(kind, 12, 3);
    // Node 10 exists but is an arithmetic node, so it tests the wrong kind while 12 tests the
    // missing id. Release is left out for 10 because it would remove the node that is read at the
    // end.
    if (kind != AnimationOp::kReleaseValue) t.set(kind, 10, 3);
  }
  EXPECT_TRUE(t.changed().empty());
  EXPECT_TRUE(t.g.completions.empty());
  EXPECT_EQ(t.read(10), 3);
}

TEST(AnimationGraphDirty, EachNodeIsReportedOncePerCollection) {
  Graph t;
  t.value(2, 0);
  t.value(4, 0);
  t.arithmetic(6, Operand::ref(2), Operand::ref(4), Operator::Add);
  t.changed();
  t.set(AnimationOp::kSetValue, 2, 1);
  t.set(AnimationOp::kSetValue, 4, 1);
  t.set(AnimationOp::kSetValue, 2, 2);
  auto changed = t.changed();
  // The order of the list is not part of what is checked, so it is sorted first. Node 2 is set
  // twice and node 6 is reached from both inputs, yet each id appears once.
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{2, 4, 6}));
  EXPECT_EQ(t.read(6), 3);
}

TEST(AnimationGraphSnap, ASnapEasesToTheNearerBoundInTwoHundredMs) {
  Graph t;
  t.value(2, 0);
  t.op(AnimationOp(AnimationOp::kDiffClamp, 4,
                   messages::DiffClampOperands{Operand::of(0), Operand::of(100), 2, true}));
  t.set(AnimationOp::kSetValue, 2, 70);
  EXPECT_EQ(t.read(4), 70);
  start_snap(t.g, 4, 2);
  EXPECT_FALSE(is_idle(t.g));
  // The first frame sets the start time of the snap, so the output is still 70 at 1.0 s. Halfway,
  // at 1.1 s, a linear move would read 85; ease-out is already past that. At 1.2 s it rests on
  // 100, the bound nearer to 70.
  step_frame(t.g, 1.0);
  EXPECT_EQ(t.read(4), 70);
  step_frame(t.g, 1.1);
  const float mid = t.read(4);
  EXPECT_GT(mid, 85);
  EXPECT_LT(mid, 100);
  step_frame(t.g, 1.2);
  EXPECT_EQ(t.read(4), 100);
  EXPECT_TRUE(is_idle(t.g));
}

}  // namespace
}  // namespace qel_core::animation::graph
