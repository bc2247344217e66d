// The theme example through the runner: `setup` gives the blue theme, the
// app info and the status bar; `i18n` the French texts, locale data and a
// zone record; `setTheme` swaps in an orange theme and then goes back.
// The card's colours and the logged texts come in that order.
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

constexpr Rgb kBackground{0xff, 0xff, 0xff};
constexpr Rgb kBlue{0x25, 0x63, 0xeb};
constexpr Rgb kGreen{0x16, 0xa3, 0x4a};
constexpr Rgb kOrange{0xea, 0x58, 0x0c};
// The default theme's light border, which the orange theme leaves alone.
constexpr Rgb kDefaultBorder{0xe5, 0xe5, 0xe5};

// The card of 128 x 96 with a border of 4 at (16, 16): a point inside it
// away from its label, and one on its left border.
PixelAt inside(std::string what, Rgb colour) { return {std::move(what), 16 + 100, 16 + 80, colour}; }
PixelAt border(std::string what, Rgb colour) { return {std::move(what), 16 + 1, 16 + 48, colour}; }

TEST(ThemeScenarioTest, SetupThemesTheCardAndSetThemeSwapsItAndGoesBack) {
  Scenario scenario(kExamplesBuild / "theme");
  ASSERT_TRUE(scenario.run({
      {.name = "the set-up theme",
       .pixels = {inside("card", kBlue), border("card border", kGreen), {"page", 300, 150, kBackground}},
       .within = 10s},
      {.name = "the orange theme over the default one",
       .pixels = {inside("card", kOrange), border("card border", kDefaultBorder)},
       .within = 5s},
      {.name = "back to the set-up theme", .pixels = {inside("card", kBlue), border("card border", kGreen)},
       .within = 5s},
  }));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {
                                                           "theme: before setup #171717ff",
                                                           "theme: app Theme",
                                                           "theme: Bonjour Ada",
                                                           "theme: 1 234,5",
                                                           "theme: 18:04",
                                                           "theme: primary #2563ebff",
                                                           "theme: primary #ea580cff",
                                                           "theme: primary #2563ebff",
                                                       }))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("language data of"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
