// The window-chrome example through the runner: the TitleBar pads its right
// end by the window's caption controls.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;

constexpr Rgb kBand{0x1e, 0x29, 0x3b};
constexpr Rgb kButton{0xf9, 0x73, 0x16};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kGrey{0xf3, 0xf4, 0xf6};

// The window is 480 wide with three caption controls of 46 at its right:
// the bar's content ends at 480 - 138, where the 24-wide button ends.
TEST(WindowChromeScenarioTest, TheTitleBarKeepsItsContentClearOfTheCaptionControls) {
  Scenario scenario(kExamplesBuild / "window-chrome");
  ASSERT_TRUE(scenario.run({
      {.name = "the title bar keeps clear of the caption controls",
       .pixels = {{"the button left of the controls", 330, 16, kButton},
                  {"the band above the controls", 380, 3, kBand},
                  {"the band", 200, 16, kBand},
                  {"the right view's first rows", 364, 168, kGrey},
                  {"the left view's rows", 100, 150, kWhite}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
