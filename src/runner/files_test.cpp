// The notes example through the whole program, headless, with APPDATA in a
// temporary folder: the app describes its data folder and a note with
// `stat`/`lstat`, logs the refusal of a path outside its grant, and its
// page changes from the placeholder to the folder's mode.
#include <chrono>
#include <filesystem>
#include <fstream>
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

TEST(FilesRunTest, TheNotesAppStatsItsDataFolderAndIsRefusedOutsideIt) {
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  const fs::path data = scratch.path() / "roaming" / "dev.qel.files";
  fs::create_directories(data / "notes");
  std::ofstream(data / "notes" / "first.txt") << "first note";
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/files", scratch.path().string());
  const RunResult run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: files: shown") != std::string::npos;
  });
  ASSERT_TRUE(run.ended_by_until) << run.output;
  EXPECT_TRUE(lines_in_order(run.output,
                             {"INFO js: files: dataDir mode 16822 directory true",
                              "INFO js: files: first.txt 10 bytes, file true",
                              "INFO js: files: refused ERR_ACCESS_DENIED filesystem read of `/etc/hostname` is not "
                              "granted by capabilities.fs.read"}))
      << run.output;

  const auto frames = frames_by_window(scratch.path() / "frames");
  ASSERT_FALSE(frames.empty()) << run.output;
  const std::vector<fs::path>& main = frames.begin()->second;
  ASSERT_GE(main.size(), 2u) << "the placeholder's frame and the mode's";
  std::string error;
  const auto first = load_image(main.front(), &error);
  const auto last = load_image(main.back(), &error);
  ASSERT_TRUE(first && last) << error;
  EXPECT_GT(differing_pixels(*first, *last, 8), 0u) << "the text changed";
}

}  // namespace
}  // namespace runner
