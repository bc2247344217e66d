// The Popover through the runner, headless: a press on its trigger opens
// the panel below the trigger, a second press closes it and a third opens
// it again; the script hears each step as the Popover's events, in order,
// and colours the trigger by them.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A Popover whose trigger is a 40 by 40 square at (10, 10): red while the script last heard "close" (or nothing), green
// once it heard "open". The panel, a 60 by 30 blue box, enters with the
// starting class "opacity-0" and a 100 ms opacity transition. Every event
// is logged, the placement the overlay reports among them. A hidden view changes every 50 ms so that the engine keeps
// sending frames, which the click switch counts.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Popover } from "qel/base";
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const panel = element("view");
  prop(panel, "style", { width: 60, height: 30, backgroundColor: "#0000ff" });
  insert(page, Popover({
    trigger: square,
    popupStartingClass: "opacity-0",
    popupStyle: { transitionProperty: "opacity", transitionDuration: "100ms" },
    children: panel,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => { console.log("open"); shown.set(true); },
    close: () => { console.log("close"); shown.set(false); },
    cancel: () => console.log("cancel"),
    position: (e) => console.log(`position ${e.placement} ${e.bounds.size.width}x${e.bounds.size.height}`),
  }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};

TEST(PopoverScenarioTest, TriggerPressesOpenAndCloseThePanel) {
  TestApp app(kScript, "Popover", 300, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The trigger three times.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30;30:30,30;30:30,30";
  Scenario scenario(app.dir(), options);
  const PixelAt closed{"the trigger of a closed popover", 30, 30, kRed};
  const PixelAt open{"the trigger of an open popover", 30, 30, kGreen};
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {closed}, .within = 10s},
      {.name = "opened by the trigger", .pixels = {open}, .within = 10s},
      {.name = "closed by the trigger", .pixels = {closed}, .within = 10s},
      {.name = "opened again", .pixels = {open}, .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  const std::vector<std::string> expected = {
      "openChange true triggerPress", "open", "position bottom 60x30", "openChange false triggerPress", "close",
      "openChange true triggerPress", "open"};
  size_t at = 0;
  for (const std::string& line : expected) {
    const size_t found = output.find("INFO js: " + line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "after offset " << at << ", " << line << " missing:\n" << output;
    at = found + 1;
  }
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
