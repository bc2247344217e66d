/*
 * Checks the resolved rectangle and the point test on the same shapes, so that insets, radii and
 * hit results stay in agreement.
 */
#include "qel_core/geometry/clip_shape.h"

#include <gtest/gtest.h>

namespace qel_core::geometry {
namespace {

// Takes the offsets in the order top, right, bottom, left; one flag makes all of them fractions or
// all pixels.
style::ClipPathValue insets(float t, float r, float b, float l, bool fraction = false) {
  style::ClipPathValue s;
  s.present = 1;
  uint8_t f = fraction ? 1 : 0;
  s.offsets[0] = {f, t};
  s.offsets[1] = {f, r};
  s.offsets[2] = {f, b};
  s.offsets[3] = {f, l};
  return s;
}

TEST(ClipShape, InsetsGiveTheInnerRectangle) {
  style::ClipPathValue s = insets(10, 10, 10, 10);
  EXPECT_EQ(resolve_clip_shape(s, 100, 50), (RoundedRect{10, 10, 80, 30, {0, 0, 0, 0}}));
  EXPECT_TRUE(rect_contains_point(s, 100, 50, 10, 10));
  // The right edge is 10 + 80 = 90 and the bottom 10 + 30 = 40; both are excluded.
  EXPECT_FALSE(rect_contains_point(s, 100, 50, 90, 10));
  EXPECT_FALSE(rect_contains_point(s, 100, 50, 10, 40));
}

TEST(ClipShape, OverlappingInsetsScaleDown) {
  style::ClipPathValue s = insets(0.6f, 0, 0.6f, 0, true);
  RoundedRect r = resolve_clip_shape(s, 100, 100);
  EXPECT_FLOAT_EQ(r.top, 50);
  EXPECT_FLOAT_EQ(r.height, 0);
  // With no height left, even the point on the edge at 50 is outside.
  for (float y : {0.0f, 49.0f, 50.0f, 51.0f}) EXPECT_FALSE(rect_contains_point(s, 100, 100, 50, y));
}

TEST(ClipShape, RadiiShareOneFactor) {
  style::ClipPathValue s = insets(0, 0, 0, 0);
  for (float& r : s.radii) r = 40;
  RoundedRect r = resolve_clip_shape(s, 80, 40);
  EXPECT_EQ(r.radii, (std::array<float, 4>{20, 20, 20, 20}));
  EXPECT_FALSE(rect_contains_point(s, 80, 40, 1, 1));
  EXPECT_TRUE(rect_contains_point(s, 80, 40, 20, 20));
  // Corner centre (60, 20) is 19 away on both axes, beyond the radius of 20.
  EXPECT_FALSE(rect_contains_point(s, 80, 40, 79, 39));
  // Negative sizes and radii count as 0.
  style::ClipPathValue n = insets(0, 0, 0, 0);
  n.radii[0] = -5;
  EXPECT_EQ(resolve_clip_shape(n, -10, 10), (RoundedRect{0, 0, 0, 10, {0, 0, 0, 0}}));
}

}  // namespace
}  // namespace qel_core::geometry
