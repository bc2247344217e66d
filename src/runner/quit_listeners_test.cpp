// The application's own end through the runner: the quit-listeners example
// (whose capabilities grant nothing) runs headless until the close switch
// closes its window after the first frame; its "lastWindowClosed" listener and then its "quit" listener log
// before the runner exits with 0. Its two `setQuitMode("explicit")` calls
// without the `application` grant log the grant warning once and change
// nothing (the close still quits).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"

namespace runner {
namespace {

using qel_engine::testing::TempDir;
using namespace testing_support;

constexpr std::string_view kGrantWarning =
    "the application (its main window, menu, tray, global shortcuts, quitting and restarting) is not granted: add "
    "`\"application\": true` to capabilities in qel.json";

TEST(QuitListenersTest, TheWindowsCloseRunsTheLastWindowAndQuitListenersInOrderBeforeExitZero) {
  TempDir scratch;
  std::filesystem::create_directories(scratch.path() / "frames");
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/quit-listeners", scratch.path().string());
  env["QEL_CLOSE_AFTER_FRAMES"] = "1";
  const RunResult run = run_runner({}, env, std::chrono::seconds(30));
  ASSERT_EQ(run.status, 0) << "the runner did not end through the close switch\n" << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: the last window closed", "INFO js: the app quits"}));
  EXPECT_EQ(occurrences(run.output, "INFO js: the last window closed"), 1u) << run.output;
  EXPECT_EQ(occurrences(run.output, "INFO js: the app quits"), 1u) << run.output;
  EXPECT_EQ(occurrences(run.output, kGrantWarning), 1u) << run.output;
}

}  // namespace
}  // namespace runner
