// The signed-package path through the whole program, against a disk and a
// server that do not play fair: an application run headless by the
// qel-runner executable, with an installed package (build 2 of
// dev.qel.scenario, signed under the fixtures' root a) in the updates
// folder of a scratch APPDATA. Each case is refused with its reason, and
// the installed package still runs.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TempDir;
using namespace testing_support;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixture(std::string_view name) {
  return read_file(fs::path(QEL_SOURCE_DIR) / "src/qel_engine/updates/testdata" / name);
}

constexpr std::string_view kPackageRuns = "INFO js: package 1.1.0 runs";
constexpr std::string_view kRunningPackage =
    "INFO qel_engine::updates: running package dev.qel.scenario 1.1.0 (build 2), shipped build 1";

// The shipped application: it says so, and with a feed address it checks
// the feed and downloads what it offers.
class UpdatePathRun : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(scratch_.path() / "frames"); }

  void make_app(std::string_view feed = "") {
    std::string script = R"(import { mount } from "qel";
import { element } from "qel:rt";
import { checkForPackage, downloadPackage } from "qel/updater";
console.log("shipped runs");
)";
    if (!feed.empty()) {
      script += "checkForPackage({ url: \"" + std::string(feed) + R"(" })
  .then(p => downloadPackage())
  .then(() => console.log("landed"), e => console.log("failed: " + e.message));
)";
    }
    script += "mount(() => element(\"view\"));\n";
    app_ = std::make_unique<TestApp>(script);
    ASSERT_TRUE(app_->compiled());
    fs::create_directories(app_->dir() / "assets");
    std::ofstream(app_->dir() / "assets" / "qel-updater.json")
        << R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "owner/repo", "packages": {"roots": [")"
        << read_file(fs::path(QEL_SOURCE_DIR) / "src/qel_package/package/testdata/root_a.key") << R"("]}})";
  }
  fs::path updates() const { return roaming_data(scratch_.path()) / "dev.qel.scenario" / "updates"; }
  void place(std::string_view name, const std::string& bytes) const {
    fs::create_directories(updates());
    std::ofstream(updates() / name, std::ios::binary) << bytes;
  }
  // One run, until the script shows which application runs (and, with a
  // feed, how the download ended).
  RunResult run(std::string_view until = "") {
    const EnvChanges env = headless_app_env(app_->dir().string(), scratch_.path().string());
    const std::string wait(until);
    RunResult result = run_runner({}, env, std::chrono::seconds(30), [&](const std::string& output) {
      if (!wait.empty()) return output.find(wait) != std::string::npos;
      return output.find(kPackageRuns) != std::string::npos || output.find("INFO js: shipped runs") != std::string::npos;
    });
    EXPECT_TRUE(result.ended_by_until) << result.output;
    return result;
  }

  TempDir scratch_;
  std::unique_ptr<TestApp> app_;
};

// A next package far larger than memory (a sparse file behind a good
// header) is refused from its head, deleted, and the installed package
// runs; the start after it meets no such file.
TEST_F(UpdatePathRun, AHugeDownloadedFileIsRefusedFromItsHeadAndTheInstalledPackageRuns) {
  make_app();
  place("current.qelpkg", fixture("runs.qelpkg"));
  const std::string good = fixture("throws.qelpkg");
  place("next.qelpkg", good.substr(0, 600));
  fs::resize_file(updates() / "next.qelpkg", uint64_t{64} << 30);
  const RunResult first = run();
  EXPECT_TRUE(lines_in_order(first.output, {"WARN qel_engine::updates: updates: downloaded package refused: not a "
                                            "valid qel package: ",
                                            kRunningPackage, kPackageRuns}));
  EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));
  const RunResult second = run();
  EXPECT_TRUE(lines_in_order(second.output, {kRunningPackage, kPackageRuns}));
  EXPECT_EQ(second.output.find("refused"), std::string::npos) << second.output;
}

// An extracted asset changed on the disk is noticed at the next start, and
// the folder is extracted again from the package before anything is
// served; so is a folder planted before the package's first start.
TEST_F(UpdatePathRun, AChangedExtractedAssetIsExtractedAgainBeforeItIsServed) {
  make_app();
  place("current.qelpkg", fixture("runs.qelpkg"));
  const RunResult first = run();
  EXPECT_TRUE(lines_in_order(first.output, {kRunningPackage, kPackageRuns}));
  fs::path greeting;
  for (const auto& entry : fs::recursive_directory_iterator(updates() / "packages")) {
    if (entry.path().filename() == "greeting.txt") greeting = entry.path();
  }
  ASSERT_FALSE(greeting.empty());
  std::ofstream(greeting) << "replaced";
  const RunResult second = run();
  EXPECT_TRUE(lines_in_order(second.output, {"does not hold the package's files (`greeting.txt` does not match its "
                                             "hash); it is extracted again",
                                             kRunningPackage, kPackageRuns}));
  EXPECT_EQ(read_file(greeting), "hello from the package\n");
}

// A validly signed older build in the download's place, with the trust
// store gone: the installed build 3 is the floor, so build 2 is refused
// and build 3 still runs.
TEST_F(UpdatePathRun, AnOlderSignedBuildDoesNotReplaceTheInstalledOneWhenTheStoreIsGone) {
  make_app();
  place("current.qelpkg", fixture("runs_3.qelpkg"));
  place("next.qelpkg", fixture("runs.qelpkg"));
  fs::remove_all(updates() / "trust");
  const RunResult run_result = run("INFO js: package 1.2.0 runs");
  EXPECT_TRUE(lines_in_order(run_result.output,
                             {"WARN qel_engine::updates: updates: downloaded package refused: its build 2 is not newer "
                              "than the installed build 3",
                              "INFO qel_engine::updates: running package dev.qel.scenario 1.2.0 (build 3), shipped "
                              "build 1",
                              "INFO js: package 1.2.0 runs"}));
  EXPECT_EQ(read_file(updates() / "current.qelpkg"), fixture("runs_3.qelpkg"));
  EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));
}

// A server that ends the package early without naming its length, and one
// that streams far past the feed's size: the script's promise rejects with
// the reason, nothing lands, and the next start runs what it ran before.
TEST_F(UpdatePathRun, ADownloadThatCannotBeThePackageIsRejectedAndNothingLands) {
  const std::string good = fixture("throws.qelpkg");
  struct Case {
    const char* name;
    std::string feed;
    std::string body;  // the whole answer
    std::string failure;
  };
  const Case cases[] = {
      {"cut short without a length", R"({"version":"1.2.0","build":3,"url":"/p.qelpkg"})",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + good.substr(0, good.size() - 10),
       "failed: the downloaded package is refused: not a valid qel package: the file table does not match the data"},
      {"past the feed's size", R"({"version":"1.2.0","build":3,"url":"/p.qelpkg","size":700})",
       RoutingServer::answer(200, {}, good + std::string(1 << 20, 'x')),
       "failed: the package passes 700 bytes, the most the feed named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(roaming_data(scratch_.path()));
    RoutingServer server([&](const RoutingServer::Request& r) {
      if (r.target == "/feed.json") return RoutingServer::answer(200, {}, c.feed);
      return r.target == "/p.qelpkg" ? c.body : RoutingServer::answer(404);
    });
    make_app(server.url("/feed.json"));
    place("current.qelpkg", fixture("runs.qelpkg"));
    // The installed package runs; the shipped app, which downloads, runs
    // only once the installed one is gone.
    EXPECT_TRUE(lines_in_order(run().output, {kRunningPackage, kPackageRuns}));
    fs::remove(updates() / "current.qelpkg");
    const RunResult shipped = run("INFO js: failed");
    EXPECT_TRUE(lines_in_order(shipped.output, {"INFO js: shipped runs", "INFO js: " + c.failure})) << shipped.output;
    EXPECT_FALSE(fs::exists(updates() / "next.qelpkg"));
    EXPECT_FALSE(fs::exists(updates() / "next-3.qelpkg.part"));
  }
}

}  // namespace
}  // namespace runner
