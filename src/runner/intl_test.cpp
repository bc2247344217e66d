// The intl example end to end, headless with TZ=UTC: a price, a date, a
// relative time and a list, formatted with the runner's locale data, are
// logged in order, and the first frame with the page in it shows them as
// its golden does.
#include <filesystem>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "intl";
const fs::path kSourceDir = fs::path(QEL_EXAMPLES_SOURCE_DIR) / "intl";

constexpr Rgb kPage{0xf1, 0xf5, 0xf9};  // bg-slate-100

TEST(IntlExample, LogsAndShowsTheFormattedTexts) {
  Scenario scenario(kAppDir, {.env = {{"TZ", "UTC"}}});
  ASSERT_TRUE(scenario.run({Step{.name = "the four lines",
                                 .pixels = {{"the page", 4, 4, kPage}, {"below the lines", 400, 200, kPage}},
                                 .golden = kSourceDir / "frames" / "intl.png"}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: intl: $1,234.50", "INFO js: intl: Tuesday, January 2, 2024, 3:04 PM",
                              "INFO js: intl: yesterday", "INFO js: intl: a, b, and c"}));
}

}  // namespace
}  // namespace runner
