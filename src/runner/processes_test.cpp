// The processes example through the whole program, headless: it runs
// /bin/echo and the program it ships among its assets for their output,
// hears a spawned /bin/sh child's lines and exit code, kills a sleeper
// (code 1), is refused a program outside its grant, its page changes from
// the placeholder to the shell child's lines, and `exit(0)` ends the
// runner through its quit phase (its quit listener runs) with status 0.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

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

// A child started with `cwd: "${dataDir}/sub"` runs in that folder of the
// app's data directory; working folders that lead out of the granted root
// (a "..", planted links) are refused with the file operations' text, and
// no child starts for them.
constexpr std::string_view kWorkingFolderScript = R"(
import { mount } from "qel";
import { element } from "qel:rt";
import { mkdir } from "fs/promises";
import { exit, run } from "process";

(async () => {
  await mkdir("${dataDir}/sub", { recursive: true });
  const ran = await run("/bin/sh", ["-c", "pwd -P; echo ran > here.txt"], { cwd: "${dataDir}/sub" });
  console.log("cwd: ran code " + ran.code + " in " + ran.stdout.trim());
  for (const cwd of ["${dataDir}/../outside", "${dataDir}/to-outside", "/usr"]) {
    try {
      await run("/bin/sh", ["-c", "echo escaped > here.txt"], { cwd });
      console.log("cwd: " + cwd + " ran");
    } catch (e) {
      console.log("cwd: " + cwd + " refused " + e.code + " " + e.message);
    }
  }
  exit(0);
})().catch((e) => { console.log("cwd: failed " + e.message); exit(1); });

mount(() => element("view"));
)";

TEST(ProcessesRunTest, AChildRunsInTheDataFolderItNamesAndNoWhereOutsideIt) {
  testing_support::TestApp app(kWorkingFolderScript, "Working folders");
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "capabilities.json")
      << R"({"process": {"execute": ["/bin/sh"], "exit": true}, "fs": {"write": ["${dataDir}"]}})";
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  const EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
  // The data directory lies under the user's roaming data folder in the
  // run's home.
  const fs::path roaming = roaming_data(scratch.path());
  // Links planted beside the data directory before the run: the app's own
  // folder is the only one under the roaming folder once it has run, so
  // they are placed by a first run's folder below.
  const RunResult first = run_runner({}, env, std::chrono::seconds(30));
  ASSERT_EQ(first.status, 0) << first.output;
  fs::path data_dir;
  for (const auto& entry : fs::recursive_directory_iterator(roaming)) {
    if (entry.path().filename() == "sub" && fs::exists(entry.path() / "here.txt")) data_dir = entry.path().parent_path();
  }
  ASSERT_FALSE(data_dir.empty()) << "the child wrote nothing in ${dataDir}/sub\n" << first.output;
  EXPECT_TRUE(logged_in_order(first.output, {"INFO js: cwd: ran code 0 in " + (data_dir / "sub").string()}))
      << first.output;

  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, data_dir / "to-outside");
  const RunResult second = run_runner({}, env, std::chrono::seconds(30));
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(logged_in_order(
      second.output,
      {"INFO js: cwd: ran code 0 in " + (data_dir / "sub").string(),
       "INFO js: cwd: ${dataDir}/../outside refused EACCES cannot open `../outside`: a path led outside of the "
       "filesystem",
       "INFO js: cwd: ${dataDir}/to-outside refused EACCES cannot open `to-outside`: a path led outside of the "
       "filesystem",
       "INFO js: cwd: /usr refused ERR_ACCESS_DENIED cwd `/usr`: filesystem write is not granted by capabilities.fs"}))
      << second.output;
  EXPECT_FALSE(fs::exists(outside / "here.txt")) << "a child ran outside the data directory";
  EXPECT_FALSE(fs::exists(scratch.path() / "here.txt"));
}

}  // namespace
}  // namespace runner
