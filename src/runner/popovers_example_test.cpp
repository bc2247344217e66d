// The popovers example through the runner, headless: the toolbar's
// trigger and the box show, and the timed popover, anchored to the box
// (a node given as a prop, taken without a warning), opens in a window of
// its own and reports its placement to the right of the box.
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
                             .pixels = {{"the toolbar's trigger", 40, 25, kTrigger}, {"the anchor box", 50, 120, kBox}},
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

}  // namespace
}  // namespace runner
