// The scroll-bars example through the runner: a scroll view's own theme
// gives it a bar, the application's theme gives the others theirs while it
// is set (a horizontal view none: the theme has no horizontal look), and a
// `scrollbar` prop that is no theme gives no bar and a warning.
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

constexpr Rgb kContent{0xe5, 0xe7, 0xeb};
constexpr Rgb kRed{0xdc, 0x26, 0x26};
constexpr Rgb kBlue{0x25, 0x63, 0xeb};

// Views of 96 x 96, 16 apart from (16, 16): a point on the right edge of
// view i, where a vertical bar 8 wide lies, and one in its middle.
PixelAt right_edge(std::string what, int i, Rgb colour) {
  return {std::move(what), static_cast<uint32_t>(16 + i * 112 + 92), 16 + 48, colour};
}
PixelAt middle(std::string what, int i, Rgb colour) {
  return {std::move(what), static_cast<uint32_t>(16 + i * 112 + 40), 16 + 48, colour};
}

TEST(ScrollBarsScenarioTest, OwnAndApplicationThemesGiveTheBarsInOrder) {
  Scenario scenario(kExamplesBuild / "scroll-bars");
  ASSERT_TRUE(scenario.run({
      {.name = "only the view with its own theme has a bar",
       .pixels = {right_edge("own bar", 0, kRed), middle("own view's content", 0, kContent),
                  right_edge("no application theme yet", 1, kContent), right_edge("horizontal view", 2, kContent),
                  right_edge("refused prop", 3, kContent)},
       .within = 10s},
      {.name = "the application's theme",
       .pixels = {right_edge("own bar kept", 0, kRed), right_edge("application bar", 1, kBlue),
                  middle("application view's content", 1, kContent),
                  right_edge("horizontal view, no horizontal look", 2, kContent),
                  right_edge("refused prop wins over the application's", 3, kContent)},
       .within = 5s},
      {.name = "the application's theme cleared",
       .pixels = {right_edge("own bar kept", 0, kRed), right_edge("application bar gone", 1, kContent)},
       .within = 5s},
  }));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"`scrollbar`: `mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got ",
                              "application theme set", "application theme cleared"}));
}

}  // namespace
}  // namespace runner
