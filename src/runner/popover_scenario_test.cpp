// The Popover through the runner, headless: a press on its trigger opens
// the panel below the trigger, a second press closes it and a third opens
// it again; the script hears each step as the Popover's events, in order,
// and colours the trigger by them. A Popover whose trigger is a Button in
// a toolbar: the Button's press opens it, Escape closes it while the focus
// is inside its panel (in a popup window of its own) and gives the focus
// back to the trigger, a press elsewhere in the main window closes it, and
// the toolbar's arrow keys reach the trigger. A press the open popover
// swallowed, released off a view that hears only onPress, leaves that
// view's next click its own; Enter and Space on a Button trigger press the
// Button as a click does.
#include <chrono>
#include <string>
#include <string_view>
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
constexpr Rgb kBlue{0x00, 0x00, 0xff};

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
  EXPECT_EQ(output.find("position bottom 0x0"), std::string::npos) << "the panel opened again shows its content";
}

// A toolbar with a blue Button "a" (10, 10, 30 by 30) and a Popover whose
// trigger is a Button around a grey 40 by 30 box (50, 10). The panel, a
// 60 by 30 blue box placed below the trigger at (40, 40), holds a Button
// "inner" around a yellow 20 by 20 box at (45, 45). A square at (10, 50)
// is green while the script last heard "open", red otherwise. Below the
// toolbar, a Button "z" around a 30 by 30 box at (10, 91), blue until it
// was pressed twice, then green.
constexpr std::string_view kToolbarScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Popover, Toolbar } from "qel/base";
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, gap: 10 });
  const row = box({ flexDirection: "row", gap: 10 });
  insert(row, Button({ children: box({ width: 30, height: 30, backgroundColor: "#0000ff" }), press: () => console.log("a") }));
  const panel = box({ width: 60, height: 30, backgroundColor: "#0000ff", padding: 5 });
  insert(panel, Button({ children: box({ width: 20, height: 20, backgroundColor: "#ffff00" }), press: () => console.log("inner") }));
  insert(row, Popover({
    trigger: Button({ children: box({ width: 40, height: 30, backgroundColor: "#808080" }) }),
    children: panel,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => { console.log("open"); shown.set(true); },
    close: () => { console.log("close"); shown.set(false); },
    cancel: () => console.log("cancel"),
  }));
  insert(page, Toolbar({ accessibilityLabel: "Actions", children: row }));
  const status = element("view");
  spread(status, { get style() { return { width: 20, height: 20, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  insert(page, status);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  const zs = signal(0);
  const zbox = element("view");
  spread(zbox, { get style() { return { width: 30, height: 30, backgroundColor: zs() >= 2 ? "#00ff00" : "#0000ff" }; } });
  insert(page, Button({ children: zbox, press: () => { console.log("z"); zs.set(zs() + 1); } }));
  return page;
});
)";

const PixelAt kClosedStatus{"the status of a closed popover", 20, 60, kRed};
const PixelAt kOpenStatus{"the status of an open popover", 20, 60, kGreen};

// Runs a script in a 300 by 200 window with these clicks, keys and typed
// text (each switch left out when empty) through the steps; the run's
// output ("" when a step failed, which is reported).
std::string run_page(std::string_view script, const std::string& clicks, const std::string& keys,
                     const std::vector<Step>& steps, const std::string& typed = {}) {
  TestApp app(script, "Popover", 300, 200);
  EXPECT_TRUE(app.compiled());
  if (!app.compiled()) return {};
  ScenarioOptions options;
  if (!clicks.empty()) options.env["QEL_CLICK_AFTER_FRAMES"] = clicks;
  if (!keys.empty()) options.env["QEL_KEYS_AFTER_FRAMES"] = keys;
  if (!typed.empty()) options.env["QEL_TYPE_AFTER_FRAMES"] = typed;
  Scenario scenario(app.dir(), options);
  const ::testing::AssertionResult ran = scenario.run(steps);
  EXPECT_TRUE(ran) << scenario.result().output;
  return ran ? scenario.result().output : std::string();
}

std::string run_toolbar(const std::string& clicks, const std::string& keys, const std::vector<Step>& steps) {
  return run_page(kToolbarScript, clicks, keys, steps);
}

TEST(PopoverScenarioTest, AButtonTriggerOpensAndEscapeInThePanelGivesItTheFocusBack) {
  // Clicks: the trigger Button, the Button in the panel (its popup window
  // is hit-tested in the main window's points), later the empty page.
  // Keys: Escape with the focus on the panel's Button, then Enter: the
  // trigger has the focus again and presses.
  const std::string output =
      run_toolbar("20:70,25;20:55,55;60:200,150", "60:Escape;20:Enter",
                  {
                      {.name = "closed", .pixels = {kClosedStatus}, .within = 10s},
                      {.name = "opened by the trigger's Button", .pixels = {kOpenStatus}, .within = 10s},
                      {.name = "closed by Escape", .pixels = {kClosedStatus}, .within = 10s},
                      {.name = "opened by Enter on the trigger", .pixels = {kOpenStatus}, .within = 10s},
                      {.name = "closed by a press outside", .pixels = {kClosedStatus}, .within = 10s},
                  });
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(lines_in_order(output,
                             {"INFO js: openChange true triggerPress\n", "INFO js: open\n", "INFO js: inner\n",
                              "INFO js: cancel\n", "INFO js: openChange false cancel\n", "INFO js: close\n",
                              "INFO js: openChange true triggerPress\n", "INFO js: open\n", "INFO js: cancel\n",
                              "INFO js: openChange false pressOutside\n", "INFO js: close\n"}));
}

// A Tooltip on a Button inside an open Popover's panel opens when the
// pointer rests on the Button, as it would on the page. A 1-pixel ticker
// at the corner changes every 30 ms, so frames keep coming.
TEST(PopoverScenarioTest, ATooltipInsideThePanelOpensOnHover) {
  TestApp app(R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Popover, Tooltip } from "qel/base";
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
function box(style) { const v = element("view"); prop(v, "style", style); return v; }
mount(() => {
  const page = box({ width: "100%", height: "100%", padding: 40, backgroundColor: "#ffffff" });
  const panel = box({ width: 120, height: 60, backgroundColor: "#fde68a", padding: 10 });
  insert(panel, Button({ accessibilityLabel: "Inner", children: [
    box({ width: 40, height: 30, backgroundColor: "#22c55e" }),
    Tooltip({ delay: 100, children: box({ width: 90, height: 20, backgroundColor: "#c4b5fd" }),
              openChange: (e) => console.log(`tooltip ${e.open} ${e.reason}`) }) ] }));
  insert(page, Popover({
    defaultOpen: true,
    placement: "bottom",
    trigger: box({ width: 60, height: 30, backgroundColor: "#334155" }),
    children: panel,
  }));
  const ticker = element("view");
  spread(ticker, { get style() { return { position: "absolute", left: 0, top: 0, width: 1 + (tick() % 2), height: 1, backgroundColor: "#000000" }; } });
  insert(page, ticker);
  return page;
});
)",
              "Popover", 300, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The pointer onto the panel's Button (its popup window is hit-tested in
  // the main window's points): the panel lies below the trigger from
  // (90, 70), its Button 10 inside.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "10:115,95:move;3:117,96:move";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the tooltip opened",
                             .pixels = {{"the page", 250, 180, Rgb{0xff, 0xff, 0xff}}},
                             .within = 10s,
                             .logged = {"INFO js: tooltip true hover"}}}))
      << scenario.result().output;
}

TEST(PopoverScenarioTest, APressOnTheToolbarsOtherButtonClosesThePopoverWithoutPressingIt) {
  // Clicks: the trigger; Button "a" while the popover is open (the press
  // that closes it goes no further); "a" again, now pressed; the trigger,
  // which opens the popover again.
  const std::string output =
      run_toolbar("20:70,25;20:25,25;30:25,25;20:70,25", "",
                  {
                      {.name = "closed", .pixels = {kClosedStatus}, .within = 10s},
                      {.name = "opened by the trigger", .pixels = {kOpenStatus}, .within = 10s},
                      {.name = "closed by the press on the other Button", .pixels = {kClosedStatus}, .within = 10s},
                      {.name = "opened again", .pixels = {kOpenStatus}, .within = 10s},
                  });
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true triggerPress\n", "INFO js: open\n",
                                      "INFO js: cancel\n", "INFO js: openChange false pressOutside\n",
                                      "INFO js: a\n", "INFO js: openChange true triggerPress\n"}))
      << output;
  // "a" is pressed once: by the click after the popover closed.
  const size_t first = output.find("INFO js: a\n");
  EXPECT_GT(first, output.find("INFO js: openChange false pressOutside\n")) << output;
  EXPECT_EQ(output.find("INFO js: a\n", first + 1), std::string::npos) << output;
}

TEST(PopoverScenarioTest, TabStopsOnceOnTheTriggerAndOnceInTheToolbar) {
  // Tab reaches the toolbar's tab stop "a", then leaves the toolbar for
  // "z": Enter presses "z". Tab again comes back to "a"; the right arrow
  // moves to the trigger, the toolbar's tab stop now, and Tab goes from
  // it straight to "z" (the trigger's Button is no stop of its own): Enter
  // presses "z" again and never opens the popover.
  const std::string output =
      run_toolbar("", "40:Tab;10:Tab;10:Enter;10:Tab;10:ArrowRight;10:Tab;10:Enter",
                  {
                      {.name = "closed", .pixels = {kClosedStatus}, .within = 10s},
                      {.name = "z pressed twice", .pixels = {{"the box of z", 25, 106, kGreen}, kClosedStatus},
                       .within = 10s},
                  });
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.find("openChange"), std::string::npos) << output;
  EXPECT_EQ(output.find("INFO js: a\n"), std::string::npos) << output;
}

TEST(PopoverScenarioTest, TheToolbarsArrowsReachTheTrigger) {
  // Button "a" takes the focus; the right arrow moves it to the trigger,
  // Enter opens the popover, Escape closes it.
  const std::string output =
      run_toolbar("20:25,25", "40:ArrowRight;10:Enter;20:Escape",
                  {
                      {.name = "closed", .pixels = {kClosedStatus}, .within = 10s},
                      {.name = "opened by Enter on the trigger", .pixels = {kOpenStatus}, .within = 10s},
                      {.name = "closed by Escape", .pixels = {kClosedStatus}, .within = 10s},
                  });
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(lines_in_order(output, {"INFO js: a\n", "INFO js: openChange true triggerPress\n", "INFO js: open\n",
                                      "INFO js: cancel\n", "INFO js: openChange false cancel\n",
                                      "INFO js: close\n"}));
  // Enter pressed the trigger, not "a" again: the arrow left "a".
  const size_t first = output.find("INFO js: a\n");
  const size_t second = output.find("INFO js: a\n", first + 1);
  EXPECT_TRUE(second == std::string::npos || second > output.find("INFO js: close\n")) << output;
}

// The page of the scenarios below: a white column with 10 of padding and
// gaps, `row` (code that makes the elements above and inserts them into
// `page`), then a 20 by 20 square at (10, 50) that is green while the
// script last heard "open" (it sets `shown`), red otherwise, then what
// `below` inserts, and a hidden view that changes every 50 ms so that the
// engine keeps sending frames. `top` comes before the page is mounted;
// `components` are the names imported from qel/base.
std::string popover_page(std::string_view components, std::string_view top, std::string_view row,
                         std::string_view below = {}) {
  std::string script = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { )";
  script += components;
  script += R"( } from "qel/base";
const tick = signal(0);
const shown = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
)";
  script += top;
  script += R"(
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, gap: 10 });
)";
  script += row;
  script += R"(
  const status = element("view");
  spread(status, { get style() { return { width: 20, height: 20, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  insert(page, status);
)";
  script += below;
  script += R"(
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";
  return script;
}

// A Popover whose trigger is a grey 40 by 30 box at (120, 10); its panel,
// a 60 by 30 blue box, opens below the trigger. At (10, 80) a plain view
// that hears only onPress, blue until it was pressed, then green.
const std::string kOnlyPressScript = popover_page("Popover", "const pressed = signal(0);", R"(
  const row = box({ flexDirection: "row", gap: 70 });
  insert(row, box({ width: 40, height: 30, backgroundColor: "#ffffff" }));
  insert(row, Popover({
    trigger: box({ width: 40, height: 30, backgroundColor: "#808080" }),
    children: box({ width: 60, height: 30, backgroundColor: "#0000ff" }),
    open: () => { console.log("open"); shown.set(true); },
    close: () => { console.log("close"); shown.set(false); },
  }));
  insert(page, row);)",
                                                  R"(
  const only = element("view");
  spread(only, { get style() { return { width: 30, height: 30, backgroundColor: pressed() > 0 ? "#00ff00" : "#0000ff" }; } });
  prop(only, "onPress", () => { console.log("pressed"); pressed.set(pressed() + 1); });
  insert(page, only);)");

// A press that an open popover swallows, begun on a view that hears only
// onPress and released off it (a drag away), closes the popover and
// presses nothing; the view's next click presses it.
TEST(PopoverScenarioTest, AfterASwallowedPressReleasedOffAViewItsNextClickPressesIt) {
  TestApp app(kOnlyPressScript, "Popover", 300, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The trigger; the view, dragged off to the page's corner; the view.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:140,25;20:25,95:drag:250,180;30:25,95";
  Scenario scenario(app.dir(), options);
  const PixelAt unpressed{"the view before its press", 25, 95, kBlue};
  const PixelAt pressed{"the pressed view", 25, 95, kGreen};
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {kClosedStatus, unpressed}, .within = 10s},
      {.name = "opened by the trigger", .pixels = {kOpenStatus, unpressed}, .within = 10s},
      {.name = "closed by the press dragged off the view", .pixels = {kClosedStatus, unpressed}, .within = 10s},
      {.name = "the view pressed by its next click", .pixels = {kClosedStatus, pressed}, .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: open\n", "INFO js: close\n", "INFO js: pressed\n"})) << output;
  EXPECT_EQ(output.find("INFO js: pressed\n"), output.rfind("INFO js: pressed\n")) << "pressed once:\n" << output;
}

// A Popover whose trigger is a Button that logs its own presses, alone or
// as the second item of a toolbar after a Button "a". The keys reach the
// trigger by Tab, by the toolbar's arrow, or by the focus coming back to it
// when Escape closes the panel: Enter and Space press the Button and open
// or close the popover, as a click does.
std::string trigger_button_script(bool in_toolbar) {
  return popover_page("Button, Popover, Toolbar", "", std::string(R"(
  const row = box({ flexDirection: "row", gap: 10 });
  insert(row, Button({ children: box({ width: 30, height: 30, backgroundColor: "#0000ff" }), press: () => console.log("a") }));
  insert(row, Popover({
    trigger: Button({ children: box({ width: 40, height: 30, backgroundColor: "#808080" }), press: () => console.log("trigger pressed") }),
    children: Button({ children: box({ width: 60, height: 30, backgroundColor: "#0000ff" }) }),
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
  }));
  insert(page, )") + (in_toolbar ? "Toolbar({ accessibilityLabel: \"Actions\", children: row })" : "row") + ");");
}

TEST(PopoverScenarioTest, EnterAndSpaceOnAButtonTriggerPressTheButtonAndToggleThePopover) {
  const Step closed{.name = "closed", .pixels = {kClosedStatus}, .within = 10s};
  const Step opened{.name = "opened", .pixels = {kOpenStatus}, .within = 10s};
  struct Case {
    const char* name;
    bool in_toolbar;
    std::string clicks, keys;
    std::vector<Step> steps;
    size_t toggles;  // by the trigger
  };
  const Case cases[] = {
      {"Tab onto the trigger, Enter, Space", false, "", "40:Tab;10:Tab;10:Enter;30:Space", {closed, opened, closed}, 2},
      {"the toolbar's arrow onto the trigger, Enter, Space", true, "", "40:Tab;10:ArrowRight;10:Enter;30:Space",
       {closed, opened, closed}, 2},
      // A click on the trigger opens the popover, one on the panel's Button
      // puts the focus in the panel, Escape closes it and gives the focus
      // back to the trigger.
      {"the focus back on the trigger after Escape, Enter, Space", false, "20:70,25;20:70,55",
       "60:Escape;20:Enter;30:Space", {closed, opened, closed, opened, closed}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = run_page(trigger_button_script(c.in_toolbar), c.clicks, c.keys, c.steps);
    if (output.empty()) continue;
    // Each toggle by the trigger (a click, Enter, Space) pressed the Button
    // as well, and came after its press.
    EXPECT_EQ(occurrences(output, "INFO js: trigger pressed\n"), occurrences(output, "triggerPress\n")) << output;
    EXPECT_EQ(occurrences(output, "triggerPress\n"), c.toggles) << output;
    EXPECT_TRUE(lines_in_order(output, {"INFO js: trigger pressed\n", "INFO js: openChange true triggerPress\n"}))
        << output;
    EXPECT_EQ(output.find("INFO js: a\n"), std::string::npos) << output;
  }
}

// A row of a focusable view "before" (10, 10, 30 by 30), a Popover whose
// 40 by 30 trigger at (50, 10) is `trigger`, and a focusable view "after"
// (100, 10, 30 by 30), the page's last focus stop; the panel below the
// trigger holds a focusable yellow 20 by 20 box "inner". The focus and the
// blur each focusable view takes are logged.
std::string focus_return_script(std::string_view trigger) {
  return popover_page("Button, Popover", R"(
function focusable(name, style) {
  const view = box(style);
  prop(view, "focusable", true);
  prop(view, "onFocus", () => console.log(`focus ${name}`));
  prop(view, "onBlur", () => console.log(`blur ${name}`));
  return view;
})",
                      std::string(R"(
  const row = box({ flexDirection: "row", gap: 10 });
  insert(row, focusable("before", { width: 30, height: 30, backgroundColor: "#0000ff" }));
  const panel = box({ padding: 5, backgroundColor: "#0000ff" });
  insert(panel, focusable("inner", { width: 20, height: 20, backgroundColor: "#ffff00" }));
  insert(row, Popover({
    trigger: (() => {)") + std::string(trigger) + R"(
    })(),
    children: panel,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
  }));
  insert(row, focusable("after", { width: 30, height: 30, backgroundColor: "#0000ff" }));
  insert(page, row);)");
}

constexpr std::string_view kFocusableTrigger =
    R"(return focusable("trigger", { width: 40, height: 30, backgroundColor: "#808080" });)";
constexpr std::string_view kButtonTrigger =
    R"(return Button({ children: box({ width: 40, height: 30, backgroundColor: "#808080" }) });)";
// A Button whose face holds a mark made again at every tick, so that the
// trigger's last element changes while the panel is open.
constexpr std::string_view kChangingButtonTrigger =
    R"(const face = box({ flexDirection: "row", width: 40, height: 30, backgroundColor: "#808080" });
      insert(face, () => box({ width: 10 + (tick() % 2), height: 10, backgroundColor: "#404040" }));
      return Button({ children: face });)";

// A press on the trigger opens the popover and leaves the focus on the
// trigger, Tab takes it into the panel (not to "after", which follows the
// trigger on the page) and Escape closes the panel: the focus is back
// where the press put it, so the keys typed next reach the trigger's own
// key handler, and Enter on a Button trigger opens the popover again.
TEST(PopoverScenarioTest, EscapeGivesTheFocusBackToTheTriggerAndLaterKeysReachIt) {
  struct Case {
    const char* name;
    std::string trigger;
    std::string keys, typed;
    std::vector<std::string> after_return;
  };
  const Case cases[] = {
      {"a focusable view with its own key handler",
       R"(const view = focusable("trigger", { width: 40, height: 30, backgroundColor: "#808080" });
      prop(view, "onKeyDown", (e) => console.log(`key ${e.key}`));
      return view;)",
       "40:Tab;20:Escape", "80:hi", {"INFO js: key h\n", "INFO js: key i\n"}},
      {"a Button", std::string(kButtonTrigger), "40:Tab;20:Escape;20:Enter", "", {"INFO js: openChange true triggerPress\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output =
        run_page(focus_return_script(c.trigger), "20:70,25", c.keys,
                 {
                     {.name = "closed", .pixels = {kClosedStatus}, .within = 10s},
                     {.name = "opened by the trigger", .pixels = {kOpenStatus}, .within = 10s,
                      .logged = {"INFO js: openChange true triggerPress\n"}},
                     {.name = "closed by Escape", .pixels = {kClosedStatus}, .within = 10s,
                      .logged = {"INFO js: openChange false cancel\n", c.after_return.back()}},
                 },
                 c.typed);
    if (output.empty()) continue;
    std::vector<std::string> lines = {"INFO js: openChange true triggerPress\n", "INFO js: focus inner\n",
                                      "INFO js: openChange false cancel\n"};
    lines.insert(lines.end(), c.after_return.begin(), c.after_return.end());
    EXPECT_TRUE(logged_in_order(output, lines)) << output;
    EXPECT_EQ(output.find("INFO js: focus before\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("INFO js: focus after\n"), std::string::npos) << output;
    EXPECT_EQ(occurrences(output, "INFO js: blur inner\n"), 1u) << output;
  }
}

// The keyboard alone: Tab goes through "before", the trigger (one stop,
// whatever the trigger is), into the open panel right after the trigger,
// and out of it on to "after"; Escape in the panel gives the focus back to
// the trigger, from where Tab goes on to "after" and Enter opens the
// popover again. A trigger whose content changes while the panel is open
// keeps the panel right after it.
TEST(PopoverScenarioTest, TabFromTheTriggerGoesIntoThePanelAndEscapeGivesTheFocusBack) {
  const Step closed{.name = "closed", .pixels = {kClosedStatus}, .within = 10s};
  const Step opened{.name = "opened", .pixels = {kOpenStatus}, .within = 10s};
  struct Case {
    const char* name;
    std::string_view trigger;
    std::string clicks, keys;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // logged in this order
  };
  const Case cases[] = {
      {"a focusable view: Tab onto it, Enter, Tab, Escape, Tab",
       kFocusableTrigger,
       "",
       "40:Tab;10:Tab;10:Enter;20:Tab;20:Escape;20:Tab",
       {closed, opened, closed},
       {"INFO js: focus before\n", "INFO js: blur before\n", "INFO js: focus trigger\n",
        "INFO js: openChange true triggerPress\n", "INFO js: blur trigger\n", "INFO js: focus inner\n",
        "INFO js: openChange false cancel\n", "INFO js: focus trigger\n", "INFO js: blur trigger\n",
        "INFO js: focus after\n"}},
      {"a Button: Tab onto it, Enter, Tab, Escape, Enter",
       kButtonTrigger,
       "",
       "40:Tab;10:Tab;10:Enter;20:Tab;20:Escape;20:Enter",
       {closed, opened, closed, opened},
       {"INFO js: focus before\n", "INFO js: blur before\n", "INFO js: openChange true triggerPress\n",
        "INFO js: focus inner\n", "INFO js: openChange false cancel\n", "INFO js: blur inner\n",
        "INFO js: openChange true triggerPress\n"}},
      {"a Button whose content changes while the panel is open: Tab onto it, Enter, Tab, Escape",
       kChangingButtonTrigger,
       "",
       "40:Tab;10:Tab;10:Enter;20:Tab;20:Escape",
       {closed, opened, closed},
       {"INFO js: focus before\n", "INFO js: blur before\n", "INFO js: openChange true triggerPress\n",
        "INFO js: focus inner\n", "INFO js: openChange false cancel\n", "INFO js: blur inner\n"}},
      {"a Button pressed, then Tab through the panel and out of it",
       kButtonTrigger,
       "20:70,25",
       "40:Tab;20:Tab",
       {closed, opened},
       {"INFO js: openChange true triggerPress\n", "INFO js: focus inner\n", "INFO js: blur inner\n",
        "INFO js: focus after\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps = c.steps;
    steps.back().logged = {c.lines.back()};
    const std::string output = run_page(focus_return_script(c.trigger), c.clicks, c.keys, steps);
    if (output.empty()) continue;
    EXPECT_TRUE(logged_in_order(output, c.lines)) << output;
    EXPECT_EQ(occurrences(output, "INFO js: focus inner\n"), 1u) << output;
    EXPECT_EQ(occurrences(output, "INFO js: blur inner\n"), 1u) << output;
  }
}

}  // namespace
}  // namespace runner
