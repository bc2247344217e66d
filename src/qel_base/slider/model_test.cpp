// The slider's value model: the normalised scale, snapping and its
// rounding, the value and position mappings (checked against a recording
// made with exact decimal arithmetic and Python's math), the displayed
// value, the discrete steps, the value side of gestures and the
// accessibility text.
#include "qel_base/slider/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel_base::slider {
namespace {

// Feeds the bad-input cases below. NaN compares unequal to everything, itself included, so the
// tests expect a fallback value and don't compare with NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ScaleConfig linear(double min, double max, double step) { return scale_config(min, max, step, SliderScale::Linear); }
ScaleConfig logarithmic(double min, double max, double step) {
  return scale_config(min, max, step, SliderScale::Logarithmic);
}
// A single value keeps `second` at 0, so two single values with the same `first` also agree in the
// field they don't use.
SliderValue single(double v) { return SliderValue{false, v, 0}; }
SliderValue range(double a, double b) { return SliderValue{true, a, b}; }

// One recorded snap: `x` on the grid `min`..`max` with `step`, and the result wanted. It is
// declared ahead of the include below, whose table `kSnapRows` has rows of this type.
struct SnapRow {
  double min, max, step, x, snapped;
};
// Shared by both directions of the logarithmic mapping. In `kLogValues`, `in` is a track position
// and `out` a value; in `kLogPositions` it is the other way round.
struct LogRow {
  double min, max, in, out;
};
#include "qel_base/slider/testdata/reference.inc"

// Each row feeds raw props to `scale_config` and compares the whole result. The last member is the
// logarithmic flag: 1..1000 keeps it, while a minimum of 0 or an empty span such as 5..5 falls
// back to linear.
TEST(SliderScaleConfig, BadBoundsAndStepsAreNormalised) {
  struct Case {
    const char* name;
    double min, max, step;
    SliderScale scale;
    ScaleConfig want;
  } cases[] = {
      {"defaults", 0, 100, 1, SliderScale::Linear, {0, 100, 1, false}},
      {"max below min collapses to min", 10, 5, 1, SliderScale::Linear, {10, 10, 1, false}},
      {"non-finite min is 0", kNaN, 50, 1, SliderScale::Linear, {0, 50, 1, false}},
      {"infinite max is min", 3, kInf, 1, SliderScale::Linear, {3, 3, 1, false}},
      {"negative step: no snapping", 0, 10, -2, SliderScale::Linear, {0, 10, 0, false}},
      {"NaN step", 0, 10, kNaN, SliderScale::Linear, {0, 10, 0, false}},
      {"infinite step", 0, 10, kInf, SliderScale::Linear, {0, 10, 0, false}},
      {"logarithmic", 1, 1000, 1, SliderScale::Logarithmic, {1, 1000, 1, true}},
      {"logarithmic with min 0 is linear", 0, 1000, 1, SliderScale::Logarithmic, {0, 1000, 1, false}},
      {"logarithmic with min = max is linear", 5, 5, 1, SliderScale::Logarithmic, {5, 5, 1, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_config(c.min, c.max, c.step, c.scale), c.want) << c.name;
}

TEST(SliderSnap, MatchesTheDecimalRecordingAndTheGridRules) {
  for (const SnapRow& row : kSnapRows) {
    // The comparison is exact, so a result that is off in its last bit fails. That is what makes
    // the rounding to decimal places part of the contract.
    EXPECT_EQ(snap(linear(row.min, row.max, row.step), row.x), row.snapped)
        << row.x << " on " << row.min << ".." << row.max << " step " << row.step;
  }
  const ScaleConfig grid = linear(0, 10, 3);
  EXPECT_EQ(snap(grid, kNaN), 0) << "NaN is min";
  // The grid is 0, 3, 6, 9, yet 42 gives 10 and not 9: the maximum stays reachable even when it
  // isn't a multiple of the step.
  EXPECT_EQ(snap(grid, 42), 10) << "clamped first";
  EXPECT_EQ(snap(linear(0, 10, 0), 2.345), 2.345) << "no step: only clamped";
  // As doubles, 0.1 + 0.2 is 0.30000000000000004. Snapping has to return the literal 0.3, which
  // takes rounding to the step's one decimal after the grid arithmetic.
  EXPECT_EQ(snap(linear(0, 100, 0.1), 0.1 + 0.2), 0.3);
  // Two decimals: the step's; min 0.5 has one.
  EXPECT_EQ(snap(linear(0.5, 10, 0.25), 0.5 + 0.25 * 3), 1.25);
}

TEST(SliderPositions, LinearAndLogarithmicMappingsMatchTheRecording) {
  for (const LogRow& row : kLogValues) {
    // Values span several magnitudes, so the tolerance is a fraction of the expected value.
    // Positions lie in 0..1, so the loop after this one uses an absolute tolerance.
    EXPECT_NEAR(value_at(logarithmic(row.min, row.max, 0), row.in), row.out, 1e-12 * row.out) << row.in;
  }
  for (const LogRow& row : kLogPositions) {
    EXPECT_NEAR(position_of(logarithmic(row.min, row.max, 0), row.in), row.out, 1e-12) << row.in;
  }
  const ScaleConfig log = logarithmic(1, 1000, 1);
  // `value_at` doesn't snap by itself: it gives the square root of 1000, about 31.62, and the
  // separate `snap` brings it to 32.
  EXPECT_EQ(snap(log, value_at(log, 0.5)), 32) << "the middle, 31.62, snaps evenly in value";
  const ScaleConfig lin = linear(20, 60, 1);
  // A quarter of the span 40 above the minimum 20 is 30. The next line goes the other way: (50 -
  // 20) / 40 = 0.75.
  EXPECT_EQ(value_at(lin, 0.25), 30);
  EXPECT_EQ(position_of(lin, 50), 0.75);
  EXPECT_EQ(value_at(lin, kNaN), 20);
  EXPECT_EQ(value_at(lin, 2), 60) << "positions clamp to the track";
  EXPECT_EQ(position_of(lin, 1000), 1);
  // The bounds 10 and 5 collapse to 10..10, where dividing by the span would be 0 / 0. A fixed 0
  // keeps NaN out of the layout.
  EXPECT_EQ(position_of(linear(10, 5, 1), 10), 0) << "no span: every position is 0";
}

TEST(SliderDisplayed, ClampsAndOrdersARange) {
  const ScaleConfig config = linear(0, 100, 1);
  EXPECT_EQ(displayed(config, range(80, 20)), range(20, 80));
  EXPECT_EQ(displayed(config, range(-5, 300)), range(0, 100));
  EXPECT_EQ(displayed(config, single(kNaN)), single(0));
  EXPECT_EQ(displayed(linear(10, 5, 1), single(7)), single(10)) << "every value of a collapsed slider is min";
}

// An empty `want` means the action changes nothing. From 2.5 on a grid of 1, a step goes to the
// neighbouring grid value, 3 or 2, and not to 3.5 or 1.5. With a range, one thumb can reach the
// other but not pass it.
TEST(SliderSteps, KeysAndActionsMoveByTheGrid) {
  using A = SliderAction;
  struct Case {
    const char* name;
    ScaleConfig config;
    SliderValue from;
    uint8_t thumb;
    A action;
    std::optional<SliderValue> want;
  } cases[] = {
      {"increment", linear(0, 100, 1), single(5), kEndThumb, A::Increment, single(6)},
      {"off the grid: up lands on the grid", linear(0, 100, 1), single(2.5), kEndThumb, A::Increment, single(3)},
      {"off the grid: down to the grid below", linear(0, 100, 1), single(2.5), kEndThumb, A::Decrement, single(2)},
      {"no step: a hundredth of the span", linear(0, 50, 0), single(10), kEndThumb, A::Increment, single(10.5)},
      {"page up", linear(0, 100, 1), single(50), kEndThumb, A::PageUp, single(60)},
      {"page up clamps", linear(0, 100, 1), single(95), kEndThumb, A::PageUp, single(100)},
      {"page down", linear(0, 100, 1), single(50), kEndThumb, A::PageDown, single(40)},
      {"a page within a step takes one step", linear(0, 100, 30), single(0), kEndThumb, A::PageUp, single(30)},
      {"logarithmic page: a tenth of the log track", logarithmic(1, 1000, 0), single(1), kEndThumb, A::PageUp,
       single(std::pow(1000.0, 0.1))},
      {"home", linear(0, 100, 7), single(50), kEndThumb, A::Home, single(0)},
      {"end: max even off the grid", linear(0, 100, 7), single(50), kEndThumb, A::End, single(100)},
      {"at max: nothing", linear(0, 100, 1), single(100), kEndThumb, A::Increment, std::nullopt},
      {"start thumb stops at the end", linear(0, 100, 1), range(30, 30), kStartThumb, A::Increment, std::nullopt},
      {"end thumb home stops at the start", linear(0, 100, 1), range(20, 60), kEndThumb, A::Home, range(20, 20)},
      {"start thumb home", linear(0, 100, 1), range(20, 60), kStartThumb, A::Home, range(0, 60)},
      {"end thumb up", linear(0, 100, 1), range(20, 60), kEndThumb, A::Increment, range(20, 61)},
  };
  for (const Case& c : cases) {
    const std::optional<SliderValue> got = step_value(c.config, c.from, c.thumb, c.action);
    // ASSERT ends the test on a mismatch, because the comparisons below dereference both
    // optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->range, c.want->range) << c.name;
    // Tolerates a few units in the last place, which the logarithmic page needs: its expected
    // value comes from a separate call of `std::pow`.
    EXPECT_DOUBLE_EQ(got->first, c.want->first) << c.name;
    EXPECT_DOUBLE_EQ(got->second, c.want->second) << c.name;
  }
}

TEST(SliderDrag, ATrackPressMovesTheThumbOnItsSideOfTheMidpoint) {
  const ScaleConfig config = linear(0, 100, 1);
  // A track 200 long: 40 lies at 80, the midpoint of (20, 60).
  DragState at_mid = press_track(config, range(20, 60), 80, 200);
  EXPECT_EQ(drag_thumb(at_mid), kEndThumb);
  EXPECT_EQ(drag_to(config, at_mid, 0, 200), range(20, 40)) << "the value jumps to the press at once";
  // 79 of 200 is the value 39.5, which is 19.5 from the start and 20.5 from the end, so the start
  // thumb moves. At exactly 40 the distances tie and the end thumb wins.
  DragState below = press_track(config, range(20, 60), 79, 200);
  EXPECT_EQ(drag_thumb(below), kStartThumb);
  EXPECT_EQ(drag_to(config, below, 0, 200), range(40, 60)) << "39.5 snaps up";

  DragState on_value = press_track(config, single(50), 100, 200);
  EXPECT_EQ(drag_to(config, on_value, 0, 200), std::nullopt) << "pressed at the value: no change";
  EXPECT_TRUE(on_value.moved) << "but it counts as moved, for the end of the gesture";
}

TEST(SliderDrag, ThumbGesturesSnapStopAtTheOtherThumbAndChooseByDirection) {
  const ScaleConfig config = linear(0, 100, 1);
  DragState state = press_thumb(config, single(50), kEndThumb, 200);
  // The gesture starts from the thumb's own position, 50 of 100 on a track 200 long, and not from
  // where the pointer touched it.
  EXPECT_EQ(state.origin, 100);
  EXPECT_FALSE(state.moved);
  EXPECT_EQ(drag_to(config, state, 0.4, 200), std::nullopt) << "50.2 snaps back to 50";
  // Each delta counts from the start of the gesture, not from the previous call: 100 + 21 = 121 of
  // 200, or 60.5. The earlier 0.4 plays no part.
  EXPECT_EQ(drag_to(config, state, 21, 200), single(61)) << "60.5 goes up";
  EXPECT_EQ(drag_to(config, state, -300, 200), single(0));

  DragState start = press_thumb(config, range(20, 60), kStartThumb, 100);
  EXPECT_EQ(drag_to(config, start, 70, 100), range(60, 60)) << "the start stops at the end";

  for (const auto& [delta, want, thumb] :
       {std::tuple{-10.0, range(20, 30), kStartThumb}, std::tuple{10.0, range(30, 40), kEndThumb}}) {
    // Both runs press the end thumb, yet the downward drag moves the start thumb. While the two
    // lie on one value, the first direction decides and not the thumb that was hit.
    DragState together = press_thumb(config, range(30, 30), kEndThumb, 100);
    EXPECT_TRUE(together.undecided);
    EXPECT_EQ(drag_to(config, together, 0, 100), std::nullopt);
    EXPECT_TRUE(together.undecided) << "no direction yet";
    EXPECT_EQ(drag_to(config, together, delta, 100), want);
    EXPECT_EQ(drag_thumb(together), thumb);
    EXPECT_FALSE(together.undecided);
  }

  // A default `DragState` stands for no gesture, so a stray move changes nothing.
  DragState none;
  EXPECT_EQ(drag_to(config, none, 10, 100), std::nullopt);
  DragState flat = press_thumb(config, single(50), kEndThumb, 0);
  EXPECT_EQ(drag_to(config, flat, 10, 0), std::nullopt) << "a track of no length";
  EXPECT_FALSE(flat.moved);
}

// The number of places is the larger of those in step and min: a min of 0.5 with step 1 allows
// one. Zeros are dropped from the fraction alone, so 20 stays "20", and -0.0001 becomes "0"
// without a minus sign.
TEST(SliderValueText, WritesThePlacesOfStepAndMinWithoutTrailingZeros) {
  struct Case {
    ScaleConfig config;
    double value;
    const char* want;
  } cases[] = {
      {linear(0, 100, 1), 3, "3"},           {linear(0, 100, 0.25), 0.5, "0.5"},
      {linear(0, 100, 0.25), 0.75, "0.75"},  {linear(0.5, 10, 1), 2, "2"},
      {linear(-1, 1, 0.1), -0.0001, "0"},    {linear(0, 1, 0.001), 0.1234, "0.123"},
      {linear(0, 100, 0), 33.3, "33"},       {linear(0, 100, 1), 20, "20"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_text(c.config, c.value), c.want) << c.value;
}

}  // namespace
}  // namespace qel_base::slider
