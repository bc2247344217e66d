// The overlays of qel/base through the runner, headless, each step heard
// by the script as the overlay's events, which colour a square:
// - the Tooltip in a Button, on the desktop and in the phone idiom, opens
//   after the pointer rested on the Button for its delay, its hint drawn
//   in a popup window of its own, closes as the pointer leaves and opens
//   again in a new popup window, with the reason "focus", when the
//   keyboard focus reaches the Button;
// - the HoverCard opens after the pointer rested on its trigger for 600 ms,
//   its content drawn in a popup window, and closes 300 ms after the
//   pointer left; a press on its trigger meanwhile is the trigger's and
//   leaves it open;
// - a press on a Button asks AlertDialog.show with two actions, which
//   shows over the dimmed page; Enter chooses its primary action, the
//   second, whose id the script logs.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A page with a 40 by 40 square at (10, 10), red while the script last
// heard "close" (or nothing) and green once it heard "open", and what
// `body` adds to the page; a hidden view changes every 50 ms so that the
// engine keeps sending frames, which the input switches count.
std::string page_script(std::string_view imports, std::string_view body) {
  std::string script = "import { mount, signal } from \"qel\";\n"
                       "import { element, insert, prop, spread } from \"qel:rt\";\n";
  script.append(imports);
  script += R"(
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
const events = (name) => ({
  openChange: (e) => console.log(`${name} openChange ${e.open} ${e.reason}`),
  open: () => { console.log(`${name} open`); shown.set(true); },
  close: () => { console.log(`${name} close`); shown.set(false); },
});
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, gap: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
)";
  script.append(body);
  script += R"(
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";
  return script;
}

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
// White under the light theme's backdrop (black at 77 of 255).
constexpr Rgb kDimmedWhite{0xb2, 0xb2, 0xb2};
const PixelAt kClosed{"the square while the overlay is closed", 30, 30, kRed};
const PixelAt kOpen{"the square while the overlay is open", 30, 30, kGreen};

// A yellow hint of 60 by 20 in its popup window: the window spans the
// hint plus a margin of 12 on every side (and a pixel of rounding), the
// margin transparent, which reads as black.
constexpr Rgb kYellow{0xff, 0xff, 0x00};
constexpr Rgb kTransparent{0x00, 0x00, 0x00};
const std::vector<PixelAt> kHint{{"the hint's top left", 15, 15, kYellow},
                                 {"the hint's middle", 43, 23, kYellow},
                                 {"the hint's bottom right", 70, 30, kYellow},
                                 {"the margin above the hint", 43, 5, kTransparent},
                                 {"the margin below the hint", 43, 40, kTransparent}};
// The HoverCard's magenta content of 80 by 30 in its popup window, laid
// out as the hint's.
constexpr Rgb kMagenta{0xff, 0x00, 0xff};
const std::vector<PixelAt> kCard{{"the card's top left", 15, 15, kMagenta},
                                 {"the card's middle", 53, 28, kMagenta},
                                 {"the card's bottom right", 90, 40, kMagenta},
                                 {"the margin above the card", 53, 5, kTransparent}};

// The HoverCard's card opening in its popup window as the pointer rests
// on the trigger, then closing after the pointer left.
std::vector<Step> card_opens_and_closes() {
  return {
      {.name = "closed", .pixels = {kClosed}, .within = 10s},
      {.name = "the card drawn in its popup", .pixels = kCard, .within = 10s, .window = 2},
      {.name = "opened by the resting pointer", .pixels = {kOpen}, .within = 10s},
      {.name = "closed as the pointer left", .pixels = {kClosed}, .within = 10s},
  };
}

TEST(OverlaysScenarioTest, TheTooltipOpensOnAHoverAfterItsDelayAndOnAKeyboardFocus) {
  TestApp app(page_script(R"(import { Button, Tooltip } from "qel/base";)", R"(
  const tip = Tooltip({ delay: 300, placement: "bottom", startingStyle: { opacity: 0 }, children: box({ width: 60, height: 20, backgroundColor: "#ffff00" }),
                        ...events("tooltip") });
  insert(page, Button({ accessibilityLabel: "Save", children: [square, tip] }));
)"),
              "Tooltip", 300, 200);
  ASSERT_TRUE(app.compiled());
  // On the desktop and in the phone idiom alike the tooltip takes its
  // animated form: it waits for its delay and enters under its starting
  // style; only the terminal idiom opens it at once.
  for (const std::string_view idiom : {std::string_view{}, qel_platform_windows::app::kPhoneIdiomValue}) {
    SCOPED_TRACE(idiom.empty() ? "desktop" : idiom);
    ScenarioOptions options;
    if (!idiom.empty()) options.env[std::string(qel_platform_windows::app::kIdiomVariable)] = std::string(idiom);
    // Onto the square, rest there, away again; later a keyboard focus.
    options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30:move;40:250,180:move";
    options.env["QEL_KEYS_AFTER_FRAMES"] = "100:Tab";
    Scenario scenario(app.dir(), options);
    // Window 1 is the page, where the square follows the events in order;
    // each opening draws the hint in a popup window made for it, first under
    // the starting style (transparent), then as it is. The second opening's
    // popup is window 3, so window 2 went when the tooltip closed.
    ASSERT_TRUE(scenario.run({
        {.name = "closed", .pixels = {kClosed}, .within = 10s},
        {.name = "the popup's first frame, under the starting style",
         .pixels = {{"the hint's middle", 43, 23, kTransparent}},
         .within = 10s,
         .window = 2},
        {.name = "the hint drawn in its popup", .pixels = kHint, .within = 10s, .window = 2},
        {.name = "opened by the resting pointer", .pixels = {kOpen}, .within = 10s},
        {.name = "closed as the pointer left", .pixels = {kClosed}, .within = 10s},
        {.name = "the hint drawn in a new popup", .pixels = kHint, .within = 10s, .window = 3},
        {.name = "opened by the keyboard focus", .pixels = {kOpen}, .within = 10s},
    })) << scenario.result().output;
    const std::string& output = scenario.result().output;
    EXPECT_TRUE(lines_in_order(output, {"INFO js: tooltip openChange true hover\n", "INFO js: tooltip open\n",
                                        "INFO js: tooltip openChange false hover\n", "INFO js: tooltip close\n",
                                        "INFO js: tooltip openChange true focus\n", "INFO js: tooltip open\n"}));
    EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
  }
}

// A tooltip that the keyboard focus or the resting pointer opened, whose
// Button is then hidden: the core withdraws its request and tells the
// tooltip, which closes; shown again, the Button leaves it closed until
// the focus or the pointer asks anew.
TEST(OverlaysScenarioTest, ATooltipOpenedByTheFocusOrThePointerClosesWhenItsButtonIsHidden) {
  TestApp app(page_script(R"(import { Button, Tooltip } from "qel/base";)", R"(
  const hidden = signal(false);
  let opened = 0;
  const tip = Tooltip({ delay: 300, placement: "bottom", children: box({ width: 60, height: 20, backgroundColor: "#ffff00" }),
                        openChange: (e) => console.log(`tooltip openChange ${e.open} ${e.reason}`),
                        open: () => {
                          console.log("tooltip open");
                          shown.set(true);
                          if (opened++ > 0) return;
                          setTimeout(() => hidden.set(true), 300);
                          setTimeout(() => hidden.set(false), 900);
                        },
                        close: () => { console.log("tooltip close"); shown.set(false); } });
  const holder = element("view");
  spread(holder, { get style() { return { display: hidden() ? "none" : "flex" }; } });
  insert(holder, Button({ accessibilityLabel: "Save", children: [box({ width: 40, height: 40, backgroundColor: "#0000ff" }), tip] }));
  insert(page, square);
  insert(page, holder);
)"),
              "TooltipHidden", 300, 200);
  ASSERT_TRUE(app.compiled());
  struct Case {
    const char* variable;
    const char* value;
    const char* reason;
  };
  const Case cases[] = {{"QEL_KEYS_AFTER_FRAMES", "20:Tab", "focus"}, {"QEL_CLICK_AFTER_FRAMES", "20:30,80:move", "hover"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScenarioOptions options;
    options.env[c.variable] = c.value;
    Scenario scenario(app.dir(), options);
    ASSERT_TRUE(scenario.run({
        {.name = "closed", .pixels = {kClosed}, .within = 10s},
        {.name = "opened", .pixels = {kOpen}, .within = 10s},
        {.name = "closed once its Button is hidden", .pixels = {kClosed}, .within = 10s},
        {.name = "the Button shown again, the tooltip still closed",
         .pixels = {kClosed, {"the Button", 30, 80, Rgb{0x00, 0x00, 0xff}}},
         .within = 10s},
    })) << scenario.result().output;
    const std::string opened = fmt::format("INFO js: tooltip openChange true {}\n", c.reason);
    const std::string closed = fmt::format("INFO js: tooltip openChange false {}\n", c.reason);
    EXPECT_TRUE(lines_in_order(scenario.result().output,
                               {opened, "INFO js: tooltip open\n", closed, "INFO js: tooltip close\n"}));
  }
}

TEST(OverlaysScenarioTest, TheHoverCardFollowsThePointerAndTheAlertAnswersWithTheChosenAction) {
  TestApp app(page_script(R"(import { AlertDialog, Button, HoverCard } from "qel/base";)", R"(
  insert(page, HoverCard({ trigger: square, placement: "right",
                           children: box({ width: 80, height: 30, backgroundColor: "#ff00ff" }), ...events("card") }));
  insert(page, Button({
    accessibilityLabel: "Ask",
    children: box({ width: 40, height: 40, backgroundColor: "#0000ff" }),
    press: () => {
      AlertDialog.show({ title: "Publish?", actions: [{ label: "Later", id: "a" }, { label: "Publish", id: "b" }] })
        .then((result) => console.log(`alert ${JSON.stringify(result)}`));
    },
  }));
)"),
              "Overlays", 400, 300);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Onto the trigger and rest there; away; then a press on the Button.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30:move;40:300,250:move;40:30,80";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "140:Enter";
  Scenario scenario(app.dir(), options);
  std::vector<Step> steps = card_opens_and_closes();
  steps.push_back(
      {.name = "the alert over the dimmed page", .pixels = {{"the dimmed page", 4, 4, kDimmedWhite}}, .within = 10s});
  steps.push_back({.name = "the page again", .pixels = {{"the page", 4, 4, kWhite}}, .within = 10s});
  ASSERT_TRUE(scenario.run(steps)) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: card openChange true hover\n", "INFO js: card open\n",
                                      "INFO js: card openChange false hover\n", "INFO js: card close\n",
                                      "INFO js: alert {\"action\":\"b\",\"value\":null}\n"}));
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

// The HoverCard hangs from its trigger without naming it as the element
// that opened it: a press on the trigger while the card is open is still
// the trigger's, so the square hears its press and the card stays open
// until the pointer leaves.
TEST(OverlaysScenarioTest, APressOnTheOpenHoverCardsTriggerIsTheTriggersOwn) {
  TestApp app(page_script(R"(import { HoverCard } from "qel/base";)", R"(
  prop(square, "onPress", () => console.log("square pressed"));
  insert(page, HoverCard({ trigger: square, placement: "right",
                           children: box({ width: 80, height: 30, backgroundColor: "#ff00ff" }), ...events("card") }));
)"),
              "HoverCardPress", 400, 300);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Onto the trigger and rest there; a press on it; away.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30:move;40:30,30;30:300,250:move";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run(card_opens_and_closes())) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: card openChange true hover\n", "INFO js: card open\n",
                                      "INFO js: square pressed\n", "INFO js: card openChange false hover\n",
                                      "INFO js: card close\n"}))
      << output;
  EXPECT_EQ(output.find("pressOutside"), std::string::npos) << output;
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
