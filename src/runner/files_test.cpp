// The notes example through the whole program, headless, in a desktop's
// environment (a temporary HOME, no Windows folder variable, so the data
// folder is ~/.config/dev.qel.files): the app describes its data folder and a note with
// `stat`/`lstat`, logs the refusal of a path outside its grant, keeps its
// memos under `memos` (list, write, read back, rename, remove) and shows
// them on its page; a second run finds the first run's memo.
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

// One headless run of the example; its output, and its last frame.
struct NotesRun {
  RunResult run;
  std::vector<fs::path> frames;
};

NotesRun run_notes(const fs::path& scratch, const std::string& frames_folder) {
  fs::create_directories(scratch / frames_folder);
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/files", scratch.string());
  for (auto& [name, value] : env) {
    if (name == "QEL_OS_FRAMES_DIR") value = (scratch / frames_folder).string();
  }
  NotesRun out;
  out.run = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: files: shown") != std::string::npos ||
           output.find("INFO js: files: failed") != std::string::npos;
  });
  const auto frames = frames_by_window(scratch / frames_folder);
  if (!frames.empty()) out.frames = frames.begin()->second;
  return out;
}

std::string content_of(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FilesRunTest, TheNotesAppKeepsMemosAcrossRuns) {
  TempDir scratch;
  const fs::path data = roaming_data(scratch.path()) / "dev.qel.files";
  fs::create_directories(data / "notes");
  std::ofstream(data / "notes" / "first.txt") << "first note";

  const NotesRun first = run_notes(scratch.path(), "frames");
  ASSERT_TRUE(first.run.ended_by_until) << first.run.output;
  EXPECT_TRUE(lines_in_order(first.run.output,
                             {"INFO js: files: dataDir mode 16822 directory true",
                              "INFO js: files: first.txt 10 bytes, file true",
                              "INFO js: files: refused ERR_ACCESS_DENIED filesystem read of `/etc/hostname` is not "
                              "granted by capabilities.fs.read",
                              "INFO js: files: found 0 memos", "INFO js: files: read memo-1.txt memo number 1",
                              "INFO js: files: renamed scratch.txt, exists true",
                              "INFO js: files: removed renamed.txt, exists false", "INFO js: files: memos memo-1.txt",
                              "INFO js: files: shown"}))
      << first.run.output;
  EXPECT_EQ(content_of(data / "memos" / "memo-1.txt"), "memo number 1");
  EXPECT_FALSE(fs::exists(data / "memos" / "scratch.txt"));
  EXPECT_FALSE(fs::exists(data / "memos" / "renamed.txt"));

  ASSERT_GE(first.frames.size(), 2u) << "the placeholder's frame and the list's";
  std::string error;
  const auto placeholder = load_image(first.frames.front(), &error);
  const auto one_memo = load_image(first.frames.back(), &error);
  ASSERT_TRUE(placeholder && one_memo) << error;
  EXPECT_GT(differing_pixels(*placeholder, *one_memo, 8), 0u) << "the list replaced the placeholder";

  const NotesRun second = run_notes(scratch.path(), "frames-2");
  ASSERT_TRUE(second.run.ended_by_until) << second.run.output;
  EXPECT_TRUE(lines_in_order(second.run.output,
                             {"INFO js: files: found 1 memos", "INFO js: files: read memo-2.txt memo number 2",
                              "INFO js: files: memos memo-1.txt, memo-2.txt"}))
      << second.run.output;
  EXPECT_EQ(content_of(data / "memos" / "memo-1.txt"), "memo number 1") << "the first run's memo is kept";
  EXPECT_EQ(content_of(data / "memos" / "memo-2.txt"), "memo number 2");
  ASSERT_FALSE(second.frames.empty()) << second.run.output;
  const auto two_memos = load_image(second.frames.back(), &error);
  ASSERT_TRUE(two_memos) << error;
  EXPECT_GT(differing_pixels(*one_memo, *two_memos, 8), 0u) << "two memos are listed";
}

// The example as shipped, on a home where nothing was prepared: its data
// folder is found (and made) under ~/.config, the missing first note is
// said to be missing, and the memo is kept there.
TEST(FilesRunTest, AFirstRunOnAFreshHomeKeepsItsMemoUnderTheConfigFolder) {
  TempDir scratch;
  const NotesRun first = run_notes(scratch.path(), "frames");
  ASSERT_TRUE(first.run.ended_by_until) << first.run.output;
  EXPECT_TRUE(lines_in_order(first.run.output,
                             {"INFO js: files: dataDir mode 16822 directory true",
                              "INFO js: files: first.txt ENOENT cannot stat `notes/first.txt`",
                              "INFO js: files: found 0 memos", "INFO js: files: memos memo-1.txt",
                              "INFO js: files: shown"}))
      << first.run.output;
  EXPECT_EQ(first.run.output.find("unavailable"), std::string::npos) << first.run.output;
  EXPECT_EQ(content_of(roaming_data(scratch.path()) / "dev.qel.files" / "memos" / "memo-1.txt"), "memo number 1");
}

}  // namespace
}  // namespace runner
