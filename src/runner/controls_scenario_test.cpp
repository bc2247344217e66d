// The pressable controls of qel/base through the runner, headless: a
// script's Button shows its children, and a click on it reaches the
// script as the Button's "press", which the script answers by changing
// what it shows.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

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

// A Button whose child is a bare text: the Button sets it in a text
// element of its own, so that the text is laid out and drawn. The text is
// full-block glyphs, so that a pixel inside one is the text colour.
constexpr std::string_view kTextButtonScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button } from "qel/base";
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 50);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  insert(page, Button({ accessibilityLabel: "Blocks", children: "\u2588\u2588\u2588\u2588" }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

TEST(ControlsScenarioTest, AButtonShowsABareTextChildAsText) {
  TestApp app(kTextButtonScript, "Controls", 200, 120);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  ASSERT_TRUE(scenario.run({
      {.name = "the Button's text drawn", .pixels = {{"inside the second block", 22, 18, Rgb{0, 0, 0}}}, .within = 10s},
  }));
}

// A Checkbox whose "indicator" slot the script fills with a red square
// at 300 ms and empties at 900 ms; the indicator box, white on the grey
// page, keeps its size throughout.
constexpr std::string_view kIndicatorScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Checkbox } from "qel/base";
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
setTimeout(() => shown.set(true), 300);
setTimeout(() => shown.set(false), 900);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#808080", padding: 10 });
  const mark = element("view");
  prop(mark, "style", { width: 10, height: 10, backgroundColor: "#ff0000" });
  insert(page, Checkbox({
    indicatorStyle: { width: 20, height: 20, backgroundColor: "#ffffff" },
    get indicator() { return shown() ? mark : null; },
  }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

TEST(ControlsScenarioTest, TheCheckboxIndicatorSlotComesAndGoesWithItsContent) {
  TestApp app(kIndicatorScript, "Controls", 200, 120);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  const Rgb white{0xff, 0xff, 0xff};
  ASSERT_TRUE(scenario.run({
      {.name = "an empty indicator box",
       .pixels = {{"the box", 14, 14, white}, {"the box's far corner", 27, 27, white}},
       .within = 10s},
      {.name = "the slot's content in the box",
       .pixels = {{"the mark", 14, 14, kRed}, {"the box's far corner", 27, 27, white}},
       .within = 10s},
      {.name = "the content taken away", .pixels = {{"the box", 14, 14, white}}, .within = 10s},
  }));
}

std::string controls_script() { return ticking_example_script("controls"); }

constexpr Rgb kGrey{0x9c, 0xa3, 0xaf};
constexpr Rgb kToggleGreen{0x22, 0xc5, 0x5e};
constexpr Rgb kBlue{0x3b, 0x82, 0xf6};
constexpr Rgb kOrange{0xf9, 0x73, 0x16};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

// Toggle i's square; the Checkbox's indicator box; the Switch's track.
PixelAt toggle(int i, Rgb color) {
  return {"toggle " + std::to_string(i), static_cast<uint32_t>(30 + 50 * i), 80, color};
}
PixelAt checkbox(Rgb color) { return {"the checkbox's indicator", 20, 120, color}; }
PixelAt switch_track(Rgb color) { return {"the switch's track", 60, 120, color}; }

TEST(ControlsScenarioTest, PressesProposeAndTheScriptAnswersInOrder) {
  const std::string script = controls_script();
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Controls", 320, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Toggle 1, toggle 2, the checkbox twice, the switch.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:80,80;10:130,80;10:20,120;10:20,120;10:60,120";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "nothing pressed",
       .pixels = {toggle(0, kGrey), toggle(1, kGrey), toggle(2, kGrey), checkbox(kWhite), switch_track(kGrey),
                  {"a Button's square", 30, 30, kGrey}},
       .within = 10s},
      {.name = "toggle 1 pressed", .pixels = {toggle(0, kGrey), toggle(1, kToggleGreen), toggle(2, kGrey)}, .within = 10s},
      {.name = "toggle 2 pressed, toggle 1 released",
       .pixels = {toggle(1, kGrey), toggle(2, kToggleGreen)},
       .within = 10s},
      {.name = "the checkbox checked", .pixels = {checkbox(kBlue)}, .within = 10s},
      {.name = "the checkbox indeterminate", .pixels = {checkbox(kOrange)}, .within = 10s},
      {.name = "the switch on, the progress full",
       .pixels = {switch_track(kToggleGreen), {"the progress indicator's end", 205, 165, kBlue}},
       .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t first = output.find("INFO js: toggle 1 proposes true");
  const size_t second = output.find("INFO js: toggle 2 proposes true");
  const size_t check = output.find("INFO js: checkbox proposes true");
  const size_t again = output.find("INFO js: checkbox proposes false");
  ASSERT_NE(first, std::string::npos) << output;
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(check, std::string::npos) << output;
  ASSERT_NE(again, std::string::npos) << output;
  EXPECT_LT(first, second);
  EXPECT_LT(second, check);
  EXPECT_LT(check, again);
  EXPECT_NE(output.find("INFO js: progress full"), std::string::npos);
}

// The keyboard through the toggle group: Tab passes the three Buttons and
// enters the group at its tab stop, the first toggle; the arrows move the
// focus among the toggles and Enter presses the focused one; Tab then
// leaves the group at once, to the Checkbox, passing the toggles that are
// not the tab stop by.
TEST(ControlsScenarioTest, TabEntersTheToggleGroupOnceAndArrowsMoveAmongItsToggles) {
  const std::string script = controls_script();
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Controls", 320, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] =
      "20:Tab;10:Tab;10:Tab;10:Tab;10:ArrowRight;10:ArrowRight;10:Enter;10:ArrowLeft;10:Enter;10:Tab;10:Enter";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "nothing pressed", .pixels = {toggle(0, kGrey), toggle(1, kGrey), toggle(2, kGrey)}, .within = 10s},
      {.name = "right twice from the first toggle, then Enter: the third pressed",
       .pixels = {toggle(0, kGrey), toggle(1, kGrey), toggle(2, kToggleGreen)},
       .within = 10s},
      {.name = "left, then Enter: the second pressed, the third released",
       .pixels = {toggle(1, kToggleGreen), toggle(2, kGrey)},
       .within = 10s},
      {.name = "Tab leaves the group for the checkbox, Enter checks it",
       .pixels = {checkbox(kBlue), toggle(1, kToggleGreen), toggle(2, kGrey)},
       .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t third = output.find("INFO js: toggle 2 proposes true");
  const size_t second = output.find("INFO js: toggle 1 proposes true");
  const size_t check = output.find("INFO js: checkbox proposes true");
  ASSERT_NE(third, std::string::npos) << output;
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(check, std::string::npos) << output;
  EXPECT_LT(third, second);
  EXPECT_LT(second, check);
  EXPECT_EQ(output.find("INFO js: button"), std::string::npos) << "Tab only passed the Buttons";
  EXPECT_EQ(output.find("INFO js: toggle 0 proposes"), std::string::npos);
}

// The Switch's root defines the style group "qel-switch" that its track and
// thumb name: a thumb class under the group's checked state follows the
// root. The script turns the Switch on after a few frames: the thumb, grey
// while the Switch is off, turns green; its own classes say nothing of the
// checked state, so only the root's group can colour it.
TEST(ControlsScenarioTest, TheSwitchsThumbFollowsTheRootsGroupState) {
  TestApp app(R"(import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { Switch } from "qel/base";
const on = signal(false);
setTimeout(() => on.set(true), 300);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  insert(page, Switch({
    get checked() { return on(); },
    trackClass: "w-20 h-10 bg-white p-2",
    thumbClass: "w-6 h-6 bg-gray-400 group-checked/qel-switch:bg-green-500",
  }));
  return page;
});
)",
              "Switch", 200, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kGray400{0x99, 0xa1, 0xaf}, kGreen500{0x00, 0xc9, 0x50};
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({
      {.name = "off", .pixels = {{"the thumb", 28, 28, kGray400}}, .within = 10s},
      {.name = "on", .pixels = {{"the thumb", 28, 28, kGreen500}}, .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
