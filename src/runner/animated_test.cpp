// Animations the script starts through `qel/animated` (reached through
// `qel`), shown by the headless runner: a value's timing on one box's
// opacity and a spring composite on another box's translation run on the
// UI thread, and their answers come back to settle the script's promises.
// The animated example adds a press that starts a sequence and a motion,
// and a pan that a pan responder turns into a translation.
#include <chrono>
#include <filesystem>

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

// The example: the press on "Play" at the first frame starts the sequence
// (out in 200 ms, in again in 200 ms) and the card's "fadeInUp"; two frames
// later the pan box is dragged 100 px to the right while the animations
// run. The held box is darker, so the last step's colour at the goal shows
// the release as well.
TEST(AnimatedScenario, TheExamplesPressRunsASequenceAndAMotionAndAPanMovesABox) {
  using namespace std::chrono_literals;
  const std::filesystem::path app = std::filesystem::path(QEL_EXAMPLES_BUILD_DIR) / "animated";
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff}, kAmber{0xf5, 0x9e, 0x0b},
      kGreen{0x16, 0xa3, 0x4a}, kGrey{0xe2, 0xe8, 0xf0};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:50,25;2:40,140:drag:140,140";
  Scenario scenario(app, options);
  EXPECT_TRUE(scenario.run({{.name = "before the press",
                             .pixels = {{"the blue box", 150, 40, kBlue},
                                        {"where the card comes", 250, 40, kWhite},
                                        {"the strip", 200, 84, kGrey},
                                        {"the green box", 40, 140, kGreen},
                                        {"the pan's goal", 140, 140, kWhite}},
                             .within = 10s},
                            {.name = "faded out", .pixels = {{"the blue box", 150, 40, kWhite}}, .tolerance = 48},
                            {.name = "all settled",
                             .pixels = {{"the blue box", 150, 40, kBlue},
                                        {"the card", 250, 40, kAmber},
                                        {"the strip", 200, 84, kGreen},
                                        {"where the green box was", 40, 140, kWhite},
                                        {"the released box at the goal", 140, 140, kGreen}}}}));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("js: sequence {\"finished\":true}"), std::string::npos) << output;
  EXPECT_NE(output.find("js: pan dx 100"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
