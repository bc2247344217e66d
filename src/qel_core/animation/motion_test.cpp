/*
 * Pins down the descriptions that keyframe motions turn into, from offset repair through passes,
 * loops and delays up to the composite group over several tracks. Small helpers build the
 * keyframes and a two-track motion. The expected results are mostly compared as trees of steps,
 * and no animation is run; just the easing test evaluates curves. Several tests change one config
 * in stages, so a later check depends on the settings left by the earlier ones.
 */
#include "qel_core/animation/motion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace qel_core::animation {
namespace {

using animation::Easing;
using animation::Kind;
using K = DescriptionKind;

constexpr uint32_t kValue = 9;

// Leaving out the offset is not the same as passing 0: `at(1)` leaves has_offset false and lets
// normalisation place the keyframe, while `at(1, 0)` pins it to the start.
MotionKeyframe at(float value, std::optional<float> offset = std::nullopt, Easing e = Easing::inherit()) {
  MotionKeyframe k;
  k.value = value;
  k.has_offset = offset.has_value();
  k.offset = offset.value_or(0);
  k.easing = e;
  return k;
}

// Drops values and easings so that a test can compare the offsets alone. The comparison is exact,
// so a change in the order of the arithmetic can show up as a rounding difference.
std::vector<float> offsets(std::span<const MotionKeyframe> keyframes) {
  std::vector<float> out;
  for (const NormalisedKeyframe& k : normalise_keyframes(keyframes)) out.push_back(k.offset);
  return out;
}

TEST(Motion, NormalisingOffsets) {
  // Without offsets the first keyframe lands at 0, the last at 1 and the rest are spread evenly
  // between them.
  EXPECT_EQ(offsets(std::vector{at(1), at(2), at(3)}), (std::vector<float>{0, 0.5f, 1}));
  // The 0.5 after 0.8 is raised to 0.8, because an offset may not fall below an earlier one.
  EXPECT_EQ(offsets(std::vector{at(1, 0), at(2, 0.8f), at(3, 0.5f), at(4, 1)}), (std::vector<float>{0, 0.8f, 0.8f, 1}));
  // A lone keyframe without an offset counts as the end, not the start.
  EXPECT_EQ(offsets(std::vector{at(1)}), (std::vector<float>{1}));
  // The gap between 0.2 and 0.8 is split into three equal parts of 0.2.
  EXPECT_EQ(offsets(std::vector{at(1, 0.2f), at(2), at(3), at(4, 0.8f)}), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f}));
  // -3 and 7 are clamped to 0 and 1, and NaN counts as a missing offset, so it is placed halfway.
  EXPECT_EQ(offsets(std::vector{at(1, -3), at(2, NAN), at(3, 7)}), (std::vector<float>{0, 0.5f, 1}));
  EXPECT_TRUE(normalise_keyframes({}).empty());
}

TEST(Motion, AForwardPassStepsBetweenOffsets) {
  MotionConfig config;
  config.duration_ms = 1000;
  config.frame_rate = 30;
  // Over 1000 ms these offsets give 200 ms to reach 5, then 0.6 - 0.2 = 0.4 or 400 ms to reach 7,
  // and the last 0.4 is filled by a delay so that the pass still lasts the full duration. A
  // segment takes the easing of the keyframe it leaves, so the EaseIn on the last keyframe shapes
  // no step here.
  std::vector<MotionKeyframe> frames = {at(5, 0.2f), at(7, 0.6f, Easing::preset(Kind::EaseIn))};
  AnimationDescription d = build(kValue, frames, config);
  ASSERT_EQ(d.kind, K::Sequence);
  ASSERT_EQ(d.children.size(), 3u);
  EXPECT_EQ(d.children[0].kind, K::TimedTiming);
  EXPECT_FLOAT_EQ(d.children[0].duration_ms, 200);
  EXPECT_EQ(d.children[0].target, 5);
  EXPECT_EQ(d.children[0].value_id, kValue);
  EXPECT_EQ(d.children[0].frame_rate, 30);
  EXPECT_FLOAT_EQ(d.children[1].duration_ms, 400);
  EXPECT_EQ(d.children[1].easing, config.easing);  // the first keyframe inherits
  EXPECT_EQ(d.children[2].kind, K::Delay);
  EXPECT_FLOAT_EQ(d.children[2].duration_ms, 400);
  EXPECT_TRUE(pass(kValue, {}, config, 0).children.empty());
}

TEST(Motion, AReversePassPlaysTheSegmentsBackwardsWithReversedEasings) {
  MotionConfig config;
  config.duration_ms = 100;
  config.direction = Direction::Reverse;
  std::vector<MotionKeyframe> frames = {at(1, 0, Easing::preset(Kind::EaseIn)), at(2, 1)};
  AnimationDescription d = build(kValue, frames, config);
  // The pass first jumps to the last keyframe in 0 ms, then takes 100 ms back to the first. That
  // segment belongs to the first keyframe, whose EaseIn becomes EaseOut when played backwards.
  ASSERT_EQ(d.children.size(), 2u);
  EXPECT_EQ(d.children[0].target, 2);
  EXPECT_EQ(d.children[0].duration_ms, 0);
  EXPECT_EQ(d.children[1].target, 1);
  EXPECT_EQ(d.children[1].duration_ms, 100);
  EXPECT_EQ(d.children[1].easing, Easing::preset(Kind::EaseOut));
}

TEST(Motion, ReversedEasings) {
  struct Case {
    Easing in, out;
  };
  // Reversing a cubic Bézier swaps its control points and takes each coordinate from 1: (0.1, 0.2,
  // 0.5, 0.75) becomes (1 - 0.5, 1 - 0.75, 1 - 0.1, 1 - 0.2). Symmetric easings map to themselves.
  const Case cases[] = {
      {Easing::preset(Kind::EaseOut), Easing::preset(Kind::EaseIn)},
      {Easing::preset(Kind::EaseInOut), Easing::preset(Kind::EaseInOut)},
      {Easing::linear(), Easing::linear()},
      {Easing::cubic_bezier(0.1f, 0.2f, 0.5f, 0.75f), Easing::cubic_bezier(0.5f, 0.25f, 0.9f, 0.8f)},
      {Easing::named(animation::Curve::Cubic, 0, animation::CurveMode::In),
       Easing::named(animation::Curve::Cubic, 0, animation::CurveMode::Out)},
      {Easing::named(animation::Curve::Cubic, 0, animation::CurveMode::InOut),
       Easing::named(animation::Curve::Cubic, 0, animation::CurveMode::InOut)},
      {Easing::steps(3, animation::StepPosition::JumpStart), Easing::steps(3, animation::StepPosition::JumpEnd)},
      {Easing::steps(3, animation::StepPosition::JumpBoth), Easing::steps(3, animation::StepPosition::JumpBoth)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reversed(c.in), c.out);
    // Playing backwards mirrors the curve: 1 - f(1 - t).
    if (c.in.kind != Kind::Steps) {
      EXPECT_NEAR(animation::evaluate(reversed(c.in), 0.3f), 1 - animation::evaluate(c.in, 0.7f), 1e-4f);
    }
  }
}

TEST(Motion, IterationsAndDirections) {
  std::vector<MotionKeyframe> frames = {at(1, 0), at(2, 1)};
  MotionConfig config;
  config.iterations = 0;
  EXPECT_EQ(build(kValue, frames, config), (AnimationDescription{.kind = K::Sequence}));
  config.iterations = 4;
  AnimationDescription looped = build(kValue, frames, config);
  EXPECT_EQ(looped.kind, K::Loop);
  EXPECT_EQ(looped.loop_count, 4u);
  config.finite = false;
  // The count of 4 is still in the config, but a motion that is not finite ignores it and loops
  // without a count.
  EXPECT_EQ(build(kValue, frames, config).loop_count, std::nullopt);

  config.finite = true;
  config.iterations = 3;
  config.direction = Direction::Alternate;
  AnimationDescription alt = build(kValue, frames, config);
  ASSERT_EQ(alt.kind, K::Sequence);
  // Three alternating iterations become one forward and backward pair, looped 3 / 2 = 1 time,
  // followed by the odd forward pass on its own.
  ASSERT_EQ(alt.children.size(), 2u);
  const AnimationDescription& pair_loop = alt.children[0];
  EXPECT_EQ(pair_loop.loop_count, 1u);
  ASSERT_EQ(pair_loop.children[0].children.size(), 2u);
  EXPECT_EQ(pair_loop.children[0].children[0], pass(kValue, normalise_keyframes(frames), config, 0));
  EXPECT_EQ(pair_loop.children[0].children[1].children.back().target, 1);  // the backward pass ends at 1
  EXPECT_EQ(alt.children[1], pass(kValue, normalise_keyframes(frames), config, 0));
}

TEST(Motion, ADelayHoldsAPinnedStartValue) {
  std::vector<MotionKeyframe> frames = {at(3, 0), at(8, 1)};
  MotionConfig config;
  config.delay_ms = 500;
  AnimationDescription d = build(kValue, frames, config);
  // The start value is set by a 0 ms step before the delay, so the element already shows 3 during
  // the 500 ms wait. The third child is the animation itself.
  ASSERT_EQ(d.children.size(), 3u);
  EXPECT_EQ(d.children[0].target, 3);
  EXPECT_EQ(d.children[0].duration_ms, 0);
  EXPECT_EQ(d.children[0].easing, Easing::linear());
  EXPECT_EQ(d.children[1].kind, K::Delay);
  EXPECT_EQ(d.children[1].duration_ms, 500);

  config.direction = Direction::Reverse;
  EXPECT_EQ(build(kValue, frames, config).children[0].target, 8);  // the last keyframe starts a reverse pass
  frames[1].offset = 0.5f;
  EXPECT_EQ(build(kValue, frames, config).children[0].kind, K::Delay);  // nothing pinned at 1

  // Direction and offsets carry over from above, so there is still no pinned start, which leaves
  // two children: the delay and an empty sequence.
  config.iterations = 0;
  AnimationDescription none = build(kValue, frames, config);
  ASSERT_EQ(none.children.size(), 2u);
  EXPECT_TRUE(none.children[1].children.empty());  // the delay still precedes the empty animation
}

TEST(Motion, OptionReaders) {
  using O = OptionValue;
  // A negative duration is a number and is clamped to 0, whereas NaN, text and a missing option
  // fall back to 300.
  EXPECT_EQ(read_duration(O::of(-5.0)), 0);
  EXPECT_EQ(read_duration(O::of(NAN)), 300);
  EXPECT_EQ(read_duration(O::of("fast")), 300);
  EXPECT_EQ(read_duration(O::missing()), 300);
  EXPECT_EQ(read_delay(O::of(-1.0)), 0);
  EXPECT_EQ(read_delay(O::of(INFINITY)), 0);
  EXPECT_EQ(read_delay(O::of(250.0)), 250);
  EXPECT_EQ(read_frame_rate(O::of(0.0)), std::nullopt);
  EXPECT_EQ(read_frame_rate(O::of(60.0)), 60);
  EXPECT_EQ(read_direction(O::of("alternate-reverse")), Direction::AlternateReverse);
  EXPECT_EQ(read_direction(O::of("sideways")), Direction::Normal);
  struct Case {
    O option;
    bool finite;
    uint32_t count;
  };
  // Positive infinity means forever, but negative infinity and NaN take the default of 1. Finite
  // numbers end up in the range of uint32_t: -4 gives 0 and 1e12 gives the largest count.
  const Case cases[] = {
      {O::missing(), true, 1}, {O::of("infinite"), false, 1}, {O::of(INFINITY), false, 1},
      {O::of(2.5), true, 3},   {O::of(-4.0), true, 0},        {O::of(1e12), true, 4294967295u},
      {O::of(NAN), true, 1},   {O::of(-INFINITY), true, 1},   {O::other(), true, 1},
  };
  for (const Case& c : cases) {
    MotionConfig config;
    read_iterations(c.option, config);
    EXPECT_EQ(config.finite, c.finite);
    // The count has no meaning for an endless motion, so it is not checked there.
    if (c.finite) {
      EXPECT_EQ(config.iterations, c.count);
    }
  }
}


// A motion over opacity (0 to 1) and translateY (24 to 0), its nodes 3 and 5.
MotionSpec fade_up(float delay_ms) {
  MotionSpec spec;
  // The keyframes carry no offsets, so normalisation puts them at 0 and 1.
  spec.tracks.push_back({MotionProperty::Opacity, {at(0), at(1)}});
  spec.tracks.push_back({MotionProperty::TranslateY, {at(24), at(0)}});
  spec.timing.duration_ms = 100;
  spec.timing.delay_ms = delay_ms;
  return spec;
}
// Indexed by property code: opacity (0) drives node 3 and translateY (2) drives node 5.
constexpr std::array<uint32_t, kMotionProperties> kTargets = {3, 0, 5, 0, 0, 0, 0, 0, 0};

TEST(BuildComposite, OneChildPerTrackInAGroupThatStopsTogether) {
  const AnimationDescription group = build_composite(fade_up(0), kTargets, false);
  ASSERT_EQ(group.kind, K::Parallel);
  EXPECT_TRUE(group.stop_together);
  ASSERT_EQ(group.children.size(), 2u);
  MotionConfig timing;
  timing.duration_ms = 100;
  EXPECT_EQ(group.children[0], keyframes_composite(3, fade_up(0).tracks[0].keyframes, timing));
  EXPECT_EQ(group.children[1], keyframes_composite(5, fade_up(0).tracks[1].keyframes, timing));
}

TEST(BuildComposite, ReducedJumpsAndASpringSpringsToTheEndValues) {
  const AnimationDescription reduced = build_composite(fade_up(200), kTargets, true);
  ASSERT_EQ(reduced.kind, K::Parallel) << "a reduced motion waits for nothing";
  ASSERT_EQ(reduced.children.size(), 2u);
  EXPECT_EQ(reduced.children[1].kind, K::Timing);
  EXPECT_EQ(reduced.children[1].value_id, 5u);
  EXPECT_EQ(reduced.children[1].target, 0);
  EXPECT_EQ(reduced.children[1].duration_ms, 0);

  MotionSpec springy = fade_up(200);
  // All three numbers differ from the MotionSpring defaults, so a builder that ignored the given
  // spring would fail here.
  springy.spring = MotionSpring{.stiffness = 90, .damping = 12, .mass = 2};
  const AnimationDescription sprung = build_composite(springy, kTargets, false);
  ASSERT_EQ(sprung.kind, K::Parallel) << "a spring takes no delay";
  EXPECT_EQ(sprung.children[0].kind, K::Spring);
  EXPECT_EQ(sprung.children[0].value_id, 3u);
  EXPECT_EQ(sprung.children[0].target, 1);
  EXPECT_EQ(sprung.children[0].stiffness, 90);
  EXPECT_EQ(sprung.children[0].damping, 12);
  EXPECT_EQ(sprung.children[0].mass, 2);
}

TEST(BuildComposite, ADelayIsWaitedOnceBeforeTheGroup) {
  const AnimationDescription delayed = build_composite(fade_up(250), kTargets, false);
  ASSERT_EQ(delayed.kind, K::Sequence);
  ASSERT_EQ(delayed.children.size(), 2u);
  EXPECT_EQ(delayed.children[0].kind, K::Delay);
  EXPECT_EQ(delayed.children[0].duration_ms, 250);
  // The tracks inside run as undelayed ones would.
  EXPECT_EQ(delayed.children[1], build_composite(fade_up(0), kTargets, false));
}

TEST(MotionTracks, SetTrackReplacesThePropertysTrackInPlace) {
  MotionSpec spec = fade_up(0);
  // Opacity keeps its place at index 0 and now has a single keyframe, while Scale had no track and
  // is appended at index 2.
  set_track(spec, MotionProperty::Opacity, {at(0.5f)});
  set_track(spec, MotionProperty::Scale, {at(2)});
  ASSERT_EQ(spec.tracks.size(), 3u);
  EXPECT_EQ(spec.tracks[0].property, MotionProperty::Opacity);
  EXPECT_EQ(spec.tracks[0].keyframes.size(), 1u);
  EXPECT_EQ(spec.tracks[2].property, MotionProperty::Scale);
  EXPECT_EQ(find_motion_property("scaleY"), MotionProperty::ScaleY);
  // Names are matched with their case.
  EXPECT_EQ(find_motion_property("ScaleY"), std::nullopt);
}

}  // namespace
}  // namespace qel_core::animation
