// The application's restart through the runner: the restart example asks
// to restart a second after it starts; the runner exits with 0 and starts
// a second runner with the same arguments, which waits for the first to end
// (QEL_RESTART_AFTER names it) and then runs the application it finds in
// the application directory. The test puts the hello example there once
// the first runner has loaded its own, so that the second one ends through
// the close switch instead of restarting again.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;
using namespace std::chrono_literals;

constexpr std::string_view kRestartsAs = "the app restarts as process ";

std::size_t restart_lines(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The arguments of a running process, its program first.
std::vector<std::string> command_line_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Whether the process still runs (an ended one not yet reaped counts as
// ended).
bool alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

template <class Done>
bool wait_for(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void copy_app(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

TEST(AppRestartTest, ARestartEndsWithZeroAndStartsTheRunnerAgainWithTheSameArguments) {
  TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  const fs::path app = scratch.path() / "app";
  const fs::path next = scratch.path() / "next";
  copy_app(fs::path(QEL_EXAMPLES_BUILD_DIR) / "restart", app);
  copy_app(fs::path(QEL_EXAMPLES_BUILD_DIR) / "hello", next);

  EnvChanges env = headless_app_env(app.string(), scratch.path().string());
  env["QEL_LOG"] = "info,qel_platform_windows::app=debug,runner=debug";
  // Only the second instance has views to count: the hello example ends
  // after its fifth frame.
  env["QEL_CLOSE_AFTER_FRAMES"] = "5";
  const std::vector<std::string> args{"--first", "two words", ""};
  RunnerProcess first(args, env);
  ASSERT_TRUE(first.started());

  // The first instance has its bundle: the directory now holds the app the
  // second one runs.
  ASSERT_TRUE(wait_for([&] { return first.output().find("INFO js: the app restarts soon") != std::string::npos; }, 30s))
      << first.output();
  fs::rename(app, scratch.path() / "old");
  fs::rename(next, app);

  const RunResult ended = first.wait(30s);
  ASSERT_EQ(ended.status, 0) << ended.output;
  const std::size_t at = ended.output.find(kRestartsAs);
  ASSERT_NE(at, std::string::npos) << ended.output;
  pid_t second = 0;
  const char* digits = ended.output.data() + at + kRestartsAs.size();
  ASSERT_EQ(std::from_chars(digits, ended.output.data() + ended.output.size(), second).ec, std::errc{});
  ASSERT_GT(second, 0);

  // The same program and arguments (the second instance runs the hello
  // example for five frames after the first ended, long enough to be seen).
  const std::vector<std::string> seen = command_line_of(second);
  ASSERT_EQ(seen.size(), args.size() + 1) << "the second instance ended before it could be seen";
  EXPECT_EQ(fs::canonical(seen[0]), fs::canonical(QEL_RUNNER_PATH));
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), args);

  const bool second_ended = wait_for([&] { return !alive(second); }, 60s);
  if (!second_ended) ::kill(second, SIGKILL);
  ASSERT_TRUE(second_ended) << first.output();

  // The second instance waited for the first, named by QEL_RESTART_AFTER,
  // and ran to its own end without restarting again.
  const std::string output = first.output();
  EXPECT_NE(output.find("waiting for process " + std::to_string(first.pid()) + " to end: this instance restarts it"),
            std::string::npos)
      << output;
  EXPECT_EQ(restart_lines(output, kRestartsAs), 1u) << output;
  EXPECT_EQ(restart_lines(output, "INFO js: restarting"), 1u) << output;
  EXPECT_EQ(output.find("cannot restart the app"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
