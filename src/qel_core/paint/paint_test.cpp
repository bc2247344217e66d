#include "qel_core/paint/paint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::paint {
namespace {

TEST(FitCornerRadii, ScalesAllRadiiByTheTightestSide) {
  struct Case {
    const char* name;
    float width, height;
    Radii radii, fitted;
  };
  const Case cases[] = {
      {"four radii of 50 on a 100 x 50 box", 100, 50, {50, 50, 50, 50}, {25, 25, 25, 25}},
      {"radii that fit are unchanged", 100, 100, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"a negative and a NaN radius count as 0", 100, 100, {-5, NAN, 10, 0}, {0, 0, 10, 0}},
      {"a negative width counts by its length", -40, 100, {40, 40, 0, 0}, {20, 20, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_corner_radii(c.width, c.height, c.radii), c.fitted);
  }
}

TEST(HasVisibleBorder, NeedsAWidthAndAColourOnOneSide) {
  EXPECT_FALSE(has_visible_border({{0, 0, 2, 0}, {0xFF, 0xFF, 0, 0xFF}}));
  EXPECT_TRUE(has_visible_border({{0, 0, 2, 0}, {0, 0, 0x000000FF, 0}}));
  EXPECT_FALSE(has_visible_border({{NAN, 0, 0, 0}, {0xFF, 0, 0, 0}}));
}

}  // namespace
}  // namespace qel_core::paint
