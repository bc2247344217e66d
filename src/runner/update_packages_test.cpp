// Update packages through the whole program, with APPDATA in a temporary
// folder: a signed package downloaded as `next.qelpkg` runs on trial, is
// installed once its (shortened) trial ends, and runs as the installed
// package at the next start; a package whose script throws as it starts
// ends its trial as failed, and the next start goes back to the shipped
// bundle.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "qel_engine/updates/install.h"
#include "runner/testing/in_process.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"
#include "runner/testing/update_fixtures.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

constexpr std::string_view kRunningPackage =
    "INFO qel_engine::updates: running package dev.qel.scenario 1.1.0 (build 2), shipped build 1";


os::window::LResult pass_on(int code, os::window::WParam wparam, os::window::LParam lparam) {
  return os::window::call_next_hook(code, wparam, lparam);
}

class UpdatePackagesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.compiled());
    write_updater_config(app_.dir());
    fs::create_directories(scratch_.path() / "frames");
    fs::create_directories(updates());
  }
  fs::path updates() const { return roaming_data(scratch_.path()) / "dev.qel.scenario" / "updates"; }
  void download(std::string_view package) const {
    std::ofstream(updates() / "next.qelpkg", std::ios::binary) << update_fixture(package);
  }
  // A run of the program that is killed once it logged `line` and, when
  // given, `done` holds: a line logged before the step it announces does
  // not show that step done.
  RunResult run_until(std::string_view line, const std::function<bool()>& done = nullptr) const {
    const EnvChanges env = headless_app_env(app_.dir().string(), scratch_.path().string());
    RunResult run = run_runner({}, env, std::chrono::seconds(20), [line, &done](const std::string& output) {
      return output.find(line) != std::string::npos && (!done || done());
    });
    EXPECT_TRUE(run.ended_by_until) << run.output;
    return run;
  }

  TestApp app_{kUpdatesShippedScript};
  TempDir scratch_;
};

// A stored revocation list whose signature does not verify revokes
// nothing; the start says so once, with the verifier's reason, and the
// package it would have revoked runs.
TEST_F(UpdatePackagesRun, ATamperedStoredRevocationListIsLoggedOnceAtStart) {
  std::string tampered = read_whole(source_dir() / "src/qel_package/package/testdata/list_revoked_release_key.json");
  const std::size_t at = tampered.find("z0CY");
  ASSERT_NE(at, std::string::npos);
  tampered[at + 1] = '1';
  fs::create_directories(updates() / "trust");
  std::ofstream(updates() / "trust" / "qel-trust.json") << fmt::format(R"({{"revocations": {}, "builds": {{}}}})", tampered);
  download("runs.qelpkg");
  const RunResult run = run_until(kRunningPackage);
  constexpr std::string_view kRefused =
      "WARN qel_engine::updates: updates: the stored revocation list does not count, so nothing is revoked: the "
      "signature does not verify";
  EXPECT_TRUE(lines_in_order(run.output, {std::string(kRefused), std::string(kRunningPackage)})) << run.output;
  const std::size_t first = run.output.find(kRefused);
  EXPECT_EQ(run.output.find(kRefused, first + 1), std::string::npos) << run.output;
}

TEST_F(UpdatePackagesRun, ADownloadRunsOnTrialIsInstalledAndThenRunsInstalled) {
  download("runs.qelpkg");
  // A run that ends before its trial does leaves the trial open.
  const RunResult on_trial = run_until("INFO js: package 1.1.0 runs");
  EXPECT_TRUE(lines_in_order(on_trial.output, {std::string(kRunningPackage), "INFO js: package 1.1.0 runs"}))
      << on_trial.output;
  EXPECT_EQ(on_trial.output.find("the shipped bundle runs"), std::string::npos) << on_trial.output;
  EXPECT_TRUE(fs::exists(updates() / "trying.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));

  // That trial counts as never ended: the next start rolls it back.
  download("runs.qelpkg");
  const RunResult again = run_until("INFO js: package 1.1.0 runs");
  EXPECT_TRUE(lines_in_order(again.output, {"WARN qel_engine::updates: updates: the package started last never ran "
                                            "10s without a fatal error; it is deleted and the app goes back",
                                            std::string(kRunningPackage)}))
      << again.output;

  // A run in this process, whose trial is shortened, installs it.
  download("runs.qelpkg");
  qel_engine::updates::set_trial_sleeper([] {});
  const int status = run_in_process(app_.dir(), scratch_.path(), pass_on,
                                    {{"QEL_OS_FRAMES_DIR", (scratch_.path() / "frames").string()}});
  EXPECT_EQ(status, 0);
  // The file moves, then the build is recorded.
  const fs::path store = updates() / "trust" / "qel-trust.json";
  for (int i = 0; i < 500 && !(fs::exists(updates() / "current.qelpkg") && fs::exists(store)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  qel_engine::updates::set_trial_sleeper(nullptr);
  EXPECT_TRUE(fs::exists(updates() / "current.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
  EXPECT_NE(read_whole(store).find("\"dev.qel.scenario\": 2"), std::string::npos);

  const RunResult installed = run_until("INFO js: package 1.1.0 runs");
  EXPECT_TRUE(lines_in_order(installed.output, {std::string(kRunningPackage), "INFO js: package 1.1.0 runs"}))
      << installed.output;
  EXPECT_EQ(installed.output.find("never ran"), std::string::npos) << installed.output;
  EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
  EXPECT_TRUE(fs::exists(updates() / "current.qelpkg"));
}

// A file put in the trial's place while the package runs is not what was
// verified and tried: the trial's end installs nothing, records no build,
// and the next start goes back to the shipped bundle.
TEST_F(UpdatePackagesRun, AFileSwappedInDuringTheTrialIsNotInstalled) {
  download("runs.qelpkg");
  std::atomic<bool> swapped{false};
  qel_engine::updates::set_trial_sleeper([&] {
    std::ofstream(updates() / "trying.qelpkg", std::ios::binary) << update_fixture("no_files.qelpkg");
    swapped = true;
  });
  const int status = run_in_process(app_.dir(), scratch_.path(), pass_on,
                                    {{"QEL_OS_FRAMES_DIR", (scratch_.path() / "frames").string()}});
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 500 && !swapped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The trial's end runs right after the swap; give it its moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  qel_engine::updates::set_trial_sleeper(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "trust" / "qel-trust.json"));
  EXPECT_EQ(read_whole(updates() / "trying.qelpkg"), update_fixture("no_files.qelpkg"));

  const RunResult next_start = run_until("INFO js: the shipped bundle runs");
  EXPECT_TRUE(lines_in_order(next_start.output, {"WARN qel_engine::updates: updates: the package started last never "
                                                 "ran 10s without a fatal error; it is deleted and the app goes back",
                                                 "INFO js: the shipped bundle runs"}))
      << next_start.output;
  EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
}

TEST_F(UpdatePackagesRun, APackageThatThrowsAtStartGoesBackToTheShippedBundle) {
  download("throws.qelpkg");
  // The failed trial logs its end, then removes the tried file.
  const RunResult failed =
      run_until("the next launch goes back", [&] { return !fs::exists(updates() / "trying.qelpkg"); });
  EXPECT_TRUE(lines_in_order(failed.output,
                             {"INFO qel_engine::updates: running package dev.qel.scenario 1.2.0 (build 3), shipped build 1",
                              "ERROR qel_engine::updates: updates: package dev.qel.scenario build 3 failed (Error: the "
                              "package is broken"}))
      << failed.output;
  EXPECT_FALSE(fs::exists(updates() / "trying.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "current.qelpkg"));

  const RunResult shipped = run_until("INFO js: the shipped bundle runs");
  EXPECT_EQ(shipped.output.find("running package"), std::string::npos) << shipped.output;
}

// An installed package's header grants are narrowed by what the shipped
// folder grants: the app without a capabilities file has the default
// grants, which start no process, so the header's own /bin/sh grant does
// not let the package start it; a shipped file that grants /bin/sh does.
TEST_F(UpdatePackagesRun, APackageCannotGrantItselfMoreThanTheShippedApp) {
  struct Case {
    const char* name;
    std::optional<std::string> capabilities;  // the shipped file; none: absent
    std::string said;
  };
  const Case cases[] = {
      {"no capabilities file", std::nullopt, "INFO js: shell refused: "},
      {"a file that grants /bin/sh", R"({"process": {"execute": ["/bin/sh"]}})", "INFO js: shell: the shell ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(app_.dir() / "capabilities.json");
    if (c.capabilities) std::ofstream(app_.dir() / "capabilities.json") << *c.capabilities;
    fs::remove_all(updates());
    fs::create_directories(updates());
    std::ofstream(updates() / "current.qelpkg", std::ios::binary) << update_fixture("widens.qelpkg");
    const RunResult run = run_until("INFO js: shell");
    EXPECT_TRUE(lines_in_order(run.output, {std::string(kRunningPackage), c.said})) << run.output;
    if (!c.capabilities) EXPECT_EQ(run.output.find("the shell ran"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace runner
