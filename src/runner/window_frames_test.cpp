// Window frames of whole applications, run headless through the runner:
// what a frame shows where no view draws, and what a frame after a change
// draws again.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

// A dark application's page draws nothing of its own: its first frame is
// RGB 10, 10, 10 around its two boxes. When the timer recolours the first
// box, the frame after it shows the box's new colour while the other box
// and the background stay as they were.
TEST(WindowFramesRun, ADarkWindowsFirstFrameAndTheFrameAfterAChange) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const on = signal(false);
setTimeout(() => on.set(true), 800);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", flexDirection: "row", alignItems: "flex-start" });
  const first = element("view");
  spread(first, { get style() {
    return { width: 60, height: 40, backgroundColor: on() ? "#2563eb" : "#dc2626" };
  } });
  const second = element("view");
  prop(second, "style", { width: 60, height: 40, marginLeft: 40, backgroundColor: "#16a34a" });
  insert(page, first);
  insert(page, second);
  return page;
});
)",
              "Scenario", 200, 120, R"(, "appearance": "dark")");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kDark{10, 10, 10}, kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kGreen{0x16, 0xa3, 0x4a};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the first frame",
                             .pixels = {{"the first box", 30, 20, kRed},
                                        {"the second box", 130, 20, kGreen},
                                        {"between the boxes", 80, 20, kDark},
                                        {"below them", 100, 90, kDark}}},
                            {.name = "after the timer",
                             .pixels = {{"the first box", 30, 20, kBlue},
                                        {"its corner", 58, 38, kBlue},
                                        {"the second box", 130, 20, kGreen},
                                        {"between the boxes", 80, 20, kDark},
                                        {"below them", 100, 90, kDark}}}}));
}

}  // namespace
}  // namespace runner
