/*
 * Checks scroll geometry against hand-worked numbers, mostly for a 300 × 400 view. Thumb tests
 * cover length, position and grab area; the others cover wheel decisions, clamped anchoring and
 * animation sampling. Each test builds its own geometry and alters it step by step, so the order
 * of lines within a test matters.
 */
#include "qel_core/geometry/scroll_geometry.h"

#include <gtest/gtest.h>

#include "qel_core/animation/easing.h"

namespace qel_core::scroll {
namespace {

constexpr float kW = 300, kH = 400;

// The content is as wide as the view, so only the vertical axis has a range.
ScrollGeometry vertical(float content_height, float offset = 0) {
  ScrollGeometry s;
  s.content_width = kW;
  s.content_height = content_height;
  s.offset = {0, offset};
  return s;
}

TEST(ScrollbarThumb, LengthAndPosition) {
  std::optional<ScrollbarThumb> thumb = scrollbar_thumb_rect(vertical(1000), kW, kH);
  ASSERT_TRUE(thumb);
  EXPECT_FLOAT_EQ(thumb->rect.x, kW - 5);
  EXPECT_FLOAT_EQ(thumb->rect.y, 2);
  EXPECT_FLOAT_EQ(thumb->rect.width, 3);
  EXPECT_FLOAT_EQ(thumb->rect.height, 158.4f);
  EXPECT_FLOAT_EQ(thumb->free_track, 396 - 158.4f);
  // 600 is the largest offset, 1000 − 400, so the thumb ends 2 short of the view's bottom.
  thumb = scrollbar_thumb_rect(vertical(1000, 600), kW, kH);
  EXPECT_FLOAT_EQ(thumb->rect.y + thumb->rect.height, 398);
  // The proportional length would be 400 × 396 / 40000 = 3.96, so the minimum applies.
  EXPECT_FLOAT_EQ(scrollbar_thumb_rect(vertical(40000), kW, kH)->rect.height, 32);
  EXPECT_FLOAT_EQ(scrollbar_thumb_rect(vertical(1000, 700), kW, kH)->rect.height, 58.4f);  // pulled 100 past the end
  // Pulled 300 past the end, more than the whole 158.4, so the minimum holds again.
  EXPECT_FLOAT_EQ(scrollbar_thumb_rect(vertical(1000, 900), kW, kH)->rect.height, 32);
  // An excess of 0.4 is within the half-pixel slack.
  EXPECT_FALSE(scrollbar_thumb_rect(vertical(400.4f), kW, kH));
  ScrollGeometry tiny = vertical(100);
  tiny.scrollbar_inset = {2, 0, 1, 0};
  EXPECT_FALSE(scrollbar_thumb_rect(tiny, kW, 10));  // a track of 7
  EXPECT_FALSE(scrollbar_thumb(vertical(1000), kW, kH, Rect{kW, 0, 10, 10}));  // nothing visible
}

TEST(ScrollbarThumb, HorizontalRightToLeft) {
  ScrollGeometry s;
  s.horizontal = true;
  s.right_to_left = true;
  s.content_width = 600;
  s.content_height = 100;
  s.scrollbar_inset = {0, 10, 4, 0};
  std::optional<ScrollbarThumb> thumb = scrollbar_thumb_rect(s, 300, 100);
  ASSERT_TRUE(thumb);
  // The track is 286 and the length 300 × 286 / 600 = 143, so x is 300 − 12 − 143 = 145 at offset
  // 0.
  float track = 300 - 10 - 4;
  float length = 300 * track / 600;
  EXPECT_FLOAT_EQ(thumb->rect.width, length);
  EXPECT_FLOAT_EQ(thumb->rect.x, 300 - (10 + 2) - length);  // the start inset is the right one
  EXPECT_FLOAT_EQ(thumb->rect.y, 100 - 4 - 5);
}

TEST(ScrollbarThumb, GrabArea) {
  ScrollGeometry s = vertical(1000);
  Rect all{0, 0, kW, kH};
  EXPECT_TRUE(hit_scrollbar_thumb(s, kW, kH, all, {kW - 1, 100}));
  // The far corner of the grab area, 12 in from the edge and 4 above the thumb, still counts.
  EXPECT_TRUE(hit_scrollbar_thumb(s, kW, kH, all, {kW - 12, 2 - 4}));
  EXPECT_FALSE(hit_scrollbar_thumb(s, kW, kH, all, {kW - 13, 100}));
  // The point lies at 165.4, past the grab area's end at 2 + 158.4 + 4 = 164.4.
  EXPECT_FALSE(hit_scrollbar_thumb(s, kW, kH, all, {kW - 1, 2 + 158.4f + 5}));
  s.shows_indicator = false;
  EXPECT_FALSE(hit_scrollbar_thumb(s, kW, kH, all, {kW - 1, 100}));
}

TEST(Wheel, ScrollsOnlyWhereItCanMove) {
  ScrollGeometry s = vertical(1000);
  EXPECT_TRUE(can_scroll_by_wheel(s, kW, kH, 0, 1));
  EXPECT_FALSE(can_scroll_by_wheel(s, kW, kH, 0, -1));
  s.refreshing = true;
  EXPECT_TRUE(can_scroll_by_wheel(s, kW, kH, 0, -1));  // 0 > -56 + 0.5
  s.offset.y = 600;
  // Refreshing widens only the upper end; the bottom limit stays at 600.
  EXPECT_FALSE(can_scroll_by_wheel(s, kW, kH, 0, 1));
  s.scroll_enabled = false;
  // Offset 600 leaves room upwards, so the disabled flag alone makes this false.
  EXPECT_FALSE(can_scroll_by_wheel(s, kW, kH, 0, -1));
  EXPECT_FALSE(can_scroll_by_wheel(vertical(100), kW, kH, 0, 1));

  ScrollGeometry h;
  h.horizontal = true;
  h.content_width = 900;
  h.content_height = 10;
  EXPECT_TRUE(can_scroll_by_wheel(h, kW, kH, 0, 1));  // a plain wheel scrolls a horizontal view
  EXPECT_TRUE(can_scroll_by_wheel(h, kW, kH, 1, 0));
  h.right_to_left = true;
  EXPECT_FALSE(can_scroll_by_wheel(h, kW, kH, 1, 0));  // a positive dx is a negative delta
  EXPECT_TRUE(can_scroll_by_wheel(h, kW, kH, -1, 0));
}

TEST(Anchor, OffsetsClampPerMode) {
  ScrollGeometry s = vertical(1000);
  s.content_inset.top = 10;
  // 10 + 300 − 100 = 210, within the range.
  EXPECT_EQ(offset_for_anchor(s, kW, kH, {50, 300}, {0, 100}), (Point{0, 210}));
  // 2010 is cut to the largest offset, 1000 + 10 − 400 = 610.
  EXPECT_EQ(offset_for_anchor(s, kW, kH, {50, 2000}, {0, 0}), (Point{0, 610}));
  // 10 − 300 = −290 is raised to 0.
  EXPECT_EQ(offset_for_anchor(s, kW, kH, {50, 0}, {0, 300}), (Point{0, 0}));
  ScrollGeometry z;
  z.zoom_enabled = true;
  z.max_zoom = 4;
  z.center_content = true;
  z.zoom = 2;
  z.content_width = 100;
  z.content_height = 1000;
  // Centred across (300 − 200) / 2 = 50; the x range is 0..0.
  EXPECT_EQ(offset_for_anchor(z, kW, kH, {10, 100}, {0, 0}), (Point{0, 200}));
  // The offset is still 0, so x is 10 × 2 + 50 = 70.
  EXPECT_EQ(content_to_view(z, kW, kH, {10, 100}), (Point{70, 200}));
  EXPECT_FALSE(scrollbar_thumb_rect(z, kW, kH));  // a zoomable view has no thumb
}

TEST(SmoothScroll, EasesFromStartToTarget) {
  EXPECT_NEAR(animation::easing::solve_cubic_bezier_x({0.52, -0.78, 1.26}, 0.5), 0.5, 1e-7);
  // Runs from time 10 to 12, as the base is added to the start and end times.
  SmoothScroll a{{0, 100}, 10, 0, 2, 0};
  EXPECT_EQ(sample_smooth_scroll(a, {0, 300}, 11), (Point{0, 200}));
  EXPECT_EQ(sample_smooth_scroll(a, {0, 300}, 9), (Point{0, 100}));
  EXPECT_EQ(sample_smooth_scroll(a, {0, 300}, 12), (Point{0, 300}));
  float early = sample_smooth_scroll(a, {0, 300}, 10.5).y;
  // 0.5 of 2 seconds is a quarter of the way; k = 0 must match the ease-in-out preset there.
  EXPECT_NEAR(early, 100 + 200 * animation::easing::evaluate(animation::easing::Easing::preset(
                                      animation::easing::Kind::EaseInOut), 0.25f),
              1e-3);
  // Start and end times are equal, and the sample at 0 comes before both, yet the target is
  // expected.
  SmoothScroll instant{{0, 0}, 0, 1, 1, 0};
  EXPECT_EQ(sample_smooth_scroll(instant, {5, 5}, 0), (Point{5, 5}));
}

}  // namespace
}  // namespace qel_core::scroll
