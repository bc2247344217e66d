/*
 * Covers the canvas composite codes and the box that arcTo segments build. The arc tests begin
 * with started_at, apply one more segment to the same state and look at the current point and the
 * box it leaves. Tangent points come out of trigonometry, so they are compared within 1e-4.
 */
#include "qel_core/paint/path_bounds.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qel_core/paint/composite_names.h"

namespace qel_core::paint {
namespace {

TEST(CompositeNames, CodesFollowTheCanvasStandardsOrder) {
  EXPECT_EQ(composite_code("source-over"), 0);
  EXPECT_EQ(composite_code("lighter"), 8);
  EXPECT_EQ(composite_code("copy"), 9);
  EXPECT_EQ(composite_code("multiply"), 11);
  EXPECT_EQ(composite_code("luminosity"), 25);
  // Names match exactly: a change of case or a leading space is enough to lose the code.
  for (std::string_view other : {"Source-Over", " source-over", "", "plus-lighter"}) {
    EXPECT_EQ(composite_code(other), kNoCompositeOperation) << other;
  }
}

// The radius of 1 matters only in not being negative, since a negative one would return before the
// point is set.
PathBounds started_at(PathPoint p, const CanvasTransform& t = {}) {
  PathBounds b;
  bounds_arc_to(b, t, p, p, 1);  // without a current point the segment starts the path
  return b;
}

TEST(PathBounds, ArcToTakesInTheTangentPoints) {
  // From (0, 0) towards the corner (10, 0), then to (10, 10), radius 2: the
  // tangent points are (8, 0) and (10, 2).
  PathBounds b = started_at({0, 0});
  bounds_arc_to(b, {}, {10, 0}, {10, 10}, 2);
  EXPECT_NEAR(b.current.x, 10, 1e-4);
  EXPECT_NEAR(b.current.y, 2, 1e-4);
  EXPECT_FLOAT_EQ(b.min_x, 0);
  EXPECT_NEAR(b.max_x, 10, 1e-4);
  EXPECT_NEAR(b.max_y, 2, 1e-4);
  // Under a scale of 2 the box is in device space.
  PathBounds scaled = started_at({0, 0}, {2, 0, 0, 2, 5, 0});
  // The tangent point (10, 2) maps to (2 * 10 + 5, 2 * 2) = (25, 4).
  bounds_arc_to(scaled, {2, 0, 0, 2, 5, 0}, {10, 0}, {10, 10}, 2);
  EXPECT_NEAR(scaled.current.x, 25, 1e-4);
  EXPECT_NEAR(scaled.current.y, 4, 1e-4);
  EXPECT_FLOAT_EQ(scaled.start.x, 5);
}

TEST(PathBounds, DegenerateArcsAreLinesAndSingularTransformsUnbounded) {
  struct Case {
    PathPoint p1, p2;
    float radius;
  };
  // A radius of 0, a p2 straight on past p1, and a p1 equal to the current point.
  for (const Case& c : {Case{{10, 0}, {10, 10}, 0}, Case{{10, 0}, {20, 0}, 3}, Case{{0, 0}, {10, 10}, 3}}) {
    PathBounds b = started_at({0, 0});
    bounds_arc_to(b, {}, c.p1, c.p2, c.radius);
    EXPECT_FLOAT_EQ(b.current.x, c.p1.x);
    EXPECT_FLOAT_EQ(b.current.y, c.p1.y);
    EXPECT_FLOAT_EQ(b.max_x, std::max(0.0f, c.p1.x));
  }
  PathBounds negative = started_at({1, 1});
  const PathBounds before = negative;
  bounds_arc_to(negative, {}, {10, 0}, {10, 10}, -1);
  EXPECT_EQ(negative.max_x, before.max_x);
  EXPECT_EQ(negative.current.x, before.current.x);

  PathBounds singular = started_at({1, 1});
  // The determinant is 0, so the current point cannot be brought back to user space.
  bounds_arc_to(singular, {0, 0, 0, 0, 0, 0}, {10, 0}, {10, 10}, 2);
  EXPECT_TRUE(std::isinf(singular.min_x) && singular.min_x < 0);
  EXPECT_TRUE(std::isinf(singular.max_y) && singular.max_y > 0);
  EXPECT_FLOAT_EQ(singular.current.x, 1);  // nothing else changes

  PathBounds not_a_number = started_at({1, 1});
  // The x axis alone loses its bounds; y = 3 is taken in as usual.
  not_a_number.take_in({NAN, 3});
  EXPECT_TRUE(std::isinf(not_a_number.min_x));
  EXPECT_FLOAT_EQ(not_a_number.max_y, 3);
}

}  // namespace
}  // namespace qel_core::paint
