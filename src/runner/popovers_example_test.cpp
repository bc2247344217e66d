// The popovers example through the runner, headless: the toolbar's
// trigger and the box show, and the timed popover, anchored to the box
// (a node given as a prop, taken without a warning), opens in a window of
// its own and reports its placement to the right of the box. A press on
// the toolbar's Share Button opens its popover, which darkens it, and
// Escape closes it; the Button in its panel closes it through the script.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::filesystem::path kPopoversExample = std::filesystem::path(QEL_EXAMPLES_BUILD_DIR) / "popovers";

TEST(PopoversExampleTest, TheTimedPopoverOpensToTheRightOfItsBox) {
  constexpr Rgb kTrigger{0x94, 0xa3, 0xb8}, kBox{0x3b, 0x82, 0xf6}, kHint{0xfd, 0xe6, 0x8a};
  Scenario scenario(kPopoversExample);
  ASSERT_TRUE(scenario.run({{.name = "the trigger and the anchor box",
                             .pixels = {{"the toolbar's trigger", 78, 25, kTrigger}, {"the anchor box", 50, 120, kBox}},
                             .within = 10s},
                            // Drawn in a window of its own, which the timer opens.
                            {.name = "the timed popover's card",
                             .pixels = {{"the card", 60, 20, kHint}},
                             .within = 10s,
                             .window = 0}}))
      << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("INFO js: hint right"), std::string::npos) << output;
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

TEST(PopoversExampleTest, TheShareButtonOpensItsPopoverAndEscapeClosesIt) {
  constexpr Rgb kTrigger{0x94, 0xa3, 0xb8}, kOpenTrigger{0x64, 0x74, 0x8b};
  ScenarioOptions options;
  // The example draws few frames of its own: the press comes after the
  // first, Escape once the panel entered.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:78,25";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "3:Escape";
  Scenario scenario(kPopoversExample, options);
  ASSERT_TRUE(scenario.run({{.name = "closed", .pixels = {{"the trigger", 78, 25, kTrigger}}, .within = 10s},
                            {.name = "open", .pixels = {{"the trigger", 78, 25, kOpenTrigger}}, .within = 10s},
                            {.name = "closed by Escape", .pixels = {{"the trigger", 78, 25, kTrigger}}, .within = 10s}}))
      << scenario.result().output;
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: openChange true triggerPress\n", "INFO js: open\n", "INFO js: cancel\n",
                              "INFO js: openChange false cancel\n"}));
}

// The Share popover is controlled: the Button in its panel sets the
// script's `open` false, and the popover follows, closing with no request
// of its own (no "openChange" after the press), its "close" heard through
// `onClose`; the trigger is light again.
TEST(PopoversExampleTest, TheCopyButtonInThePanelClosesTheControlledPopover) {
  constexpr Rgb kTrigger{0x94, 0xa3, 0xb8}, kOpenTrigger{0x64, 0x74, 0x8b};
  ScenarioOptions options;
  // The Share Button, then "Copy link" in the panel below it (its popup
  // window is hit-tested in the main window's points) once it entered.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:78,25;3:100,64";
  Scenario scenario(kPopoversExample, options);
  ASSERT_TRUE(scenario.run({{.name = "closed", .pixels = {{"the trigger", 78, 25, kTrigger}}, .within = 10s},
                            {.name = "open", .pixels = {{"the trigger", 78, 25, kOpenTrigger}}, .within = 10s},
                            {.name = "closed by the script",
                             .pixels = {{"the trigger", 78, 25, kTrigger}},
                             .within = 10s,
                             .logged = {"INFO js: copied\n", "INFO js: close\n"}}}))
      << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true triggerPress\n", "INFO js: open\n",
                                      "INFO js: copied\n", "INFO js: close\n"}))
      << output;
  EXPECT_EQ(output.find("INFO js: openChange false"), std::string::npos) << output;
}

// The bottom row shows its Save button, the name that the hover card
// hangs from and the Ask button, with the closed tooltip and card leaving
// no trace (their behaviour runs in overlays_scenario_test.cpp).
TEST(PopoversExampleTest, TheBottomRowShowsTheButtonsAndTheName) {
  constexpr Rgb kSave{0x22, 0xc5, 0x5e}, kName{0xfb, 0x92, 0x3c}, kAsk{0xef, 0x44, 0x44}, kPage{0xf8, 0xfa, 0xfc};
  Scenario scenario(kPopoversExample);
  ASSERT_TRUE(scenario.run({{.name = "the bottom row", .pixels = {{"the Save button", 32, 214, kSave},
                                        {"the name", 106, 214, kName},
                                        {"the Ask button", 180, 214, kAsk},
                                        {"above the Save button, no tooltip", 32, 190, kPage},
                                        {"below the name, no card", 106, 232, kPage}},
                             .within = 10s}}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("WARN"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
