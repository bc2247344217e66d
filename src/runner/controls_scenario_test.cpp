// The pressable controls of qel/base through the runner, headless: a
// script's Button shows its children, and a click on it reaches the
// script as the Button's "press", which the script answers by changing
// what it shows.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// A Button holding a 40 by 40 square at (10, 10): red until the script
// hears "press", then green; the press-down and press-up events are
// logged in order. A hidden view changes every 50 ms so that the engine
// keeps sending frames, which the click switch counts.
constexpr std::string_view kButtonScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button } from "qel/base";
const tick = signal(0);
const pressed = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: pressed() ? "#00ff00" : "#ff0000" }; } });
  insert(page, Button({
    accessibilityLabel: "Go",
    children: square,
    pressDown: () => console.log("pressDown"),
    pressUp: () => console.log("pressUp"),
    press: () => { console.log("press"); pressed.set(true); },
  }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};

TEST(ControlsScenarioTest, AClickOnAButtonReachesTheScriptAsPress) {
  TestApp app(kButtonScript, "Controls", 200, 120);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the Button's child before the click", .pixels = {{"the square", 30, 30, kRed}}, .within = 10s},
      {.name = "the script's answer to press", .pixels = {{"the square", 30, 30, kGreen}}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t down = output.find("INFO js: pressDown");
  const size_t up = output.find("INFO js: pressUp");
  const size_t press = output.find("INFO js: press\n");
  ASSERT_NE(down, std::string::npos) << output;
  ASSERT_NE(up, std::string::npos) << output;
  ASSERT_NE(press, std::string::npos) << output;
  EXPECT_LT(down, up);
  EXPECT_LT(up, press) << "a press follows its press-up";
}

}  // namespace
}  // namespace runner
