#include "qel_core/geometry/bounds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::bounds {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ExtendRect, RectanglesGrowTheBoxAndInvertedOnesAreSkipped) {
  Box box;
  extend_rect(box, 10, 20, 30, 40);
  EXPECT_EQ(box, (Box{10, 20, 30, 40}));
  extend_rect(box, 0, 25, 5, 50);
  EXPECT_EQ(box, (Box{0, 20, 30, 50}));
  extend_rect(box, 100, 0, 90, 200);
  extend_rect(box, -5, 100, 200, 99);
  EXPECT_EQ(box, (Box{0, 20, 30, 50})) << "an inverted rectangle changes nothing";
}

TEST(ExtendRect, ANaNCoordinateUnboundsOnlyItsAxis) {
  Box box{0, 0, 10, 10};
  extend_rect(box, 2, 2, 4, NAN);
  EXPECT_EQ(box.min_y, -kInf);
  EXPECT_EQ(box.max_y, kInf);
  EXPECT_EQ(box.min_x, 0);
  EXPECT_EQ(box.max_x, 10);
  extend_rect(box, 20, 0, 30, 5);
  EXPECT_EQ(box.max_x, 30) << "later rectangles still extend the other axis";
  EXPECT_EQ(box.max_y, kInf);
}

TEST(ExtendTransformed, AllFourMappedCornersCount) {
  // A quarter turn about the origin, then a shift: (x, y) -> (-y + 100, x).
  const Affine turn{0, 1, -1, 0, 100, 0};
  Box box;
  extend_transformed(box, turn, 0, 0, 20, 10);
  EXPECT_EQ(box, (Box{90, 0, 100, 20}));
  // A shear reaches past the two corners that a plain rectangle uses.
  const Affine shear{1, 0, 1, 1, 0, 0};
  Box sheared;
  extend_transformed(sheared, shear, 0, 0, 10, 10);
  EXPECT_EQ(sheared, (Box{0, 0, 20, 10}));
}

}  // namespace
}  // namespace qel_core::bounds
