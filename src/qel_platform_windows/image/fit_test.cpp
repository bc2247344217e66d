#include "qel_platform_windows/image/fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_platform_windows::image {
namespace {

namespace vu = qel_core::records;

vu::ImagePositionAxis fraction(float v, bool from_end = false) { return {vu::kUnitFraction, v, from_end}; }
vu::ImagePositionAxis points(float v, bool from_end = false) { return {vu::kUnitPoints, v, from_end}; }

TEST(FittedImageRect, TheFitModeSizesTheImageAndThePositionPlacesIt) {
  const vu::ImagePositionAxis centre = fraction(0.5f);
  struct Case {
    const char* what;
    std::uint32_t fit;
    vu::ImagePositionAxis x, y;
    float box_w, box_h, natural_w, natural_h;
    os::draw::RectF want;
  };
  const Case cases[] = {
      {"contain, centred", kFitContain, centre, centre, 200, 100, 100, 100, {50, 0, 150, 100}},
      {"contain at the far end", kFitContain, fraction(1), centre, 200, 100, 100, 100, {100, 0, 200, 100}},
      {"0 points from the end", kFitContain, points(0, true), centre, 200, 100, 100, 100, {100, 0, 200, 100}},
      {"a quarter from the end", kFitContain, fraction(0.25f, true), centre, 200, 100, 100, 100, {75, 0, 175, 100}},
      {"10 points in", kFitContain, points(10), centre, 200, 100, 100, 100, {10, 0, 110, 100}},
      {"an odd unit is 16 points", kFitContain, {1, 2, 0}, centre, 200, 100, 100, 100, {32, 0, 132, 100}},
      {"cover overflows the box, centred", kFitCover, centre, centre, 100, 100, 100, 50, {-50, 0, 150, 100}},
      {"cover from the top-left", kFitCover, fraction(0), fraction(0), 100, 100, 100, 50, {0, 0, 200, 100}},
      {"fill ignores the position", kFitFill, fraction(0), fraction(0), 200, 100, 10, 10, {0, 0, 200, 100}},
      {"no natural size fills", kFitContain, centre, centre, 200, 100, 0, 100, {0, 0, 200, 100}},
      {"none keeps the natural size", kFitNone, centre, points(5, true), 200, 100, 50, 50, {75, 45, 125, 95}},
      {"scale-down shrinks a large image", kFitScaleDown, centre, centre, 200, 100, 400, 100, {0, 25, 200, 75}},
      {"scale-down never grows", kFitScaleDown, centre, centre, 200, 100, 50, 50, {75, 25, 125, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vu::ImageDisplay display;
    display.fit = c.fit;
    display.position = {c.x, c.y};
    EXPECT_EQ(fitted_image_rect(display, c.box_w, c.box_h, c.natural_w, c.natural_h), c.want);
  }
}

TEST(FittedImageRect, ContainTakesTheWidthsFactorWhenTheHeightsIsNaN) {
  vu::ImageDisplay display;
  display.fit = kFitContain;
  display.position = {fraction(0), points(0)};
  EXPECT_EQ(fitted_image_rect(display, 200, std::nanf(""), 100, 100), (os::draw::RectF{0, 0, 200, 200}));
}

}  // namespace
}  // namespace qel_platform_windows::image
