// The navigation example through the runner, headless: the Toolbar's one
// tab stop, its arrow keys along its axis (wrapping, passing the separator
// by, "up" and "down" ignored in a horizontal toolbar), and Tab leaving
// the toolbar for the next control at once.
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
  TestApp app(script, "Navigation", 320, 120);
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

}  // namespace
}  // namespace runner
