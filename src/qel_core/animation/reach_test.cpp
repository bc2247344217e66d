/*
 * Checks the range query against small graphs built by hand, then the widening of value nodes by
 * timing, spring, decay and grouped steps. The fixture gives each test its own table, where node 1
 * feeds the interpolation under test in node 2, and the later tests put values, sums or clamps
 * straight into the table. A widening test starts from a fresh value node, applies a step, and
 * reads the result back through the same query that culling would use. Expected ranges are
 * compared exactly, except for the elastic easing, whose bound comes from samples.
 */
#include "qel_core/animation/reach.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::animation {
namespace {

using animation::Easing;
using animation::Kind;

constexpr uint32_t kInput = 1;
constexpr uint32_t kNode = 2;

const float kUnit[] = {0, 1};
const float kHundred[] = {0, 100};

struct ReachFixture : ::testing::Test {
  ReachTable table;
  // Starts from a node for the low end and stretches only the high end, so the offset stays zero
  // and the node counts as determined. An entry already under the id is replaced.
  void set_value(uint32_t id, float low, float high) {
    ValueNode v = value_node(low);
    v.value.high = high;
    table[id] = v;
  }
  // Rewrites both the input and the interpolation on each call, so several expectations in one
  // test do not affect each other.
  std::optional<Range> interpolate(Range input, std::span<const float> in, std::span<const float> out,
                                   Extrapolate left, Extrapolate right, Easing e = Easing::linear()) {
    set_value(kInput, input.low, input.high);
    table[kNode] = interpolation_reach(kInput, in, out, left, right, e);
    return value_range(table, kNode);
  }
};

TEST_F(ReachFixture, InterpolationInsideTheDomainWidensByTheEasingsOvershoot) {
  EXPECT_EQ(interpolate({0, 1}, kUnit, kHundred, Extrapolate::Clamp, Extrapolate::Clamp,
                        Easing::preset(Kind::EaseInOut)),
            (Range{0, 100}));
  // The bound follows the control points, not the curve itself: their heights -0.5 and 1.5 over an
  // output span of 100 give -50 and 150, looser than what the curve reaches.
  EXPECT_EQ(interpolate({0, 1}, kUnit, kHundred, Extrapolate::Clamp, Extrapolate::Clamp,
                        Easing::cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f)),
            (Range{-50, 150}));
  Easing elastic = Easing::named(animation::Curve::Elastic, 3, animation::CurveMode::In);
  animation::Overshoot o = animation::overshoot(elastic);
  float lo = 0, hi = 1;
  // Takes 129 samples of the curve. A peak can fall between two of them, and the expected
  // overshoot adds 5 percent of the sampled span on top of the highest sample.
  for (int i = 0; i <= 128; ++i) {
    float v = animation::evaluate(elastic, i / 128.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Without a real overshoot the two checks below would pass for an easing that stays between 0
  // and 1.
  ASSERT_GT(hi, 1.0f);
  EXPECT_FLOAT_EQ(o.high, hi + 0.05f * (hi - lo));
  std::optional<Range> r = interpolate({0, 1}, kUnit, kHundred, Extrapolate::Clamp, Extrapolate::Clamp, elastic);
  ASSERT_TRUE(r);
  // Only the part of the overshoot above 1 widens the range: a high of 1.2 would give 100 + 0.2 *
  // 100 = 120.
  EXPECT_FLOAT_EQ(r->high, 100 + (o.high - 1) * 100);
}

TEST_F(ReachFixture, ExtrapolationLeftOfTheDomain) {
  // The slope of 100 takes -10 to -1000. The upper end is the first output, 0, and not the -500
  // that input -5 would give: the extended part reaches up to the edge of the domain.
  EXPECT_EQ(interpolate({-10, -5}, kUnit, kHundred, Extrapolate::Extend, Extrapolate::Clamp), (Range{-1000, 0}));
  EXPECT_EQ(interpolate({-10, -5}, kUnit, kHundred, Extrapolate::Clamp, Extrapolate::Clamp), (Range{0, 0}));
  EXPECT_EQ(interpolate({-10, -5}, kUnit, kHundred, Extrapolate::Identity, Extrapolate::Clamp), (Range{-10, -5}));
  // Overlapping and past both ends: the union of all three parts.
  EXPECT_EQ(interpolate({-1, 3}, kUnit, kHundred, Extrapolate::Extend, Extrapolate::Extend), (Range{-100, 300}));
  // On the right, Identity passes the input through, at most 3, which already lies within the 0 to
  // 100 of the inside part.
  EXPECT_EQ(interpolate({-1, 3}, kUnit, kHundred, Extrapolate::Clamp, Extrapolate::Identity), (Range{0, 100}));
}

TEST_F(ReachFixture, ANanOutputIsUnboundedOnlyInsideTheDomain) {
  const float outputs[] = {5, NAN, 7};
  const float inputs[] = {0, 1, 2};
  // This input overlaps the domain, so the outputs inside it count and the NaN among them removes
  // the bound. The next input lies wholly left of 0, where clamping needs only the first output,
  // 5.
  EXPECT_EQ(interpolate({0.5f, 1}, inputs, outputs, Extrapolate::Clamp, Extrapolate::Clamp), std::nullopt);
  EXPECT_EQ(interpolate({-4, -3}, inputs, outputs, Extrapolate::Clamp, Extrapolate::Clamp), (Range{5, 5}));
}

// Three inputs meet five outputs, so 1000 and -1000 have no input and must show neither in the end
// points nor in the reach bounds. A list of one point fills all four end points with it.
TEST_F(ReachFixture, OnlyTheShorterListsPointsAreUsed) {
  const float inputs[] = {0, 1, 2};
  const float outputs[] = {0, 10, 20, 1000, -1000};
  InterpolationNode n = interpolation_reach(kInput, inputs, outputs, Extrapolate::Extend, Extrapolate::Extend,
                                            Easing::linear());
  EXPECT_EQ(n.last_in, 2);
  EXPECT_EQ(n.last_out, 20);
  EXPECT_EQ(n.penultimate_out, 10);
  EXPECT_EQ(n.reach_high, 20);
  InterpolationNode text = interpolation_reach(kInput, inputs, std::nullopt, Extrapolate::Extend,
                                               Extrapolate::Extend, Easing::linear());
  EXPECT_FALSE(text.finite);
  const float single[] = {4};
  InterpolationNode one = interpolation_reach(kInput, single, std::span<const float>(single), Extrapolate::Extend,
                                              Extrapolate::Extend, Easing::linear());
  EXPECT_EQ(one.first_in, 4);
  EXPECT_EQ(one.second_in, 4);
  EXPECT_EQ(one.penultimate_out, 4);
}

// Quotients and products take their ends from the corner pairs: 4..8 over 2..4 gives 4/4 = 1 and
// 8/2 = 4. A divisor range that contains zero has no bound, for modulo as for division. Modulo 360
// answers 0 to 360 even though the dividend stays within 4..8.
TEST_F(ReachFixture, Arithmetic) {
  set_value(10, 4, 8);
  set_value(11, -1, 1);
  set_value(12, 2, 4);
  struct Case {
    Operator op;
    Operand a, b;
    std::optional<Range> expected;
  };
  const Case cases[] = {
      {Operator::Divide, Operand::ref(10), Operand::ref(11), std::nullopt},
      {Operator::Divide, Operand::ref(10), Operand::ref(12), Range{1, 4}},
      {Operator::Modulo, Operand::ref(10), Operand::of(360), Range{0, 360}},
      {Operator::Modulo, Operand::ref(10), Operand::ref(11), std::nullopt},
      {Operator::Add, Operand::ref(10), Operand::ref(11), Range{3, 9}},
      {Operator::Subtract, Operand::ref(10), Operand::ref(12), Range{0, 6}},
      {Operator::Multiply, Operand::ref(11), Operand::ref(10), Range{-8, 8}},
      {Operator::Add, Operand::ref(10), Operand::ref(99), std::nullopt},  // no such node
  };
  for (const Case& c : cases) {
    table[kNode] = ArithmeticNode{c.a, c.b, c.op};
    EXPECT_EQ(value_range(table, kNode), c.expected) << int(c.op);
  }
  // A clamp node answers the union of its operands: -3 joined with 2..4 is -3..4.
  table[kNode] = ClampNode{Operand::of(-3), Operand::ref(12)};
  EXPECT_EQ(value_range(table, kNode), (Range{-3, 4}));
}

TEST_F(ReachFixture, CyclesAndDeepChainsAreUnbounded) {
  // The node refers to itself, so it is the depth limit that ends the recursion.
  table[kNode] = ArithmeticNode{Operand::ref(kNode), Operand::of(1), Operator::Add};
  EXPECT_EQ(value_range(table, kNode), std::nullopt);
  set_value(100, 1, 1);
  // Each link adds 1 to the 1 of node 100, so node 132 is 1 + 32 = 33. Node 133 needs one level
  // more than kMaxDepth and loses its bound.
  for (uint32_t i = 101; i <= 133; ++i) table[i] = ArithmeticNode{Operand::ref(i - 1), Operand::of(1), Operator::Add};
  EXPECT_EQ(value_range(table, 132), (Range{33, 33}));  // 32 levels below the query
  EXPECT_EQ(value_range(table, 133), std::nullopt);
}

TEST_F(ReachFixture, ValuesAddTheirOffsetAndBoundOnesAreUnbounded) {
  table[kNode] = value_node(5, 2);
  EXPECT_EQ(value_range(table, kNode), (Range{7, 7}));
  mark_bound(table, kNode);
  EXPECT_EQ(value_range(table, kNode), std::nullopt);
  table[3] = value_node(INFINITY);
  EXPECT_EQ(value_range(table, 3), std::nullopt);
  // The replaced entry comes back with its undetermined mark, while the new one starts without it
  // and is bounded again.
  std::optional<ReachNode> old = replace_node(table, kNode, value_node(1));
  ASSERT_TRUE(old);
  EXPECT_TRUE(std::get<ValueNode>(*old).undetermined);
  EXPECT_EQ(value_range(table, kNode), (Range{1, 1}));
  EXPECT_FALSE(replace_node(table, 77, value_node(0)).has_value());
}

AnimationDescription timing(uint32_t id, float target, Easing e = Easing::linear()) {
  AnimationDescription d;
  d.kind = DescriptionKind::Timing;
  d.value_id = id;
  d.target = target;
  d.easing = e;
  return d;
}

// Stiffness 100 and mass 1 give an angular frequency of sqrt(100 / 1) = 10, which the velocity
// case below divides by.
AnimationDescription spring(uint32_t id, float target) {
  AnimationDescription d;
  d.kind = DescriptionKind::Spring;
  d.value_id = id;
  d.target = target;
  d.stiffness = 100;
  d.mass = 1;
  return d;
}

TEST_F(ReachFixture, TimingStepsWiden) {
  table[kNode] = value_node(0);
  EXPECT_TRUE(widen_for_animation(table, kNode, timing(kNode, 100)));
  EXPECT_EQ(value_range(table, kNode), (Range{0, 100}));
  // 50 already lies within 0..100, so nothing grows and the answer is false.
  EXPECT_FALSE(widen_for_animation(table, kNode, timing(kNode, 50)));
  table[kNode] = value_node(0);
  widen_for_animation(table, kNode, timing(kNode, 100, Easing::cubic_bezier(0.2f, 0, 0.8f, 1.5f)));
  EXPECT_EQ(value_range(table, kNode), (Range{0, 150}));
}

TEST_F(ReachFixture, SpringsSwingAroundTheirTarget) {
  // The distance from 10 to the target 0 is the amplitude, so the value may swing as far as -10 on
  // the other side.
  table[kNode] = value_node(10);
  widen_for_animation(table, kNode, spring(kNode, 0));
  EXPECT_EQ(value_range(table, kNode), (Range{-10, 10}));
  widen_for_animation(table, kNode, spring(kNode, 0));  // animated before: the amplitude doubles
  EXPECT_EQ(value_range(table, kNode), (Range{-20, 20}));

  table[kNode] = value_node(0);
  AnimationDescription fast = spring(kNode, 0);
  fast.velocity_given = 1;
  fast.velocity = 5;
  widen_for_animation(table, kNode, fast);
  // The value starts on its target, so the swing comes from the velocity alone: 5 / 10 = 0.5 to
  // either side.
  EXPECT_EQ(value_range(table, kNode), (Range{-0.5f, 0.5f}));
  fast.stiffness = 0;
  EXPECT_TRUE(widen_for_animation(table, kNode, fast));
  EXPECT_EQ(value_range(table, kNode), std::nullopt);
  EXPECT_FALSE(widen_for_animation(table, kNode, timing(kNode, 1)));  // undetermined stays
}

TEST_F(ReachFixture, DecaysAndGroups) {
  AnimationDescription decay;
  decay.kind = DescriptionKind::Decay;
  decay.value_id = kNode;
  table[kNode] = value_node(0);
  EXPECT_TRUE(widen_for_animation(table, kNode, decay));
  EXPECT_EQ(value_range(table, kNode), std::nullopt);
  table[kNode] = value_node(0);
  decay.clamp = 1;
  // The clamp bounds are given in reverse order, and the range still runs from the smaller to the
  // larger.
  decay.clamp_low = 100;
  decay.clamp_high = -20;
  widen_for_animation(table, kNode, decay);
  EXPECT_EQ(value_range(table, kNode), (Range{-20, 100}));

  table[3] = value_node(0);
  table[4] = value_node(0);
  AnimationDescription group;
  group.kind = DescriptionKind::Parallel;
  group.children = {timing(3, 0), timing(4, 9)};
  AnimationDescription looped;
  looped.kind = DescriptionKind::Loop;
  looped.children = {group};
  // Widening goes through the loop and the group down to the steps. Node 3 is already at its
  // target, so the true comes from node 4; a second pass finds both ranges wide enough.
  EXPECT_TRUE(widen_for_description(table, looped));
  EXPECT_EQ(value_range(table, 4), (Range{0, 9}));
  EXPECT_FALSE(widen_for_description(table, looped));
}

}  // namespace
}  // namespace qel_core::animation
