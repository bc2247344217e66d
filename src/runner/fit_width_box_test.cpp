// A box that stands against the right edge of its parent and takes its
// width from its text, through the runner headless: when the text grows at
// run time the box grows to the left, its right edge staying on the
// parent's, in the next frame. Its width comes from the content, so the
// box is laid out again with its parent, not on its own where it stood.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kApp = R"(
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
const long = signal(false);
setTimeout(() => long.set(true), 500);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const box = element("text");
  prop(box, "class", "absolute right-0 top-0 w-fit h-[40px] bg-red-500 text-red-500");
  insert(box, () => (long() ? "xxxxxxxxxxxxxxxxxxxx" : "x"));
  insert(page, box);
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kThemeRed{0xfb, 0x2c, 0x36};

TEST(FitWidthBoxTest, ARightAnchoredBoxSizedByItsTextGrowsToTheLeft) {
  TestApp app(kApp, "FitWidthBox", 300, 120);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  ASSERT_TRUE(scenario.run({
      {.name = "short",
       .pixels = {{"the box at the right edge", 297, 20, kThemeRed},
                  {"left of the short box", 150, 20, kWhite}},
       .within = 10s},
      {.name = "long",
       .pixels = {{"the grown box at the right edge", 297, 20, kThemeRed},
                  {"the grown box's left part", 180, 20, kThemeRed},
                  {"below the box", 180, 60, kWhite}},
       .within = 10s},
  }));
  ASSERT_EQ(scenario.matched_frames().size(), 2u);
  EXPECT_EQ(scenario.matched_frames()[1], scenario.matched_frames()[0] + 1);
}

}  // namespace
}  // namespace runner
