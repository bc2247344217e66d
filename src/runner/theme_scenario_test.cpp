// The theme example through the runner: the default theme's colours, then
// a theme document's, then a text that is no theme, which leaves the theme
// in force; the log warns of the refused parts.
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

// The default theme's light primary, border and background.
constexpr Rgb kDefaultPrimary{0x17, 0x17, 0x17};
constexpr Rgb kDefaultBorder{0xe5, 0xe5, 0xe5};
constexpr Rgb kBackground{0xff, 0xff, 0xff};
constexpr Rgb kBlue{0x25, 0x63, 0xeb};
constexpr Rgb kGreen{0x16, 0xa3, 0x4a};

// Cards of 128 x 96 with a border of 4, 16 apart from (16, 16): a point
// inside card i away from its label, and one on its left border.
PixelAt inside(std::string what, int i, Rgb colour) {
  return {std::move(what), static_cast<uint32_t>(16 + i * 144 + 100), 16 + 80, colour};
}
PixelAt border(std::string what, int i, Rgb colour) {
  return {std::move(what), static_cast<uint32_t>(16 + i * 144 + 1), 16 + 48, colour};
}

TEST(ThemeScenarioTest, ADocumentRecoloursTheCardAndABrokenOneLeavesItsTheme) {
  Scenario scenario(kExamplesBuild / "theme");
  ASSERT_TRUE(scenario.run({
      {.name = "the default theme",
       .pixels = {inside("card", 0, kDefaultPrimary), border("card border", 0, kDefaultBorder),
                  inside("no second card yet", 1, kBackground)},
       .within = 10s},
      {.name = "the blue theme",
       .pixels = {inside("card", 0, kBlue), border("card border", 0, kGreen),
                  inside("no second card yet", 1, kBackground)},
       .within = 5s},
      {.name = "the broken text changed nothing",
       .pixels = {inside("card", 0, kBlue), inside("second card", 1, kBlue), border("second card border", 1, kGreen)},
       .within = 5s},
  }));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"theme: cssVars.light.unused: expected a CSS value, got true, ignored",
                              "theme: not JSON: "}));
}

}  // namespace
}  // namespace runner
