/*
 * Tests the restart from its parts up to a real child process. The spawn description is checked
 * with fixed values, the request flag on the thread's run record, and restart_application by
 * letting it start a shell script that reports what it received. The tests share the thread's
 * RunState and the process-wide restart path, so they put both back.
 */
#include "qel_platform_windows/app/restart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/process/process.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/testing/log_lines.h"

namespace qel_platform_windows::app {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

TEST(RestartSpec, TakesTheArgumentsAfterTheProgramAndNamesThisProcess) {
  struct Case {
    std::vector<std::string> command_line;
    Env environment;
    std::vector<std::string> args;
    Env env;
  };
  // The last case has an empty command line and an empty environment: no arguments come out, and
  // the variable is still added.
  const Case cases[] = {
      {{"/opt/app/qel-runner", "--x", "two words", ""},
       {{"HOME", "/home/u"}},
       {"--x", "two words", ""},
       {{"HOME", "/home/u"}, {"QEL_RESTART_AFTER", "4242"}}},
      // A value left by an earlier restart is replaced, not doubled.
      {{"/opt/app/qel-runner"},
       {{"QEL_RESTART_AFTER", "17"}, {"PATH", "/bin"}},
       {},
       {{"PATH", "/bin"}, {"QEL_RESTART_AFTER", "4242"}}},
      {{}, {}, {}, {{"QEL_RESTART_AFTER", "4242"}}},
  };
  for (const Case& c : cases) {
    const os::process::SpawnSpec spec = restart_spec("/new/qel-runner", c.command_line, c.environment, 4242);
    EXPECT_EQ(spec.program, "/new/qel-runner");
    EXPECT_EQ(spec.args, c.args);
    EXPECT_EQ(spec.env, c.env);
  }
}

TEST(RestartRequest, IsTakenOnlyWhileARunIsActive) {
  RunState& state = run_state();
  // The record belongs to the thread and outlives a test, so it is cleared before and after.
  state = {};
  EXPECT_FALSE(request_restart());
  EXPECT_FALSE(state.restart);
  state.active = true;
  EXPECT_TRUE(request_restart());
  EXPECT_TRUE(state.restart);
  state = {};
}


class RestartApplication : public ::testing::Test {
 protected:
  // The path is process-wide; left set, it would redirect a restart in a later test.
  void TearDown() override { set_restart_path(std::nullopt); }
  qel_engine::testing::TempDir dir_;
};

TEST_F(RestartApplication, StartsTheRestartPathWithThisProcesssArgumentsAndId) {
  // The program writes what it was given.
  const fs::path program = dir_.path() / "next";
  // Its existence is the signal that the child has finished writing.
  const fs::path seen = dir_.path() / "seen";
  {
    // The inner scope closes the stream, so the script is flushed and no longer open for writing
    // when it is started.
    std::ofstream out(program);
    // The script prints the variable, the argument count and then one argument a line. It writes
    // to a .tmp file and renames it, so `seen` never appears half written.
    out << "#!/bin/sh\nprintf '%s\\n' \"$QEL_RESTART_AFTER\" \"$#\" \"$@\" > '" << seen.string() << ".tmp'\nmv '"
        << seen.string() << ".tmp' '" << seen.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  set_restart_path(program.string());
  testing::LogLines errors(qel_util::log::Level::Error, kLogTarget);
  const std::optional<uint32_t> child = restart_application();
  ASSERT_TRUE(child.has_value());
  // The child may already be gone and fail to open, so the wait is a help and not a proof; the
  // loop below polls for the file for up to about 5 seconds (500 times 10 ms).
  if (auto process = os::process::open_process(*child)) (void)process->wait(10'000);
  for (int i = 0; i < 500 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> args = os::process::current_arguments();
  ASSERT_FALSE(args.empty());
  // Mirrors the script's output: for a test run with no arguments of its own, the count line is
  // "0" and nothing follows.
  std::vector<std::string> expected{std::to_string(os::process::current_process_id()),
                                    std::to_string(args.size() - 1)};
  expected.insert(expected.end(), args.begin() + 1, args.end());
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(errors.lines().empty());
}

TEST_F(RestartApplication, AProgramThatCannotStartIsLogged) {
  set_restart_path((dir_.path() / "missing").string());
  testing::LogLines errors(qel_util::log::Level::Error, kLogTarget);
  EXPECT_FALSE(restart_application().has_value());
  const std::vector<std::string> lines = errors.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("cannot restart the app: ")) << lines[0];
  // The reason's wording depends on the system, so the test asks only that some text follows the
  // prefix.
  EXPECT_GT(lines[0].size(), std::string_view("cannot restart the app: ").size());
}

}  // namespace
}  // namespace qel_platform_windows::app
