// Later starts of a running application, through the runner: two headless
// runners of the launches example share one per-user runtime folder. The
// second start hands its launch to the first and exits with 0; the first
// hears it in the script.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/linking/hand_over.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;
using namespace std::chrono_literals;

constexpr std::string_view kListening = "INFO js: launches: listening";

class Launches : public ::testing::Test {
 protected:
  // The example's bundle with a manifest of the test's own.
  std::string app_dir(bool single_instance) {
    const fs::path dir = scratch_.path() / (single_instance ? "single" : "several");
    fs::create_directories(dir);
    fs::copy_file(fs::path(QEL_EXAMPLES_BUILD_DIR) / "launches" / "bundle.qelc", dir / "bundle.qelc",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / "app.json") << R"({"id": "dev.qel.launches.test", "name": "Launches", "singleInstance": )"
                                    << (single_instance ? "true" : "false")
                                    << R"(, "schemes": ["myapp"], "fileTypes": [{"name": "Note", "extensions": ["note"]}]})";
    return dir.string();
  }

  EnvChanges env(const std::string& app) {
    fs::create_directories(scratch_.path() / "frames");
    fs::create_directories(scratch_.path() / "runtime");
    fs::permissions(scratch_.path() / "runtime", fs::perms::owner_all);
    EnvChanges changes = headless_app_env(app, scratch_.path().string());
    changes["XDG_RUNTIME_DIR"] = (scratch_.path() / "runtime").string();
    return changes;
  }

  // Waits until the running first start has said `line` (its script runs,
  // so it holds the lock and is about to take hand-overs).
  static bool wait_for(RunnerProcess& process, std::string_view line, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (process.output().find(line) != std::string::npos) return true;
      if (!process.running()) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Runs a later start from `folder` with the arguments.
  RunResult later_start(const std::vector<std::string>& args, const EnvChanges& changes, const fs::path& folder) {
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    RunnerProcess second(args, changes);
    fs::current_path(before);
    EXPECT_TRUE(second.started());
    return second.wait(30s);
  }

  TempDir scratch_;
};

TEST_F(Launches, ASingleInstanceAppHearsALaterStartsArgumentsAndFolder) {
  const EnvChanges changes = env(app_dir(true));
  RunnerProcess first({}, changes);
  ASSERT_TRUE(wait_for(first, kListening, 60s)) << first.output();

  const fs::path folder = scratch_.path() / "documents";
  fs::create_directories(folder);
  std::ofstream(folder / "todo.note") << "x";
  const RunResult second = later_start({"--flag", "todo.note"}, changes, folder);
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find(kListening), std::string::npos) << "the later start ran no script\n" << second.output;
  EXPECT_NE(second.output.find(std::string("INFO qel_platform_windows::linking: ") +
                               qel_platform_windows::linking::kSingleInstanceHandedOver),
            std::string::npos)
      << second.output;

  const std::string heard = "INFO js: second instance: [\"--flag\",\"todo.note\"] from " + folder.string();
  EXPECT_TRUE(wait_for(first, heard, 20s)) << first.output();
  first.kill();
}

TEST_F(Launches, AnotherAppHandsItsLinksToTheRunningOneInOrder) {
  const EnvChanges changes = env(app_dir(false));
  RunnerProcess first({}, changes);
  ASSERT_TRUE(wait_for(first, kListening, 60s)) << first.output();

  const RunResult second = later_start({"myapp://one", "MYAPP://two?x=1"}, changes, scratch_.path());
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find(std::string("INFO qel_platform_windows::linking: ") +
                               qel_platform_windows::linking::kLinksHandedOver),
            std::string::npos)
      << second.output;
  ASSERT_TRUE(wait_for(first, "INFO js: opened MYAPP://two?x=1", 20s)) << first.output();
  EXPECT_TRUE(lines_in_order(first.output(), {"INFO js: opened myapp://one", "INFO js: opened MYAPP://two?x=1"}))
      << first.output();

  // A start without links opens an instance of its own.
  RunnerProcess plain({}, changes);
  EXPECT_TRUE(wait_for(plain, kListening, 60s)) << plain.output();
  plain.kill();
  first.kill();
}

// The per-user lock folder ("qel" in the runtime folder) is open to others,
// as a folder someone else made there would be: the lock is refused, and
// each start of a single-instance app says that it runs on its own: a second
// start while the first runs is a second instance, and says why.
TEST_F(Launches, AStartWhoseInstanceLockIsRefusedSaysItRunsOnItsOwn) {
  const EnvChanges changes = env(app_dir(true));
  const fs::path lock_folder = scratch_.path() / "runtime" / "qel";
  fs::create_directories(lock_folder);
  fs::permissions(lock_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const std::string said = "WARN qel_platform_windows::linking: " +
                           fmt::format(fmt::runtime(qel_platform_windows::linking::kNoInstanceLock), "Access is denied.");
  RunnerProcess first({}, changes);
  ASSERT_TRUE(wait_for(first, kListening, 60s)) << first.output();
  EXPECT_NE(first.output().find(said), std::string::npos) << first.output();
  RunnerProcess second({}, changes);
  ASSERT_TRUE(wait_for(second, kListening, 60s)) << second.output();
  EXPECT_NE(second.output().find(said), std::string::npos) << second.output();
  second.kill();
  first.kill();
}

}  // namespace
}  // namespace runner
