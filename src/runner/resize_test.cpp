// The main window resized through the runner headless: the page, two
// halves of a row that fill the window below a white strip, is laid out
// again at the new size, its frames come at that size with the halves
// split at the new middle and the strip across the top (the page's white,
// which the resized frame's memory is prepared holding, so its fill is
// left out)
// (at 1024 x 560 written in bands of rows at once, as large frames are),
// the script's layout handler hears the new width, and the page stays at
// the last size once the window's reports settle.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kLeft{0xef, 0x44, 0x44}, kRight{0x3b, 0x82, 0xf6}, kWhite{0xff, 0xff, 0xff};

constexpr std::string_view kHalvesApp = R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
// A corner that changes every 16 ms keeps frames coming after the resizes.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 16);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", flexDirection: "row", paddingTop: 20,
                        backgroundColor: "#ffffff" });
  prop(page, "onLayout", (e) => console.log(`page ${e.layout.size.width}x${e.layout.size.height}`));
  for (const colour of ["#ef4444", "#3b82f6"]) {
    const half = element("view");
    prop(half, "style", { flexGrow: 1, backgroundColor: colour });
    insert(page, half);
  }
  const corner = element("view");
  spread(corner, { get style() {
    return { position: "absolute", left: 0, top: 0, width: 4, height: 4,
             backgroundColor: tick() % 2 ? "#000000" : "#ffffff" };
  } });
  insert(page, corner);
  return page;
});
)";

TEST(ResizeScenario, TheResizeSwitchLaysThePageOutAtTheNewSize) {
  TestApp app(kHalvesApp, "Halves", 240, 160);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_RESIZE_AFTER_FRAMES"] = "2:400x200;2:1024x560;2:300x180";
  // About half a second of frames after the last resize: the window's
  // records the engine held back meanwhile have applied by the end.
  options.close_after_frames = 36;
  options.env["QEL_LOG"] = "info,qel_platform_windows::app=debug";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "at the first size",
       .pixels = {{"the left half", 110, 80, kLeft}, {"the right half", 130, 80, kRight}},
       .size = std::pair<uint32_t, uint32_t>{240, 160}},
      {.name = "wider and taller",
       .pixels = {{"the left half", 190, 190, kLeft}, {"the right half", 210, 190, kRight},
                  {"the far right", 399, 100, kRight}, {"the strip's far end", 399, 10, kWhite}},
       .size = std::pair<uint32_t, uint32_t>{400, 200}},
      {.name = "large enough for a frame file in bands",
       .pixels = {{"the left half", 511, 300, kLeft}, {"the right half", 512, 20, kRight},
                  {"the bottom left", 0, 559, kLeft}, {"the far corner", 1023, 559, kRight},
                  {"the strip", 600, 10, kWhite}, {"the strip's far end", 1023, 19, kWhite}},
       .size = std::pair<uint32_t, uint32_t>{1024, 560}},
      {.name = "smaller again",
       .pixels = {{"the left half", 140, 170, kLeft}, {"the right half", 160, 20, kRight},
                  {"the strip", 299, 0, kWhite}},
       .size = std::pair<uint32_t, uint32_t>{300, 180}},
  }));
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: page 240x160", "INFO js: page 400x200", "INFO js: page 1024x560", "INFO js: page 300x180"}));
  EXPECT_EQ(output.rfind("INFO js: page "), output.find("INFO js: page 300x180"))
      << "the page stays at the last size\n" << output;
  // The page (node 2) in the frame the run ended on: x, y, width, height.
  EXPECT_EQ(scenario.boxes().at(2), (Box{0, 0, 300, 180}));
}

}  // namespace
}  // namespace runner
