// The processes example through the whole program, headless: it runs
// /bin/echo and the program it ships among its assets for their output,
// hears a spawned /bin/sh child's lines and exit code, kills a sleeper
// (code 1), is refused a program outside its grant, its page changes from
// the placeholder to the shell child's lines, and `exit(0)` ends the
// runner through its quit phase (its quit listener runs) with status 0.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

TEST(ProcessesRunTest, TheToolRunnerRunsItsProgramsAndShowsTheirLines) {
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/processes", scratch.path().string());
  const RunResult run = run_runner({}, env, std::chrono::seconds(30));
  ASSERT_FALSE(run.ended_by_until) << run.output;
  EXPECT_EQ(run.status, 0) << "process.exit(0) did not end the runner\n" << run.output;
  EXPECT_TRUE(lines_in_order(run.output,
                             {"INFO js: processes: echo code 0 stdout \"hello from echo\\n\"",
                              "INFO js: processes: shipped \"shipped with the app\\n\"",
                              "INFO js: processes: sh lines one,three exit {\"code\":4,\"signal\":null}",
                              "INFO js: processes: sleeper {\"code\":1,\"signal\":null}",
                              "INFO js: processes: refused ERR_ACCESS_DENIED `/bin/cat` is not granted by "
                              "capabilities.process.execute",
                              "INFO js: processes: platform windows", "INFO js: processes: done",
                              "the app asked to exit with code 0; quitting", "INFO js: processes: quitting"}))
      << run.output;

  const auto frames = frames_by_window(scratch.path() / "frames");
  ASSERT_FALSE(frames.empty()) << run.output;
  const std::vector<fs::path>& main = frames.begin()->second;
  ASSERT_GE(main.size(), 2u) << "the placeholder's frame and the lines'";
  std::string error;
  const auto first = load_image(main.front(), &error);
  const auto last = load_image(main.back(), &error);
  ASSERT_TRUE(first && last) << error;
  EXPECT_GT(differing_pixels(*first, *last, 8), 0u) << "the text changed";
}

}  // namespace
}  // namespace runner
