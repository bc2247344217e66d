// The processes example through the whole program, headless: it runs
// /bin/echo and a /bin/sh child for their output and exit codes, ends a
// sleeper with a time-out, is refused a program outside its grant, and its
// page changes from the placeholder to the shell child's lines.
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
  const RunResult run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: processes: shown") != std::string::npos;
  });
  ASSERT_TRUE(run.ended_by_until) << run.output;
  EXPECT_TRUE(lines_in_order(run.output,
                             {"INFO js: processes: echo code 0 stdout \"hello from echo\\n\"",
                              "INFO js: processes: sh code 4 stderr \"two\\n\"",
                              "INFO js: processes: sleeper ETIMEDOUT process timed out",
                              "INFO js: processes: refused ERR_ACCESS_DENIED `/bin/cat` is not granted by "
                              "capabilities.process.execute",
                              "INFO js: processes: platform windows"}))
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
