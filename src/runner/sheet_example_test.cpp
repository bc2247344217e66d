// The sheet example through the runner, headless: closed, the page shows
// its button; a press opens the sheet, which starts off-screen and rests
// at its medium detent once the slide-in has run; a press on the grabber
// brings it to large; Escape closes it, and the events come in order.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::filesystem::path kSheetExample = std::filesystem::path(QEL_EXAMPLES_BUILD_DIR) / "sheet";

TEST(SheetExampleTest, OpensAtMediumStepsToLargeAndClosesOnEscape) {
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kButton{0x3b, 0x82, 0xf6}, kPanel{0x22, 0xc5, 0x5e},
      kFooter{0xf9, 0x73, 0x16};
  ScenarioOptions options;
  // The button, then the grabber at the top of the medium panel.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "5:40,30;40:180,250";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "90:Escape";
  Scenario scenario(kSheetExample, options);
  ASSERT_TRUE(scenario.run({{.name = "closed",
                             .pixels = {{"the button", 40, 30, kButton}, {"the page", 180, 400, kPage}},
                             .within = 10s},
                            {.name = "at the medium detent",
                             .pixels = {{"the panel", 180, 300, kPanel}, {"the footer", 180, 460, kFooter}},
                             .within = 10s},
                            {.name = "at the large detent",
                             .pixels = {{"the panel", 180, 100, kPanel}, {"the footer", 180, 460, kFooter}},
                             .within = 10s},
                            {.name = "closed again",
                             .pixels = {{"the button", 40, 30, kButton}, {"the page", 180, 400, kPage}},
                             .within = 10s}}))
      << scenario.result().output;
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: openChange true", "INFO js: open", "INFO js: detentChange \"large\"",
                              "INFO js: cancel", "INFO js: openChange false cancel", "INFO js: close"}));
}

}  // namespace
}  // namespace runner
