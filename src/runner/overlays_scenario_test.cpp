// The HoverCard and AlertDialog.show through the runner, headless. The
// pointer resting on the card's trigger opens the card after 600 ms and
// leaving both closes it 300 ms later; a press on a Button asks an alert
// with two actions, which shows over the dimmed page, and Enter chooses
// its primary action, the second, whose id the script logs.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A HoverCard whose trigger is a 40 by 40 square at (10, 10): red while
// the script last heard "close" (or nothing), green once it heard "open".
// A Button with a blue 40 by 40 square at (10, 60) asks the alert. A
// hidden view changes every 50 ms so that the engine keeps sending frames.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { AlertDialog, Button, HoverCard } from "qel/base";
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, gap: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const card = element("view");
  prop(card, "style", { width: 80, height: 30, backgroundColor: "#000000" });
  insert(page, HoverCard({
    trigger: square,
    placement: "right",
    children: card,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => { console.log("open"); shown.set(true); },
    close: () => { console.log("close"); shown.set(false); },
  }));
  const ask = element("view");
  prop(ask, "style", { width: 40, height: 40, backgroundColor: "#0000ff" });
  insert(page, Button({
    accessibilityLabel: "Ask",
    children: ask,
    press: () => {
      AlertDialog.show({ title: "Publish?", actions: [{ label: "Later", id: "a" }, { label: "Publish", id: "b" }] })
        .then((result) => console.log(`alert ${JSON.stringify(result)}`));
    },
  }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
// White under the light theme's backdrop (black at 77 of 255).
constexpr Rgb kDimmedWhite{0xb2, 0xb2, 0xb2};

TEST(OverlaysScenarioTest, TheHoverCardFollowsThePointerAndTheAlertAnswersWithTheChosenAction) {
  TestApp app(kScript, "Overlays", 400, 300);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Onto the trigger and rest there; away; then a press on the Button.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30:move;40:300,250:move;40:30,80";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "140:Enter";
  Scenario scenario(app.dir(), options);
  const PixelAt closed{"the trigger while the card is closed", 30, 30, kRed};
  const PixelAt open{"the trigger while the card is open", 30, 30, kGreen};
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {closed}, .within = 10s},
      {.name = "opened by the resting pointer", .pixels = {open}, .within = 10s},
      {.name = "closed as the pointer left", .pixels = {closed}, .within = 10s},
      {.name = "the alert over the dimmed page", .pixels = {{"the dimmed page", 4, 4, kDimmedWhite}}, .within = 10s},
      {.name = "the page again", .pixels = {{"the page", 4, 4, kWhite}}, .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true hover\n", "INFO js: open\n",
                                      "INFO js: openChange false hover\n", "INFO js: close\n",
                                      "INFO js: alert {\"action\":\"b\",\"value\":null}\n"}));
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
