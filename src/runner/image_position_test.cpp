// Where an image sits in its box: a contained picture follows its style's
// objectPosition as the script changes it, frame after frame.
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

// A 40 x 40 green picture contained in a 200 x 100 box is drawn 100 x 100;
// the box's free 100 points go before it, after it, or split by the
// position: at the left edge, at the right edge, then 20 points in from
// the right edge.
TEST(ImagePositionTest, AContainedImageFollowsItsObjectPosition) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const positions = ["left", "right", "right 20px top 0px"];
const at = signal(0);
setTimeout(() => at.set(1), 700);
setTimeout(() => at.set(2), 1400);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const image = element("image");
  prop(image, "src", "asset:/green.png");
  spread(image, { get style() {
    return { width: 200, height: 100, objectFit: "contain", objectPosition: positions[at()] };
  } });
  insert(page, image);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kGreen{0x16, 0xa3, 0x4a}, kWhite{0xff, 0xff, 0xff};
  app.write_png_asset("green.png", 40, 40, kGreen, kGreen);
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({
      {.name = "at the left edge", .pixels = {{"the left half", 50, 50, kGreen}, {"the right half", 150, 50, kWhite}}},
      {.name = "at the right edge", .pixels = {{"the left half", 50, 50, kWhite}, {"the right half", 150, 50, kGreen}}},
      {.name = "20 points in from the right edge",
       .pixels = {{"before it", 70, 50, kWhite},
                  {"its left edge", 85, 50, kGreen},
                  {"its right edge", 175, 50, kGreen},
                  {"the 20 points after it", 190, 50, kWhite}}},
  }));
}

}  // namespace
}  // namespace runner
