// Props transitions through the runner: when a timer changes two boxes'
// styles, the box whose transition names the group that changed blends
// into its new colour over the frames that follow, while the box whose
// transition names only a group that stayed the same takes its new border
// at once.
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

TEST(StyleTransitionTest, AChangedGroupBlendsAndAnUnchangedOneJumps) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
const later = signal(false);
setTimeout(() => later.set(true), 800);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", flexDirection: "row", backgroundColor: "#ffffff" } });
  const blending = element("view");
  spread(blending, { get style() {
    return { width: 100, height: 120, backgroundColor: later() ? "#2563eb" : "#dc2626",
             transitionProperty: "background-color", transitionDuration: "3000ms",
             transitionTimingFunction: "linear" };
  } });
  const jumping = element("view");
  spread(jumping, { get style() {
    return { width: 100, height: 120, backgroundColor: "#dc2626", borderColor: "#000000",
             borderWidth: later() ? 30 : 0,
             transitionProperty: "background-color", transitionDuration: "3000ms",
             transitionTimingFunction: "linear" };
  } });
  insert(page, blending);
  insert(page, jumping);
  return page;
});
)", "Scenario", 200, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kBlack{0, 0, 0};
  constexpr Rgb kHalfway{(0xdc + 0x25) / 2, (0x26 + 0x63) / 2, (0x26 + 0xeb) / 2};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run(
      {{.name = "both red",
        .pixels = {{"the blending box", 50, 60, kRed}, {"the other box's edge", 110, 60, kRed}}},
       // Somewhere in its three seconds: the colour is on its way while the
       // border that no transition names is already whole (a border that
       // grew with the blend would stop short of 125).
       {.name = "one blending, the other's border at once",
        .pixels = {{"the blending box", 50, 60, kHalfway},
                   {"the other box's border, near its inner edge", 125, 60, kBlack},
                   {"the other box's middle", 150, 60, kRed}},
        .tolerance = 60},
       {.name = "the blend done",
        .pixels = {{"the blending box", 50, 60, kBlue},
                   {"the other box's border, near its inner edge", 125, 60, kBlack},
                   {"the other box's middle", 150, 60, kRed}},
        .within = std::chrono::milliseconds(8000)}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]);
}

}  // namespace
}  // namespace runner
