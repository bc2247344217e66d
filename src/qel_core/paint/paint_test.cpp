/*
 * Runs the three paint helpers on small inputs, mostly from tables of named cases, with NaN,
 * negative and -0 values beside ordinary ones. SCOPED_TRACE puts the case's name in a failure.
 */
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
    // Comparing floats exactly works here because the factors are 1 and 0.5: a width of -40 under
    // two radii of 40 gives 40 / 80.
    EXPECT_EQ(fit_corner_radii(c.width, c.height, c.radii), c.fitted);
  }
}

TEST(HasVisibleBorder, NeedsAWidthAndAColourOnOneSide) {
  // The side with a width has no colour, and the coloured sides have no width.
  EXPECT_FALSE(has_visible_border({{0, 0, 2, 0}, {0xFF, 0xFF, 0, 0xFF}}));
  EXPECT_TRUE(has_visible_border({{0, 0, 2, 0}, {0, 0, 0x000000FF, 0}}));
  EXPECT_FALSE(has_visible_border({{NAN, 0, 0, 0}, {0xFF, 0, 0, 0}}));
}

TEST(EdgesArePlain, OnlyTheDefaultEdgesArePlain) {
  struct Case {
    const char* name;
    BorderSides sides;
    bool plain;
  };
  // Each record below departs from the defaults in one field.
  BorderSides nan_width;
  nan_width.widths[3] = NAN;
  BorderSides negative_zero;
  negative_zero.widths = {-0.0f, -0.0f, 0.0f, -0.0f};
  BorderSides one_side;
  one_side.widths[2] = 1;
  // Such a side would not be drawn, yet it is not plain: colours are compared whatever the width.
  BorderSides transparent;
  transparent.colours[1] = 0;
  BorderSides dashed;
  dashed.style = 1;
  const Case cases[] = {
      {"the defaults", {}, true},
      {"widths of -0", negative_zero, true},
      {"a NaN width", nan_width, false},
      {"one side 1 wide", one_side, false},
      {"a transparent side of no width", transparent, false},
      {"dashed lines of no width", dashed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edges_are_plain(c.sides), c.plain);
  }
}

}  // namespace
}  // namespace qel_core::paint
