// The navigation example through the runner, headless: the Toolbar's one
// tab stop, its arrow keys along its axis (wrapping, passing the separator
// by, "up" and "down" ignored in a horizontal toolbar), and Tab leaving
// the toolbar for the next control at once; the Tabs' indicator under the
// selected Tab, springing to the next one the script selects on "press",
// and the arrow keys pressing the Tabs they reach; the Collapsible's
// content growing out of its region and shrinking back on the spring; the
// Accordion's triggers reached with Tab, opening one item at a time until
// `multiple` lets two stay open.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kGrey{0x9c, 0xa3, 0xaf};
constexpr Rgb kGreen{0x22, 0xc5, 0x5e};
constexpr Rgb kBlue{0x3b, 0x82, 0xf6};
constexpr Rgb kOrange{0xf9, 0x73, 0x16};

// The squares: bold at x 10, the separator (no width) at 60, the group's
// toggles at 70 and 120; the lock Button under the toolbar.
PixelAt bold(Rgb color) { return {"the bold button", 30, 30, color}; }
PixelAt toggle(int i, Rgb color) { return {i == 0 ? "toggle left" : "toggle right", 90u + 50u * i, 30, color}; }
PixelAt lock(Rgb color) { return {"the lock button", 30, 80, color}; }

TEST(NavigationScenarioTest, ArrowKeysMoveAlongTheToolbarAndTabLeavesItAtOnce) {
  const std::string script = ticking_example_script("navigation");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Navigation", 320, 220);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] =
      // Tab enters at bold; down is no key of a horizontal toolbar, so Enter
      // presses bold.
      "20:Tab;10:ArrowDown;10:Enter;"
      // Right twice passes the separator to the right toggle.
      "10:ArrowRight;10:ArrowRight;10:Enter;"
      // Right wraps around to bold.
      "10:ArrowRight;10:Enter;"
      // Tab leaves the toolbar at once for lock, which disables the group.
      "10:Tab;10:Enter";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "nothing pressed", .pixels = {bold(kGrey), toggle(0, kGrey), toggle(1, kGrey), lock(kGrey)}, .within = 10s},
      {.name = "Tab, down, Enter: bold pressed once", .pixels = {bold(kBlue), toggle(0, kGrey)}, .within = 10s},
      {.name = "right twice, Enter: the right toggle pressed",
       .pixels = {bold(kBlue), toggle(0, kGrey), toggle(1, kGreen)},
       .within = 10s},
      {.name = "right wraps to bold, Enter: bold pressed twice", .pixels = {bold(kOrange), toggle(1, kGreen)}, .within = 10s},
      {.name = "Tab leaves for lock, Enter: locked", .pixels = {lock(kBlue)}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t first = output.find("INFO js: bold 1");
  const size_t right = output.find("INFO js: right proposes true");
  const size_t second = output.find("INFO js: bold 2");
  const size_t locked = output.find("INFO js: locked true");
  ASSERT_NE(first, std::string::npos) << output;
  ASSERT_NE(right, std::string::npos) << output;
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(locked, std::string::npos) << output;
  EXPECT_LT(first, right);
  EXPECT_LT(right, second);
  EXPECT_LT(second, locked);
  EXPECT_EQ(output.find("INFO js: left proposes"), std::string::npos) << "the left toggle was only passed";
}

constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kRed{0xef, 0x44, 0x44};

// The indicator's row (y 144) under tab i (its 60 wide face at x 10 + 70i),
// and in the gap between tabs 0 and 1, which it only crosses while moving.
PixelAt under_tab(int i, Rgb color) { return {"under tab " + std::to_string(i), 40u + 70u * i, 144, color}; }
PixelAt in_gap(Rgb color) { return {"between tabs 0 and 1", 75, 144, color}; }
PixelAt panel(Rgb color) { return {"the panel", 110, 200, color}; }

TEST(NavigationScenarioTest, TheIndicatorSpringsToTheTabTheScriptSelects) {
  const std::string script = ticking_example_script("navigation");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Navigation", 320, 220);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "30:110,125";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "under the first tab",
       .pixels = {under_tab(0, kBlue), in_gap(kWhite), under_tab(1, kWhite), panel(kRed)},
       .within = 10s},
      {.name = "on its way: across the gap", .pixels = {in_gap(kBlue)}, .within = 10s},
      {.name = "under the second tab",
       .pixels = {under_tab(0, kWhite), in_gap(kWhite), under_tab(1, kBlue), panel(kGreen)},
       .within = 10s},
  }));
  EXPECT_NE(scenario.result().output.find("INFO js: tab 1"), std::string::npos) << scenario.result().output;
}

TEST(NavigationScenarioTest, ArrowKeysPressTheTabsTheyReachAndWrap) {
  const std::string script = ticking_example_script("navigation");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Navigation", 320, 220);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Tab passes the toolbar and lock into the tab list at the selected Tab;
  // down is no key of a horizontal list.
  options.env["QEL_KEYS_AFTER_FRAMES"] = "20:Tab;10:Tab;10:Tab;10:ArrowDown;10:ArrowRight;60:ArrowRight;60:ArrowRight";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the first tab selected", .pixels = {under_tab(0, kBlue), panel(kRed)}, .within = 10s},
      {.name = "right: the second", .pixels = {under_tab(1, kBlue), under_tab(0, kWhite), panel(kGreen)}, .within = 10s},
      {.name = "right: the third", .pixels = {under_tab(2, kBlue), panel(kOrange)}, .within = 10s},
      {.name = "right wraps to the first", .pixels = {under_tab(0, kBlue), under_tab(2, kWhite), panel(kRed)}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t second = output.find("INFO js: tab 1");
  const size_t third = output.find("INFO js: tab 2");
  const size_t first = output.find("INFO js: tab 0");
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(third, std::string::npos) << output;
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_LT(second, third);
  EXPECT_LT(third, first);
}

constexpr Rgb kViolet{0x8b, 0x5c, 0xf6};

// The "more" Button at (10, 240), the Collapsible's 4 high heading under
// it, and its region from y 284: 60 high while open.
PixelAt more(Rgb color) { return {"the more button", 30, 260, color}; }
PixelAt bar_top(Rgb color) { return {"the bar's top", 100, 290, color}; }
PixelAt bar_bottom(Rgb color) { return {"the bar's bottom", 100, 338, color}; }

TEST(NavigationScenarioTest, TheCollapsibleGrowsAndShrinksOnItsSpring) {
  const std::string script = ticking_example_script("navigation");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Navigation", 320, 480);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "30:30,260;60:30,260";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "closed: no content", .pixels = {more(kGrey), bar_top(kWhite), bar_bottom(kWhite)}, .within = 10s},
      {.name = "opening: the bar's top shown, its bottom still clipped",
       .pixels = {more(kBlue), bar_top(kViolet), bar_bottom(kWhite)},
       .within = 10s},
      {.name = "open: the whole bar", .pixels = {bar_top(kViolet), bar_bottom(kViolet)}, .within = 10s},
      {.name = "closed by the press", .pixels = {more(kGrey), bar_top(kViolet)}, .within = 10s},
      {.name = "closing: the bottom clipped again, the content still there",
       .pixels = {more(kGrey), bar_top(kViolet), bar_bottom(kWhite)},
       .within = 10s},
      {.name = "closed again: the content gone", .pixels = {more(kGrey), bar_top(kWhite), bar_bottom(kWhite)},
       .within = 10s},
  }));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {"INFO js: more true", "INFO js: more false"}));
  // A frame is written when its pixels change: the first closing frame when
  // the press closed the Collapsible, the last when the shrinking region
  // hid the bar's last pixel row. The default spring (settled within a
  // thousandth after about 265 ms) comes within a pixel of 60 in about
  // 150 ms: a motion, not a jump, and no unmounting before it.
  const std::vector<uint64_t>& matched = scenario.matched_frames();
  ASSERT_EQ(matched.size(), 6u);
  const auto closed_at = fs::last_write_time(scenario.frame(matched[3]));
  const auto gone_at = fs::last_write_time(scenario.frame(matched[5]));
  const auto shrinking = std::chrono::duration_cast<std::chrono::milliseconds>(gone_at - closed_at);
  EXPECT_GE(shrinking.count(), 80) << "the bar went at once";
  EXPECT_LE(shrinking.count(), 600);
}

// The Accordion at (10, 380): three 60 by 20 triggers 4 apart, an open
// item's 200 by 20 panel under its trigger, revealed on a spring; the
// "many" Button at (260, 380).
PixelAt trigger_at(char item, uint32_t y, Rgb color) { return {std::string("trigger ") + item, 40, y, color}; }
PixelAt panel_at(char item, uint32_t y, Rgb color) { return {std::string("panel ") + item, 150, y, color}; }
PixelAt many(Rgb color) { return {"the many button", 280, 400, color}; }

TEST(NavigationScenarioTest, TabMovesBetweenTheTriggersAndTheScriptOpensWhatTheyPropose) {
  const std::string script = ticking_example_script("navigation");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Navigation", 320, 480);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] =
      // Past the toolbar, lock, the tab list and more to the first
      // trigger, which opens a.
      "20:Tab;10:Tab;10:Tab;10:Tab;10:Tab;10:Enter;"
      // The next trigger: single mode, b replaces a.
      "10:Tab;10:Enter;"
      // Past c to many, which sets `multiple`.
      "10:Tab;10:Tab;10:Enter;"
      // Around to the first trigger again: a joins b.
      "10:Tab;10:Tab;10:Tab;10:Tab;10:Tab;10:Enter";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "all closed",
       .pixels = {trigger_at('a', 390, kWhite), trigger_at('b', 414, kWhite), trigger_at('c', 438, kWhite),
                  panel_at('a', 410, kWhite), many(kGrey)},
       .within = 10s},
      {.name = "a opening: its panel's top shown, the rest still clipped",
       .pixels = {trigger_at('a', 390, kBlue), panel_at('a', 410, kRed), panel_at('a', 417, kWhite)},
       .within = 10s},
      {.name = "a open", .pixels = {panel_at('a', 417, kRed), trigger_at('b', 434, kWhite)}, .within = 10s},
      {.name = "b open, a closed",
       .pixels = {trigger_at('a', 390, kWhite), panel_at('a', 410, kWhite), trigger_at('b', 414, kBlue),
                  panel_at('b', 434, kGreen)},
       .within = 10s},
      {.name = "multiple", .pixels = {many(kBlue), trigger_at('a', 390, kWhite)}, .within = 10s},
      {.name = "a and b open",
       .pixels = {trigger_at('a', 390, kBlue), panel_at('a', 410, kRed), trigger_at('b', 434, kBlue),
                  panel_at('b', 454, kGreen)},
       .within = 10s},
  }));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: sections [\"a\"]", "INFO js: sections [\"b\"]", "INFO js: many true",
                              "INFO js: sections [\"b\",\"a\"]"}));
}

}  // namespace
}  // namespace runner
