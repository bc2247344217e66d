// The Tooltip through the runner, headless: the pointer resting on the
// Button that holds it opens it after its delay, the pointer leaving
// closes it, and a keyboard focus on the Button opens it again, with the
// reason "focus". The script hears each step as the Tooltip's events and
// colours the Button's square by them.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A Button holding a 40 by 40 square at (10, 10) and a Tooltip with a
// 60 by 20 yellow hint and a 300 ms delay: the square is red while the
// script last heard "close" (or nothing), green once it heard "open". A
// hidden view changes every 50 ms so that the engine keeps sending frames.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Tooltip } from "qel/base";
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const hint = element("view");
  prop(hint, "style", { width: 60, height: 20, backgroundColor: "#ffff00" });
  const tip = Tooltip({
    delay: 300,
    placement: "bottom",
    children: hint,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => { console.log("open"); shown.set(true); },
    close: () => { console.log("close"); shown.set(false); },
  });
  insert(page, Button({ accessibilityLabel: "Save", children: [square, tip] }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};

TEST(TooltipScenarioTest, HoverOpensAfterTheDelayLeavingClosesAndFocusOpens) {
  TestApp app(kScript, "Tooltip", 300, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Onto the square, rest there, away again.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30:move;40:250,180:move";
  // Later, a keyboard focus on the Button.
  options.env["QEL_KEYS_AFTER_FRAMES"] = "100:Tab";
  Scenario scenario(app.dir(), options);
  const PixelAt closed{"the square while the tooltip is closed", 30, 30, kRed};
  const PixelAt open{"the square while the tooltip is open", 30, 30, kGreen};
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {closed}, .within = 10s},
      {.name = "opened by the resting pointer", .pixels = {open}, .within = 10s},
      {.name = "closed as the pointer left", .pixels = {closed}, .within = 10s},
      {.name = "opened by the keyboard focus", .pixels = {open}, .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true hover\n", "INFO js: open\n",
                                      "INFO js: openChange false hover\n", "INFO js: close\n",
                                      "INFO js: openChange true focus\n", "INFO js: open\n"}));
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
