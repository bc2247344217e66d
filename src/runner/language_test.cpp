// The language example end to end, headless: the greeting in the language
// the app chose (French) and the shortcut labels of the runner's platform (a
// Windows desktop, so "mod" is Ctrl and the command key is Win) are logged in
// order, and the first frame with the page in it shows them as its golden
// does.
#include <filesystem>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "language";
const fs::path kSourceDir = fs::path(QEL_EXAMPLES_SOURCE_DIR) / "language";

constexpr Rgb kPage{0xf1, 0xf5, 0xf9};  // bg-slate-100

TEST(LanguageExample, LogsAndShowsTheGreetingAndTheShortcutLabels) {
  Scenario scenario(kAppDir);
  ASSERT_TRUE(scenario.run({Step{.name = "the greeting, the three labels and the platform",
                                 .pixels = {{"the page", 4, 4, kPage}, {"below the lines", 400, 240, kPage}},
                                 .golden = kSourceDir / "frames" / "language.png"}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: language: Bonjour Ada", "INFO js: language: mod+k = Ctrl+K",
                              "INFO js: language: cmd+shift+p = Shift+Win+P", "INFO js: language: mod+enter = Ctrl+Enter",
                              "INFO js: language: windows desktop, host absent"}));
}

}  // namespace
}  // namespace runner
