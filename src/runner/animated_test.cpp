// Animations the script starts through `qel/animated` (reached through
// `qel`), shown by the headless runner: a value's timing on one box's
// opacity and a spring composite on another box's translation run on the
// UI thread, and their answers come back to settle the script's promises.
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

// A 400 ms timing fades the top box in while a spring moves the lower box
// 100 px to the right; both report {finished: true}, after which the
// script paints a marker in the corner.
TEST(AnimatedScenario, ATimingAndASpringFromTheScriptRunAndSettleTheirPromises) {
  TestApp app(R"(
import { mount, signal, AnimatedValue, Animated } from "qel";
import { element, insert, spread } from "qel:rt";
const fade = new AnimatedValue(0);
const shift = new AnimatedValue(0);
const done = signal(0);
setTimeout(() => {
  fade.timing(1, { duration: 400 }).then((r) => {
    console.log("opacity " + JSON.stringify(r));
    done.set(done() + 1);
  });
  Animated.spring(shift, { toValue: 100, stiffness: 100, damping: 10 }).start((r) => {
    console.log("spring " + JSON.stringify(r));
    done.set(done() + 1);
  });
}, 600);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const faded = element("view");
  spread(faded, { style: { position: "absolute", left: 10, top: 10, width: 60, height: 40,
                           backgroundColor: "#2563eb", opacity: fade } });
  const moved = element("view");
  spread(moved, { style: { position: "absolute", left: 10, top: 70, width: 30, height: 30,
                           backgroundColor: "#2563eb", transform: [{ translateX: shift }] } });
  const marker = element("view");
  spread(marker, { get style() {
    return { position: "absolute", left: 180, top: 0, width: 20, height: 20,
             backgroundColor: done() === 2 ? "#16a34a" : "#ffffff" };
  } });
  insert(page, faded);
  insert(page, moved);
  insert(page, marker);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a};
  // Blue over white at about half the opacity.
  constexpr Rgb kHalf{0x92, 0xb1, 0xf5};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "before the start",
                             .pixels = {{"the faded box", 40, 30, kWhite},
                                        {"the moved box", 25, 85, kBlue},
                                        {"its goal", 125, 85, kWhite},
                                        {"the marker", 190, 10, kWhite}}},
                            {.name = "half faded in",
                             .pixels = {{"the faded box", 40, 30, kHalf}, {"the marker", 190, 10, kWhite}},
                             .tolerance = 36},
                            {.name = "faded in and moved",
                             .pixels = {{"the faded box", 40, 30, kBlue},
                                        {"where the box started", 15, 85, kWhite},
                                        {"its goal", 125, 85, kBlue}}},
                            {.name = "both settled",
                             .pixels = {{"the marker", 190, 10, kGreen},
                                        {"the faded box", 40, 30, kBlue},
                                        {"its goal", 125, 85, kBlue}}}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"js: opacity {\"finished\":true}", "js: spring {\"finished\":true}"}));
}

}  // namespace
}  // namespace runner
