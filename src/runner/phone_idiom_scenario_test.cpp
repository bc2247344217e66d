// The phone idiom through the runner, headless, switched on by the
// development setting QEL_DEV_IDIOM=phone: the controls of qel/base take
// their phone forms. A Popover's panel stands over a backdrop that catches
// presses outside the panel while the Popover may be closed by them, and
// lets them through to the page otherwise; a HoverCard opens on a press of
// its trigger, not on the pointer resting there.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/dev_idiom.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kYellow{0xff, 0xff, 0x00};

ScenarioOptions phone(std::string clicks) {
  return idiom_options(qel_platform_windows::app::kPhoneIdiomValue, std::move(clicks));
}

// A Popover whose trigger is a 40 by 40 square at (10, 10), red while
// closed and green while open, with a yellow panel below it; a square "b"
// at (200, 10), grey until pressed, then blue. Until "b" is pressed the
// Popover is not closed by presses outside; from then on it is.
constexpr std::string_view kPopoverScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Popover } from "qel/base";
const shown = signal(false);
const pressed = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, flexDirection: "row", justifyContent: "space-between", alignItems: "flex-start" });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const panel = element("view");
  prop(panel, "style", { width: 60, height: 30, backgroundColor: "#ffff00" });
  insert(page, Popover({
    trigger: square,
    children: panel,
    get closeOnPressOutside() { return pressed(); },
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
    cancel: () => console.log("cancel"),
  }));
  const b = element("view");
  spread(b, {
    get style() { return { width: 40, height: 40, backgroundColor: pressed() ? "#0000ff" : "#808080" }; },
    onPress: () => { console.log("b"); pressed.set(true); },
  });
  insert(page, b);
  return page;
});
)";

TEST(PhoneIdiomScenarioTest, ThePopoversBackdropLetsPressesThroughUntilItMayCloseThePopover) {
  TestApp app(kPopoverScript, "Phone popover", 300, 200);
  ASSERT_TRUE(app.compiled());
  // The trigger, then "b" twice.
  Scenario scenario(app.dir(), phone("5:30,30;10:270,30;10:270,30"));
  const Rgb grey{0x80, 0x80, 0x80};
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {{"the trigger", 30, 30, kRed}, {"b", 270, 30, grey}}, .within = 10s},
      {.name = "opened by the trigger",
       .pixels = {{"the trigger", 30, 30, kGreen}, {"b", 270, 30, grey}},
       .within = 10s},
      {.name = "the press passed the backdrop and pressed b; still open",
       .pixels = {{"the trigger", 30, 30, kGreen}, {"b", 270, 30, kBlue}},
       .within = 10s},
      {.name = "closed by the second press, which the backdrop caught",
       .pixels = {{"the trigger", 30, 30, kRed}, {"b", 270, 30, kBlue}},
       .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true triggerPress\n", "INFO js: b\n", "INFO js: cancel\n",
                                      "INFO js: openChange false pressOutside\n"}))
      << output;
  // "b" is pressed once, and "cancel" comes only from the backdrop's press:
  // the first press outside passed the backdrop without a word.
  const size_t b = output.find("INFO js: b\n");
  EXPECT_EQ(output.find("INFO js: b\n", b + 1), std::string::npos) << output;
  EXPECT_EQ(output.find("INFO js: cancel\n"), output.rfind("INFO js: cancel\n")) << output;
  EXPECT_GT(output.find("INFO js: cancel\n"), b) << output;
}

// A HoverCard whose trigger is a red square at (10, 10) with no open delay,
// and whose card is a yellow box; the square turns green while it is open.
constexpr std::string_view kHoverCardScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { HoverCard } from "qel/base";
const shown = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const card = element("view");
  prop(card, "style", { width: 60, height: 30, backgroundColor: "#ffff00" });
  insert(page, HoverCard({
    trigger: square,
    openDelay: 0,
    closeDelay: 0,
    children: card,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
  }));
  return page;
});
)";

TEST(PhoneIdiomScenarioTest, AHoverCardOpensOnAPressOfItsTriggerAndNotOnHover) {
  TestApp app(kHoverCardScript, "Phone hover card", 300, 200);
  ASSERT_TRUE(app.compiled());
  // The pointer rests on the trigger for a second, then presses it twice.
  Scenario scenario(app.dir(), phone("5:30,30:move;10:30,30;10:30,30"));
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {{"the trigger", 30, 30, kRed}}, .within = 10s},
      {.name = "opened by the press", .pixels = {{"the trigger", 30, 30, kGreen}}, .within = 10s},
      {.name = "the card in its popup", .pixels = {{"the card", 43, 28, kYellow}}, .within = 3s, .window = 2},
      {.name = "closed by the second press", .pixels = {{"the trigger", 30, 30, kRed}}, .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true triggerPress\n",
                                      "INFO js: openChange false triggerPress\n"}))
      << output;
  EXPECT_EQ(output.find("hover\n"), std::string::npos) << "the resting pointer opened nothing:\n" << output;
}

}  // namespace
}  // namespace runner
