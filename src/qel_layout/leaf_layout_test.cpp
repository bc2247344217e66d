/*
 * Calls compute_leaf_layout directly with hand-built inputs and styles, without a tree. measure_in
 * builds the size-only inputs, and RecordingMeasure answers the content size while keeping the
 * last question, so a test can check both the box that comes out and what the content was asked.
 * Tests that pass nullptr as the measure cover empty content.
 */
#include "qel_layout/leaf_layout.h"

#include <gtest/gtest.h>

namespace qel_layout {
namespace {

// Records what it was asked and answers a text-like size: 100 wide when
// unconstrained, wrapping to twice the height below that.
class RecordingMeasure final : public LeafMeasure {
 public:
  mutable AxisPair<std::optional<float>> known;
  mutable AxisPair<AvailableSpace> available;
  AxisPair<float> measure(AxisPair<std::optional<float>> k,
                          AxisPair<AvailableSpace> a) const override {
    known = k;
    available = a;
    // A known width wins over the available one: known 60 answers 60 by 40 whatever space is
    // offered, while available 80 with no known width answers 80 by 40.
    float w = k.width.value_or(100);
    if (a.width.is_definite() && !k.width) w = std::min(w, a.width.value);
    return {w, w < 100 ? 40.0f : 20.0f};
  }
};

LayoutInputs measure_in(AvailableSpace w) {
  LayoutInputs in;
  in.available_width = w;
  in.available_height = AvailableSpace::max_content();
  in.run_mode = RunMode::size_only;
  return in;
}

TEST(LeafLayout, MeasuresContentBoxInsidePaddingAndBorder) {
  LayoutStyle s;
  s.padding = {Length::px(5), Length::px(5), Length::px(1), Length::px(1)};
  s.border = {Length::px(2), Length::px(2), Length::px(0), Length::px(0)};
  RecordingMeasure m;
  LayoutOutput o = compute_leaf_layout(measure_in(AvailableSpace::max_content()), s, &m);
  // Padding 5 + 5 and border 2 + 2 add 14 to the measured 100; vertically only the padding, 1 + 1,
  // adds to 20.
  EXPECT_FLOAT_EQ(o.size.width, 114);
  EXPECT_FLOAT_EQ(o.size.height, 22);

  LayoutInputs known = measure_in(AvailableSpace::max_content());
  known.known_width = 74;
  o = compute_leaf_layout(known, s, &m);
  EXPECT_EQ(m.known.width, 60.0f) << "the measure gets the content-box width";
  EXPECT_FLOAT_EQ(o.size.height, 42);
}

TEST(LeafLayout, DefiniteAvailableWidthIsFilled) {
  LayoutStyle s;
  s.margin.left = Length::px(10);
  RecordingMeasure m;
  LayoutOutput o = compute_leaf_layout(measure_in(AvailableSpace::definite(80)), s, &m);
  // The left margin comes off first, 80 - 10 = 70, and the result reaches the measure as a known
  // width, so the content wraps to 40.
  EXPECT_FLOAT_EQ(o.size.width, 70);
  EXPECT_EQ(m.known.width, 70.0f);
  EXPECT_FLOAT_EQ(o.size.height, 40);
}

TEST(LeafLayout, SizesClampAndFollowTheAspectRatio) {
  LayoutStyle s;
  s.size.width = Length::px(300);
  s.max_size.width = Length::percent(0.5f);
  s.min_size.height = Length::px(10);
  s.aspect_ratio = 4;
  LayoutInputs in = measure_in(AvailableSpace::definite(400));
  in.parent_width = 400;
  LayoutOutput o = compute_leaf_layout(in, s, nullptr);
  // The maximum is 50% of parent_width 400, so 300 is cut to 200 before the ratio gives the
  // height, 200 / 4 = 50.
  EXPECT_FLOAT_EQ(o.size.width, 200);
  EXPECT_FLOAT_EQ(o.size.height, 50);

  in.sizing_mode = SizingMode::content_size;
  o = compute_leaf_layout(in, s, nullptr);
  EXPECT_FLOAT_EQ(o.size.width, 0) << "content sizing ignores the box's own sizes";
}

TEST(LeafLayout, EmptyBlockCollapsesMarginsOnlyWhereTheyAdjoin) {
  LayoutStyle s;
  LayoutInputs in = measure_in(AvailableSpace::definite(100));
  EXPECT_FALSE(compute_leaf_layout(in, s, nullptr).margins_collapse_through);
  // Both flags are needed here, as the margins can only meet through a box with nothing between
  // them; 1 px of padding or a flow_root display keeps them apart.
  in.top_margin_collapsible = in.bottom_margin_collapsible = true;
  EXPECT_TRUE(compute_leaf_layout(in, s, nullptr).margins_collapse_through);
  s.padding.top = Length::px(1);
  EXPECT_FALSE(compute_leaf_layout(in, s, nullptr).margins_collapse_through);
  s.padding.top = Length::px(0);
  s.display = Display::flow_root;
  EXPECT_FALSE(compute_leaf_layout(in, s, nullptr).margins_collapse_through);
}

}  // namespace
}  // namespace qel_layout
