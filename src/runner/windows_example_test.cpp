// The windows example run headless as it is: Ctrl+I opens its tools window
// (an emerald page of 240 x 160; the main page darkens meanwhile) and the
// next Ctrl+I closes it again; the script's log of the open windows follows, in order. Its application menu
// and its tray (a title of two runs) are set without a warning.
#include <chrono>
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
const fs::path kExamplesSource = QEL_EXAMPLES_SOURCE_DIR;

constexpr Rgb kSlate{0xe2, 0xe8, 0xf0};        // bg-slate-200
constexpr Rgb kDarkerSlate{0xca, 0xd5, 0xe2};  // bg-slate-300
constexpr Rgb kEmerald{0xd0, 0xfa, 0xe5};  // bg-emerald-100

TEST(WindowsExampleRun, CtrlIOpensTheToolsWindowAndTheNextPressClosesIt) {
  ScenarioOptions options;
  // The second press on the first frame that shows the tools open: the
  // page presents nothing more until the press closes them.
  options.env["QEL_KEYS_AFTER_FRAMES"] = "1:Ctrl+I;1:Ctrl+I";
  Scenario scenario(kExamplesBuild / "windows", options);
  ASSERT_TRUE(scenario.run({
      {.name = "the main page", .pixels = {{"the page's corner", 8, 8, kSlate}}, .within = 10s},
      {.name = "the main page while the tools are open",
       .pixels = {{"the page's corner", 8, 8, kDarkerSlate}},
       .within = 10s},
      {.name = "the tools page",
       .pixels = {{"the tools page's corner", 8, 8, kEmerald}},
       .size = std::pair{240u, 160u},
       // The example's picture is this frame.
       .golden = kExamplesSource / "windows" / "picture.png",
       .within = 10s,
       .window = 0},
      {.name = "the main page once the tools closed", .pixels = {{"the page's corner", 8, 8, kSlate}}, .within = 10s},
  }));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"INFO js: open windows: main\n", "INFO js: open windows: main, tools\n",
                                   "INFO js: open windows: main\n"}));
  EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
}

}  // namespace
}  // namespace runner
