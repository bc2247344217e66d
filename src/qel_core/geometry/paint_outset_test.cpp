/*
 * Checks the outline alone first, then one shadow at a time beside a fixed outline, to show which
 * shadows count as rings.
 */
#include "qel_core/geometry/paint_outset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qel_core/style/shared_style.h"

namespace qel_core::geometry {
namespace {

records::NodePaint outline(float width, float offset) {
  records::NodePaint p;
  p.outline_width = width;
  p.outline_offset = offset;
  return p;
}

TEST(PaintOutset, OutlineAndRings) {
  EXPECT_EQ(paint_outset(outline(2, 1)), 3);
  EXPECT_EQ(paint_outset(outline(2, -1)), 0) << "an inward offset adds nothing";
  EXPECT_EQ(paint_outset(outline(0, 4)), 0);
  EXPECT_EQ(paint_outset(outline(2, 0)), 2);

  struct Case {
    style::StoredShadow shadow;
    float outset;
    const char* why;
  };
  // Shadows are written as x, y, blur, spread, colour, inset. Each case after the first breaks one
  // condition of a ring.
  const Case cases[] = {
      {{0, 0, 0, 4, 0x3B82F6FF, 0}, 4, "a ring"},
      {{0, 0, 0, 4, 0x3B82F600, 0}, 1, "a transparent ring"},
      {{0, 0, 0, 4, 0x3B82F6FF, 1}, 1, "an inset ring"},
      {{0, 0, 2, 4, 0x3B82F6FF, 0}, 1, "a blurred shadow"},
      {{1, 0, 0, 4, 0x3B82F6FF, 0}, 1, "an offset shadow"},
      {{0, 0, 0, NAN, 0x3B82F6FF, 0}, 1, "a NaN spread"},
  };
  for (const Case& c : cases) {
    // The outline of 1 is the floor: a rejected shadow gives 1, while the accepted ring raises the
    // result to 4.
    records::NodePaint p = outline(1, 0);
    auto shared = std::make_shared<style::SharedStyle>();
    shared->box_shadows.push_back(c.shadow);
    p.decorations = shared;
    EXPECT_EQ(paint_outset(p), c.outset) << c.why;
  }
}

}  // namespace
}  // namespace qel_core::geometry
