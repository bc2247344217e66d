// The update path and the storage file against bad luck and a hostile
// local folder, through the whole program: qel-runner runs headless over a
// scratch data folder with a preloaded library (testing/fault_shim/) that
// stops it with SIGKILL, or fails the call with ENOSPC or EIO, at each
// write, sync, rename and link it makes in the folder in turn; a fresh
// start then runs a package it verified, and no good package is lost. The
// same library swaps a file in at the install, shortens the trial's wait
// for two runners started together, and the storage file's writer faces
// the same table.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"
#include "runner/testing/update_fixtures.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::RoutingServer;
using qel_engine::testing::TempDir;
using namespace testing_support;

constexpr std::string_view kShippedRuns = "INFO js: the shipped bundle runs";
constexpr std::string_view kBuild2Runs = "INFO js: package 1.1.0 runs";
constexpr std::string_view kBuild3Runs = "INFO js: package 1.2.0 runs";
constexpr std::string_view kInstalled = "is healthy: installed";
constexpr std::string_view kCannotInstall = "cannot install the healthy package";
constexpr std::string_view kTrialElsewhere = "another runner has a package on trial";
constexpr std::string_view kStoreUnread =
    "WARN qel_engine::updates: updates: the trust store does not read: the installed package runs checked against "
    "the app's roots alone, and a downloaded package waits for a start that reads the store";

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// What the preloaded library is asked to do in one run.
struct Shim {
  std::string within;      // the folder whose calls count
  fs::path log;            // where it lists them
  std::string action;      // kill, ENOSPC, EIO, swap; empty: only count
  long at = 0;             // the counted call acted on
  std::string match;       // or the first whose path holds one of these
  std::string swap;        // "from|to"
  int sleep_ms = 300;      // the trial's ten seconds
  bool create = false;     // the making of a file counts too
  bool as_user = false;    // the owner's permission bits hold, also for root
};

EnvChanges with_shim(EnvChanges env, const Shim& shim) {
  env["LD_PRELOAD"] = QEL_FAULT_SHIM_PATH;
  // A sanitizer build's runtime must otherwise come first.
  const char* given = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string("verify_asan_link_order=0") + (given && *given ? std::string(":") + given : "");
  env["QEL_SHIM_SLEEP_MS"] = std::to_string(shim.sleep_ms);
  if (!shim.within.empty()) env["QEL_SHIM_WITHIN"] = shim.within;
  if (!shim.log.empty()) env["QEL_SHIM_LOG"] = shim.log.string();
  if (!shim.action.empty()) env["QEL_SHIM_DO"] = shim.action;
  if (shim.at > 0) env["QEL_SHIM_AT"] = std::to_string(shim.at);
  if (!shim.match.empty()) env["QEL_SHIM_MATCH"] = shim.match;
  if (!shim.swap.empty()) env["QEL_SHIM_SWAP"] = shim.swap;
  if (shim.create) env["QEL_SHIM_CREATE"] = "1";
  if (shim.as_user) env["QEL_SHIM_AS_USER"] = "1";
  return env;
}

// Runs the program until it died, or until `done` holds and the shim's log
// has not grown for a while (the run did what it was going to do); then
// ends it. The output.
std::string run_settled(const EnvChanges& env, const fs::path& log,
                        const std::function<bool(const std::string&)>& done) {
  RunnerProcess process({}, env);
  if (!process.started()) return "(not started)";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  auto quiet_since = std::chrono::steady_clock::now();
  uintmax_t last_size = 0;
  while (process.running() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code ec;
    const uintmax_t size = log.empty() ? 0 : fs::file_size(log, ec);
    const auto now = std::chrono::steady_clock::now();
    if (size != last_size) {
      last_size = size;
      quiet_since = now;
    }
    if (now - quiet_since > std::chrono::milliseconds(800) && done(process.output())) break;
  }
  process.kill();
  return process.output();
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits (20 s at most) until the process's output satisfies `done`.
bool wait_until(const RunnerProcess& process, const std::function<bool(const std::string&)>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done(process.output()) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done(process.output());
}

bool wait_for_text(const RunnerProcess& process, std::string_view text) {
  return wait_until(process, [text](const std::string& output) { return has(output, text); });
}

// One case of a fault table: the counted call it acts on (from 0), the
// shim's action and the case's own number (for a folder of its own). Its
// answer is what went wrong; empty when the case held.
using FaultCase = std::function<std::string(size_t call, const std::string& action, size_t index)>;

// Runs `check` for each call of the census with each action, a few cases at
// a time, and expects each to hold; a failure names its action and call.
void expect_fault_table(const std::vector<std::string>& calls, const FaultCase& check) {
  constexpr const char* kActions[] = {"kill", "ENOSPC", "EIO"};
  const size_t count = calls.size() * std::size(kActions);
  std::vector<std::string> failures(count);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      for (size_t index; (index = next++) < count;) {
        const size_t call = index / std::size(kActions);
        const std::string action = kActions[index % std::size(kActions)];
        std::string failure = check(call, action, index);
        if (!failure.empty()) failures[index] = fmt::format("{} at call {} ({}): {}", action, call + 1, calls[call], failure);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& failure : failures) EXPECT_TRUE(failure.empty()) << failure;
}

// The extracted file under `packages` of the folder named `name`; empty
// when there is none.
fs::path extracted_file(const fs::path& updates, std::string_view name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(updates / "packages", ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (it->path().filename() == name) return it->path();
  }
  return {};
}

// The shipped app declares root a; each case has its own data folder.
class UpdateFaultsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.compiled());
    write_updater_config(app_.dir());
  }

  // A data folder of its own under the test's scratch folder.
  struct Folder {
    fs::path scratch;
    fs::path updates() const { return roaming_data(scratch) / "dev.qel.scenario" / "updates"; }
    void place(std::string_view name, const std::string& bytes) const {
      fs::create_directories((updates() / name).parent_path());
      std::ofstream(updates() / name, std::ios::binary) << bytes;
    }
  };
  Folder folder(std::string_view name) const {
    Folder made{scratch_.path() / name};
    fs::remove_all(made.scratch);
    fs::create_directories(made.scratch / "frames");
    return made;
  }
  EnvChanges env(const Folder& f) const { return headless_app_env(app_.dir().string(), f.scratch.string()); }

  // A run with the shim until the app runs and any trial it started ended.
  std::string run_shimmed(const Folder& f, const Shim& shim) const {
    const fs::path updates = f.updates();
    return run_settled(with_shim(env(f), shim), shim.log, [updates](const std::string& output) {
      const bool runs = has(output, kShippedRuns) || has(output, kBuild2Runs) || has(output, kBuild3Runs);
      return runs && (!fs::exists(updates / "trying.qelpkg") || has(output, kInstalled) ||
                      has(output, kCannotInstall));
    });
  }
  // A plain start, until the app says what runs.
  std::string fresh_start(const Folder& f) const {
    const RunResult result = run_runner({}, env(f), std::chrono::seconds(20), [](const std::string& output) {
      return has(output, kShippedRuns) || has(output, kBuild2Runs) || has(output, kBuild3Runs);
    });
    return result.output;
  }

  // Runs the package that starts its asset program and reads its asset
  // file every quarter second (granted both by the shipped folder), until
  // it read the file once; then `body` with the running process and the
  // two extracted files.
  void run_uses(std::string_view name,
                const std::function<void(RunnerProcess&, const fs::path& tool, const fs::path& greeting)>& body) {
    std::ofstream(app_.dir() / "capabilities.json")
        << R"({"process": {"execute": ["asset:/@app/tool.sh"]}, "fs": {"read": ["${dataDir}"]}})";
    const Folder f = folder(name);
    f.place("current.qelpkg", update_fixture("uses.qelpkg"));
    RunnerProcess process({}, env(f));
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(wait_for_text(process, ": hello from the package")) << process.output();
    const fs::path tool = extracted_file(f.updates(), "tool.sh");
    const fs::path greeting = extracted_file(f.updates(), "greeting.txt");
    ASSERT_FALSE(tool.empty() || greeting.empty()) << process.output();
    body(process, tool, greeting);
    process.kill();
  }

  TestApp app_{kUpdatesShippedScript};
  TempDir scratch_;
};

// The build the store records for the app; 0 when none.
uint64_t recorded_build(const fs::path& updates) {
  const std::string text = read_whole(updates / "trust" / "qel-trust.json");
  const size_t at = text.find("\"dev.qel.scenario\": ");
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + 20));
}

// Each counted call of a download's trial and install (build 3 over the
// installed build 2), and of an installed package's first start (its files
// extracted, its build recorded), is the point of a SIGKILL, an ENOSPC and
// an EIO in turn. After each, a fresh start runs a package (never the
// shipped bundle), build 3 whenever it was installed, the installed file
// is one of the two packages and the store never records a build above
// it.
TEST_F(UpdateFaultsRun, AStopOrADiskFailureAtAnyStepLeavesAPackageThatRuns) {
  struct Scenario {
    const char* name;
    std::function<void(const Folder&)> prepare;
  };
  const Scenario scenarios[] = {
      {"trial and install",
       [](const Folder& f) {
         f.place("current.qelpkg", update_fixture("runs.qelpkg"));
         f.place("next.qelpkg", update_fixture("runs_3.qelpkg"));
         f.place("trust/qel-trust.json", R"({"revocations": null, "builds": {"dev.qel.scenario": 2}})");
       }},
      {"first start of an installed package",
       [](const Folder& f) { f.place("current.qelpkg", update_fixture("runs.qelpkg")); }},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // The census: every counted call of an undisturbed run, in order.
    const Folder census = folder("census");
    scenario.prepare(census);
    const fs::path census_log = census.scratch / "calls.txt";
    const std::string census_output =
        run_shimmed(census, Shim{.within = census.updates().string(), .log = census_log});
    const std::vector<std::string> calls = lines_of(census_log);
    ASSERT_FALSE(calls.empty()) << census_output;
    std::string listed;
    for (const std::string& call : calls) listed += call + "\n";
    // The store's save is among the calls in both scenarios.
    EXPECT_TRUE(has(listed, "rename ") && has(listed, "qel-trust.json")) << listed;

    expect_fault_table(calls, [&](size_t call, const std::string& action, size_t index) {
      const Folder f = folder(fmt::format("case-{}", index));
      scenario.prepare(f);
      const fs::path log = f.scratch / "calls.txt";
      const std::string faulted = run_shimmed(
          f, Shim{.within = f.updates().string(), .log = log, .action = action, .at = static_cast<long>(call + 1)});
      const std::string installed = read_whole(f.updates() / "current.qelpkg");
      const std::string next = fresh_start(f);
      std::vector<std::string> faults;
      if (!has(next, kBuild2Runs) && !has(next, kBuild3Runs)) faults.push_back("no package ran");
      if (installed == update_fixture("runs_3.qelpkg") && !has(next, kBuild3Runs)) {
        faults.push_back("the installed build 3 did not run");
      }
      const std::string current = read_whole(f.updates() / "current.qelpkg");
      const uint64_t current_build =
          current == update_fixture("runs_3.qelpkg") ? 3 : current == update_fixture("runs.qelpkg") ? 2 : 0;
      if (current_build == 0) faults.push_back("current.qelpkg is no longer a good package");
      if (recorded_build(f.updates()) > current_build) {
        faults.push_back(fmt::format("the store records build {} above the installed {}",
                                     recorded_build(f.updates()), current_build));
      }
      if (faults.empty()) return std::string();
      std::string text;
      for (const std::string& fault : faults) text += fault + "; ";
      return text + "\n--- faulted run:\n" + faulted + "\n--- next start:\n" + next;
    });
  }
}

// The download under the same table: the shipped app checks a loopback
// feed and downloads build 2. Whatever step of writing, flushing and
// moving the file is stopped or fails, the folder holds no next package or
// a whole one: a fresh start then runs that package on trial, and never
// refuses a torn download.
TEST_F(UpdateFaultsRun, AStopOrADiskFailureInTheDownloadLeavesNoPartOfANextPackage) {
  const std::string package = update_fixture("runs.qelpkg");
  RoutingServer server([&](const RoutingServer::Request& r) {
    if (r.target == "/feed.json") {
      return RoutingServer::answer(
          200, {}, fmt::format(R"({{"version":"1.1.0","build":2,"url":"/p.qelpkg","size":{}}})", package.size()));
    }
    return r.target == "/p.qelpkg" ? RoutingServer::answer(200, {}, package) : RoutingServer::answer(404);
  });
  TestApp downloader(fmt::format(R"(import {{ mount }} from "qel";
import {{ element }} from "qel:rt";
import {{ checkForPackage, downloadPackage }} from "qel/updater";
console.log("the shipped bundle runs");
checkForPackage({{ url: "{}" }})
  .then(() => downloadPackage())
  .then(() => console.log("landed"), e => console.log("failed: " + e.message));
mount(() => element("view"));
)",
                                 server.url("/feed.json")));
  ASSERT_TRUE(downloader.compiled());
  write_updater_config(downloader.dir());
  const auto run = [&](const Folder& f, const Shim& shim) {
    return run_settled(with_shim(headless_app_env(downloader.dir().string(), f.scratch.string()), shim), shim.log,
                       [](const std::string& output) { return has(output, "INFO js: landed") || has(output, "INFO js: failed: "); });
  };
  const Folder census = folder("download-census");
  fs::create_directories(census.updates());
  const fs::path census_log = census.scratch / "calls.txt";
  const std::string census_output = run(census, Shim{.within = census.updates().string(), .log = census_log});
  ASSERT_TRUE(has(census_output, "INFO js: landed")) << census_output;
  const std::vector<std::string> calls = lines_of(census_log);
  ASSERT_FALSE(calls.empty()) << census_output;
  expect_fault_table(calls, [&](size_t call, const std::string& action, size_t index) {
    const Folder f = folder(fmt::format("download-{}", index));
    fs::create_directories(f.updates());
    const std::string faulted = run(f, Shim{.within = f.updates().string(),
                                            .log = f.scratch / "calls.txt",
                                            .action = action,
                                            .at = static_cast<long>(call + 1)});
    const bool landed = fs::exists(f.updates() / "next.qelpkg");
    std::string why;
    if (landed && read_whole(f.updates() / "next.qelpkg") != package) why = "a next package that is not the whole file";
    const std::string next = fresh_start(f);
    if (has(next, "downloaded package refused")) why += "; the fresh start refused the download";
    if (landed && !has(next, kBuild2Runs)) why += "; the landed package did not run";
    if (why.empty()) return why;
    return fmt::format("{}\n--- faulted run:\n{}\n--- next start:\n{}", why, faulted, next);
  });
}

// Two runners started together over one data folder with a download
// waiting: one takes it on trial, the other leaves the trial alone (and
// runs the installed package), the trial ends installed, and the next
// start runs the new build.
TEST_F(UpdateFaultsRun, TwoRunnersStartedTogetherKeepTheTrial) {
  const Folder f = folder("together");
  f.place("current.qelpkg", update_fixture("runs.qelpkg"));
  f.place("next.qelpkg", update_fixture("runs_3.qelpkg"));
  const EnvChanges shimmed = with_shim(env(f), Shim{.sleep_ms = 2000});
  RunnerProcess first({}, shimmed);
  RunnerProcess second({}, shimmed);
  ASSERT_TRUE(first.started() && second.started());
  // The second may hand over to the first once its choice is made (one
  // instance per app); the choice is logged either way.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  while (std::chrono::steady_clock::now() < limit && !has(first.output() + second.output(), kInstalled)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string outputs = "--- first:\n" + first.output() + "\n--- second:\n" + second.output();
  first.kill();
  second.kill();
  EXPECT_TRUE(has(outputs, kInstalled)) << outputs;
  EXPECT_TRUE(has(outputs, kTrialElsewhere)) << outputs;
  EXPECT_FALSE(has(outputs, "never ran")) << outputs;
  EXPECT_FALSE(has(outputs, kShippedRuns)) << outputs;
  EXPECT_EQ(read_whole(f.updates() / "current.qelpkg"), update_fixture("runs_3.qelpkg"));
  const std::string next = fresh_start(f);
  EXPECT_TRUE(has(next, kBuild3Runs)) << next;
}

// A validly signed package swapped into the trial's place at the moment
// the trial's end installs (after the tried file was hashed): what was
// hashed is what is installed, or nothing is; the swapped package never
// runs.
TEST_F(UpdateFaultsRun, AFileSwappedInAsTheTrialEndsIsNeverInstalled) {
  const Folder f = folder("swap");
  f.place("current.qelpkg", update_fixture("runs.qelpkg"));
  f.place("next.qelpkg", update_fixture("runs_3.qelpkg"));
  f.place("swapped.qelpkg", update_fixture("throws.qelpkg"));
  const fs::path log = f.scratch / "calls.txt";
  const std::string faulted =
      run_shimmed(f, Shim{.within = f.updates().string(),
                          .log = log,
                          .action = "swap",
                          .match = "current.qelpkg|qel-trust",
                          .swap = (f.updates() / "swapped.qelpkg").string() + "|" +
                                  (f.updates() / "trying.qelpkg").string()});
  EXPECT_FALSE(fs::exists(f.updates() / "swapped.qelpkg")) << "the swap did not happen: " << faulted;
  EXPECT_NE(read_whole(f.updates() / "current.qelpkg"), update_fixture("throws.qelpkg")) << faulted;
  const std::string next = fresh_start(f);
  EXPECT_FALSE(has(next, "the package is broken")) << next;
  EXPECT_TRUE(has(next, kBuild2Runs) || has(next, kBuild3Runs)) << next;
}

// An extracted asset changed on the disk while the package runs is refused
// from then on, never served under the package's name.
TEST_F(UpdateFaultsRun, AnAssetChangedDuringTheRunIsRefused) {
  const Folder f = folder("assets");
  f.place("current.qelpkg", update_fixture("reads.qelpkg"));
  RunnerProcess process({}, env(f));
  ASSERT_TRUE(process.started());
  const auto wait_for = [&](std::string_view text) { return wait_for_text(process, text); };
  ASSERT_TRUE(wait_for("INFO js: greeting 0: hello from the package")) << process.output();
  fs::path greeting;
  for (const auto& entry : fs::recursive_directory_iterator(f.updates() / "packages")) {
    if (entry.path().filename() == "greeting.txt") greeting = entry.path();
  }
  ASSERT_FALSE(greeting.empty());
  std::ofstream(greeting, std::ios::trunc) << "replaced";
  ASSERT_TRUE(wait_for("refused: Network request failed: asset:/greeting.txt: the file is not the one its package signed")) << process.output();
  const std::string output = process.output();
  process.kill();
  EXPECT_FALSE(has(output, ": replaced")) << output;
}

// Puts other bytes in an extracted file's place the way a hostile program
// would: a new file moved over it, executable.
void replace_extracted(const fs::path& file, std::string_view bytes) {
  const fs::path temporary = file.string() + ".new";
  std::ofstream(temporary, std::ios::binary) << bytes;
  fs::permissions(temporary, fs::perms::owner_all);
  fs::rename(temporary, file);
}

// The package's asset program and its asset file read through the file
// operations are served only while they are the signed ones: once
// replaced on the disk, the program does not start and the read is
// refused, each with the signed-file text.
TEST_F(UpdateFaultsRun, AProgramAndAFileOfTheAssetsAreRefusedOnceReplaced) {
  run_uses("replaced", [](RunnerProcess& process, const fs::path& tool, const fs::path& greeting) {
    const auto wait_for = [&](std::string_view text) { return wait_for_text(process, text); };
    ASSERT_TRUE(wait_for(": 0 the signed tool ran")) << process.output();
    replace_extracted(tool, "#!/bin/sh\necho a replaced tool ran\n");
    replace_extracted(greeting, "replaced\n");
    EXPECT_TRUE(wait_for(" refused: asset:/@app/tool.sh: the file is not the one its package signed")) << process.output();
    EXPECT_TRUE(wait_for("`: the file is not the one its package signed")) << process.output();
    const std::string output = process.output();
    EXPECT_FALSE(has(output, "a replaced tool ran")) << output;
    EXPECT_FALSE(has(output, ": replaced")) << output;
  });
}

// An installed package starts the program it ships and reads its output,
// whether its files are extracted at this start or were left by an earlier
// runner that wrote every file as a plain one; the program alone is made
// runnable, its other files are not.
TEST_F(UpdateFaultsRun, AnInstalledPackageRunsItsOwnProgram) {
  std::ofstream(app_.dir() / "capabilities.json")
      << R"({"process": {"execute": ["asset:/@app/tool.sh"]}, "fs": {"read": ["${dataDir}"]}})";
  const auto runnable = [](const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  struct Case {
    const char* name;
    bool earlier_extraction;
  };
  for (const Case& c : {Case{"extracted at this start", false}, Case{"extracted by an earlier runner", true}}) {
    SCOPED_TRACE(c.name);
    const Folder f = folder(c.earlier_extraction ? "program-earlier" : "program-now");
    f.place("current.qelpkg", update_fixture("uses.qelpkg"));
    if (c.earlier_extraction) {
      RunnerProcess first({}, env(f));
      ASSERT_TRUE(first.started());
      ASSERT_TRUE(wait_for_text(first, ": hello from the package")) << first.output();
      first.kill();
      const fs::path tool = extracted_file(f.updates(), "tool.sh");
      ASSERT_FALSE(tool.empty());
      fs::permissions(tool, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::remove);
    }
    RunnerProcess process({}, env(f));
    ASSERT_TRUE(process.started());
    EXPECT_TRUE(wait_for_text(process, "INFO js: tool 0: 0 the signed tool ran")) << process.output();
    const std::string output = process.output();
    process.kill();
    EXPECT_FALSE(has(output, "Permission denied")) << output;
    EXPECT_TRUE(runnable(extracted_file(f.updates(), "tool.sh")));
    EXPECT_FALSE(runnable(extracted_file(f.updates(), "greeting.txt")));
  }
}

// A file of 40 GiB (sparse) swapped in for a package's program or asset,
// or shipped among the app's assets, is refused by its size at once: the
// engine thread goes on (the package's quarter-second ticks keep coming),
// the script gets the refusal, and the runner lives.
TEST_F(UpdateFaultsRun, AHugeFileInTheAssetsIsRefusedAtOnce) {
  constexpr uint64_t kHuge = uint64_t{40} << 30;
  run_uses("huge-package", [](RunnerProcess& process, const fs::path& tool, const fs::path& greeting) {
    fs::resize_file(tool, kHuge);
    fs::resize_file(greeting, kHuge);
    const auto swapped = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for_text(process, " refused: asset:/@app/tool.sh: the file is not the one its package signed"))
        << process.output();
    EXPECT_TRUE(wait_for_text(process, "`: the file is not the one its package signed")) << process.output();
    EXPECT_LT(std::chrono::steady_clock::now() - swapped, std::chrono::seconds(3)) << process.output();
    // Another round of ticks: the engine thread was never held up.
    const size_t later = process.output().size();
    EXPECT_TRUE(wait_until(process, [later](const std::string& o) {
      const size_t at = o.find("INFO js: tool ", later);
      return at != std::string::npos && o.find('\n', at) != std::string::npos;
    })) << process.output();
    EXPECT_TRUE(process.running());
  });
  TestApp shipped(R"(import { mount } from "qel";
import { element } from "qel:rt";
fetch("asset:/huge.bin").then(r => r.arrayBuffer()).then(
  b => console.log("huge: " + b.byteLength), e => console.log("huge refused: " + e.message));
setTimeout(() => console.log("still running"), 300);
mount(() => element("view"));
)");
  ASSERT_TRUE(shipped.compiled());
  fs::create_directories(shipped.dir() / "assets");
  std::ofstream(shipped.dir() / "assets" / "huge.bin").put('x');
  fs::resize_file(shipped.dir() / "assets" / "huge.bin", kHuge);
  const Folder f = folder("huge-shipped");
  RunnerProcess process({}, headless_app_env(shipped.dir().string(), f.scratch.string()));
  ASSERT_TRUE(process.started());
  EXPECT_TRUE(wait_for_text(process, "INFO js: still running")) << process.output();
  EXPECT_TRUE(wait_for_text(process, "INFO js: huge refused: ")) << process.output();
  EXPECT_TRUE(has(process.output(), "asset:/huge.bin: the bundled file has 42949672960 bytes")) << process.output();
  EXPECT_TRUE(process.running()) << process.output();
  process.kill();
}

// A runner serving an installed package's extraction keeps it while a
// second runner over the same data folder starts a newer download on
// trial: the second's clean-up leaves the folder in use alone, and the
// first goes on reading its files.
TEST_F(UpdateFaultsRun, ASecondRunnerLeavesTheExtractionARunningOneServes) {
  const Folder f = folder("served");
  f.place("current.qelpkg", update_fixture("reads.qelpkg"));
  RunnerProcess first({}, env(f));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for_text(first, "INFO js: greeting 0: hello from the package")) << first.output();
  const fs::path greeting = extracted_file(f.updates(), "greeting.txt");
  ASSERT_FALSE(greeting.empty());
  f.place("next.qelpkg", update_fixture("runs_3.qelpkg"));
  RunnerProcess second({}, with_shim(env(f), Shim{.sleep_ms = 60000}));
  ASSERT_TRUE(second.started());
  // The second makes its choice (and may then hand over to the first).
  ASSERT_TRUE(wait_for_text(second, "running package dev.qel.scenario 1.2.0")) << second.output();
  // Reads the first makes after the second's start.
  const size_t seen = first.output().size();
  ASSERT_TRUE(wait_until(first, [seen](const std::string& o) {
    return o.size() > seen && o.find("INFO js: greeting ", seen) != std::string::npos &&
           o.find("\n", o.find("INFO js: greeting ", seen)) != std::string::npos;
  })) << first.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::string output = first.output();
  first.kill();
  second.kill();
  EXPECT_TRUE(fs::exists(greeting)) << second.output();
  EXPECT_FALSE(has(output.substr(seen), " refused: ")) << output;
}

// What a hostile local folder plants in the trust store's way, through the
// whole start-up and a trial's end: no link is followed out of the updates
// folder, nothing outside changes, and a pipe or a huge file in the
// store's place is refused with its reason rather than blocking or ending
// the start.
TEST_F(UpdateFaultsRun, PlantedLinksPipesAndHugeFilesAtTheTrustStoreAreRefused) {
  constexpr std::string_view kOutside = R"({"revocations": null, "builds": {"dev.qel.scenario": 1}})";
  struct Case {
    const char* name;
    std::function<void(const Folder&)> plant;
    std::string logged;  // empty: the trial ends installed
    std::string kept;    // the store's text that must stay as it was
  };
  const Case cases[] = {
      {"a link at the old temporary name",
       [](const Folder& f) {
         fs::create_directories(f.updates() / "trust");
         fs::create_symlink(f.scratch / "outside" / "qel-trust.json", f.updates() / "trust" / "qel-trust.json.tmp");
       },
       ""},
      {"the trust folder as a link outside",
       [](const Folder& f) { fs::create_directory_symlink(f.scratch / "outside", f.updates() / "trust"); },
       "ERROR qel_engine::updates: updates: cannot open the trust store: trust state: a path led outside of the "
       "filesystem"},
      {"a named pipe",
       [](const Folder& f) {
         fs::create_directories(f.updates() / "trust");
         ASSERT_EQ(::mkfifo((f.updates() / "trust" / "qel-trust.json").c_str(), 0600), 0);
       },
       "ERROR qel_engine::updates: updates: cannot open the trust store: trust state: not a regular file"},
      {"a huge sparse file",
       [](const Folder& f) {
         f.place("trust/qel-trust.json", R"({"builds": {}})");
         fs::resize_file(f.updates() / "trust" / "qel-trust.json", uint64_t{64} << 30);
       },
       "ERROR qel_engine::updates: updates: cannot open the trust store: trust state: File too large (os error 27)"},
      {"a damaged store",
       [](const Folder& f) { f.place("trust/qel-trust.json", R"({"builds": {"dev.qel.scenario": 2)"); },
       "ERROR qel_engine::updates: updates: cannot open the trust store: trust state: EOF while parsing an object at "
       "line 1 column 33",
       R"({"builds": {"dev.qel.scenario": 2)"},
  };
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder f = folder(fmt::format("planted-{}", index++));
    fs::create_directories(f.scratch / "outside");
    std::ofstream(f.scratch / "outside" / "qel-trust.json") << kOutside;
    f.place("current.qelpkg", update_fixture("runs.qelpkg"));
    f.place("next.qelpkg", update_fixture("runs_3.qelpkg"));
    c.plant(f);
    const std::string output = run_shimmed(f, Shim{});
    EXPECT_EQ(read_whole(f.scratch / "outside" / "qel-trust.json"), kOutside) << output;
    if (c.logged.empty()) {
      EXPECT_TRUE(has(output, kInstalled)) << output;
      EXPECT_EQ(recorded_build(f.updates()), 3u) << output;
      EXPECT_TRUE(has(fresh_start(f), kBuild3Runs));
    } else {
      // The installed package still runs, verified against the shipped
      // roots; the download waits for a store that reads, and nothing of
      // the folder is taken for refused or written over.
      EXPECT_TRUE(lines_in_order(output, {c.logged, std::string(kStoreUnread), std::string(kBuild2Runs)})) << output;
      EXPECT_FALSE(has(output, kShippedRuns)) << output;
      EXPECT_EQ(read_whole(f.updates() / "current.qelpkg"), update_fixture("runs.qelpkg"));
      EXPECT_EQ(read_whole(f.updates() / "next.qelpkg"), update_fixture("runs_3.qelpkg"));
      EXPECT_FALSE(fs::exists(f.updates() / "trying.qelpkg"));
      if (!c.kept.empty()) {
        EXPECT_EQ(read_whole(f.updates() / "trust" / "qel-trust.json"), c.kept);
      }
    }
  }
}

// What stands in the way of the updates folder's lock, or a packages
// folder linked elsewhere, never turns a start back to the shipped bundle
// while a verified package is installed: a folder, a link, a pipe or a
// file this user may not open at the lock is set aside (beside a set-aside
// that cannot be removed too) and a new lock made, so that a package not
// extracted yet is extracted and runs; a disk that refuses to make the
// lock runs the installed package from its extraction and changes nothing;
// the packages link is removed and the package extracted again beneath
// the folder, nothing outside touched.
TEST_F(UpdateFaultsRun, APlantedLockOrPackagesLinkStillRunsTheInstalledPackage) {
  constexpr std::string_view kSetAside = "it was set aside as qel-updates.lock.set-aside and a new lock made";
  constexpr std::string_view kReadOnlyRun =
      "WARN qel_engine::updates: updates: the updates folder is not locked: the installed package runs as it is";
  constexpr std::string_view kDeniedSetAside =
      "qel-updates.lock: Permission denied (os error 13); it was set aside as qel-updates.lock.set-aside and a new "
      "lock made";
  constexpr std::string_view kDeniedSetAsideBeside =
      "qel-updates.lock: Permission denied (os error 13); it was set aside as qel-updates.lock.set-aside.tmp-";
  struct Case {
    const char* name;
    std::function<void(const Folder&)> plant;
    std::string action;  // the shim's, at the lock's making; empty: none
    std::string_view logged;
    bool as_user = false;  // run as a user who is not root would
  };
  const auto lock = [](const Folder& f) { return f.updates() / "qel-updates.lock"; };
  const auto set_aside = [](const Folder& f) { return f.updates() / "qel-updates.lock.set-aside"; };
  // A lock file of mode 000, and the package's files not extracted yet.
  const auto denied = [&](const Folder& f) {
    fs::remove_all(f.updates() / "packages");
    std::ofstream(lock(f)) << "";
    fs::permissions(lock(f), fs::perms::none);
  };
  const Case cases[] = {
      {"a file this user may not open, the package not extracted", denied, "", kDeniedSetAside, true},
      {"that file beside a set-aside that cannot be removed",
       [&](const Folder& f) {
         denied(f);
         fs::create_directories(set_aside(f) / "inside");
         std::ofstream(set_aside(f) / "inside" / "kept") << "kept";
         fs::permissions(set_aside(f) / "inside", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "", kDeniedSetAsideBeside, true},
      {"a folder", [&](const Folder& f) { fs::create_directories(lock(f) / "inside"); }, "", kSetAside},
      {"a link outside",
       [&](const Folder& f) { fs::create_symlink(f.scratch / "outside" / "kept.txt", lock(f)); }, "", kSetAside},
      {"a dangling link",
       [&](const Folder& f) { fs::create_symlink(f.scratch / "outside" / "made.lock", lock(f)); }, "", kSetAside},
      {"a named pipe", [&](const Folder& f) { ASSERT_EQ(::mkfifo(lock(f).c_str(), 0600), 0); }, "", kSetAside},
      {"ENOSPC at its making", [](const Folder&) {}, "ENOSPC", kReadOnlyRun},
      {"EIO at its making", [](const Folder&) {}, "EIO", kReadOnlyRun},
      {"the packages folder linked outside",
       [](const Folder& f) {
         fs::rename(f.updates() / "packages", f.scratch / "outside" / "packages");
         fs::create_directory_symlink(f.scratch / "outside" / "packages", f.updates() / "packages");
       },
       "", "is no folder; it is removed and made again"},
  };
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder f = folder(fmt::format("lock-{}", index++));
    fs::create_directories(f.scratch / "outside");
    std::ofstream(f.scratch / "outside" / "kept.txt") << "kept";
    f.place("current.qelpkg", update_fixture("runs.qelpkg"));
    // A first start installs it: its files extracted, its build recorded.
    ASSERT_TRUE(has(fresh_start(f), kBuild2Runs));
    fs::remove(lock(f));
    c.plant(f);
    const auto listing = [](const fs::path& folder) {
      std::string names;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) names += entry.path().string() + "\n";
      return names;
    };
    const std::string outside_before = listing(f.scratch / "outside");
    const std::string before = listing(f.updates());
    const fs::path log = f.scratch / "calls.txt";
    const std::string output = c.action.empty() && !c.as_user
                                   ? fresh_start(f)
                                   : run_shimmed(f, Shim{.within = f.updates().string(),
                                                         .log = log,
                                                         .action = c.action,
                                                         .match = "qel-updates.lock",
                                                         .create = !c.action.empty(),
                                                         .as_user = c.as_user});
    if (fs::exists(set_aside(f) / "inside")) fs::permissions(set_aside(f) / "inside", fs::perms::owner_all);
    EXPECT_TRUE(lines_in_order(output, {std::string(c.logged), std::string(kBuild2Runs)})) << output;
    EXPECT_FALSE(has(output, kShippedRuns)) << output;
    EXPECT_EQ(read_whole(f.updates() / "current.qelpkg"), update_fixture("runs.qelpkg"));
    EXPECT_EQ(read_whole(f.scratch / "outside" / "kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(f.scratch / "outside" / "made.lock"));
    if (c.action.empty()) {
      EXPECT_EQ(fs::symlink_status(lock(f)).type(), fs::file_type::regular) << output;
      EXPECT_EQ(listing(f.scratch / "outside"), outside_before);
    } else {
      // The folder is exactly as it was: nothing made, moved or removed.
      EXPECT_TRUE(has(read_whole(log), "create " + lock(f).string())) << read_whole(log);
      EXPECT_EQ(listing(f.updates()), before);
    }
  }
}

// The storage file's writer thread under the same table: whatever step of
// its replacement is stopped or fails, storage.json holds the old content
// or the new, never a part.
TEST_F(UpdateFaultsRun, TheStorageFileIsOldOrNewAfterAStopAtAnyStep) {
  const std::string app_dir = std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage";
  const auto storage = [](const Folder& f) { return roaming_data(f.scratch) / "dev.qel.storage"; };
  const auto prepare = [&](const Folder& f) {
    fs::create_directories(storage(f));
    std::ofstream(storage(f) / "storage.json") << R"({"runs":"1"})";
  };
  const auto run = [&](const Folder& f, const Shim& shim) {
    return run_settled(with_shim(headless_app_env(app_dir, f.scratch.string()), shim), shim.log,
                       [](const std::string& output) { return has(output, "INFO js: storage: run 2"); });
  };
  const Folder census = folder("storage-census");
  prepare(census);
  const fs::path census_log = census.scratch / "calls.txt";
  const std::string census_output = run(census, Shim{.within = storage(census).string(), .log = census_log});
  const std::vector<std::string> calls = lines_of(census_log);
  ASSERT_FALSE(calls.empty()) << census_output;
  EXPECT_EQ(read_whole(storage(census) / "storage.json"), R"({"runs":"2"})") << census_output;
  // The folder is flushed after the temporary file is moved over the file,
  // so that the move itself survives a power loss.
  const auto moved = std::ranges::find_if(calls, [](const std::string& call) {
    return call.starts_with("rename ") && call.ends_with("/storage.json");
  });
  ASSERT_NE(moved, calls.end()) << census_output;
  EXPECT_NE(std::find(moved, calls.end(), "sync " + storage(census).string()), calls.end());
  expect_fault_table(calls, [&](size_t call, const std::string& action, size_t index) {
    const Folder f = folder(fmt::format("storage-{}", index));
    prepare(f);
    const std::string output = run(f, Shim{.within = storage(f).string(),
                                           .log = f.scratch / "calls.txt",
                                           .action = action,
                                           .at = static_cast<long>(call + 1)});
    const std::string kept = read_whole(storage(f) / "storage.json");
    if (kept == R"({"runs":"1"})" || kept == R"({"runs":"2"})") return std::string();
    return fmt::format("storage.json holds `{}`\n{}", kept, output);
  });
}

// A storage lock file that this user may not open (mode 000, held here as
// for a user who is not root) is set aside and a new lock made, as the
// updates folder's is, and the run's count is written under it; beside an
// earlier set-aside that cannot be removed it goes to a temporary name
// instead, which the next run removes.
TEST_F(UpdateFaultsRun, AStorageLockThatDoesNotOpenIsSetAsideAndTheCountWritten) {
  const std::string app_dir = std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage";
  const struct Case {
    const char* name;
    bool earlier_kept;  // a set-aside that cannot be removed is there
  } cases[] = {{"a lock file this user may not open", false}, {"that file beside a set-aside that stays", true}};
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder f = folder(fmt::format("storage-lock-{}", index++));
    const fs::path storage = roaming_data(f.scratch) / "dev.qel.storage";
    const fs::path lock = storage / "storage.json.lock";
    const fs::path aside = storage / "storage.json.lock.set-aside";
    fs::create_directories(storage);
    std::ofstream(storage / "storage.json") << R"({"runs":"1"})";
    std::ofstream(lock) << "";
    fs::permissions(lock, fs::perms::none);
    if (c.earlier_kept) {
      fs::create_directories(aside / "inside");
      std::ofstream(aside / "inside" / "kept") << "kept";
      fs::permissions(aside / "inside", fs::perms::owner_read | fs::perms::owner_exec);
    }
    const auto temporaries = [&] {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(storage)) {
        if (entry.path().filename().string().starts_with("storage.json.lock.set-aside.tmp-")) found.push_back(entry);
      }
      return found;
    };
    const auto run = [&](int count) {
      const fs::path log = f.scratch / fmt::format("calls-{}.txt", count);
      const std::string said = fmt::format("INFO js: storage: run {}", count);
      const Shim shim{.within = storage.string(), .log = log, .as_user = true};
      return run_settled(with_shim(headless_app_env(app_dir, f.scratch.string()), shim), log,
                         [&](const std::string& output) { return has(output, said); });
    };
    const std::string first = run(2);
    const std::string said = fmt::format("WARN js: {}: Permission denied (os error 13); it was set aside as {}",
                                         lock.string(), aside.string());
    EXPECT_TRUE(has(first, "INFO js: storage: run 2")) << first;
    EXPECT_EQ(read_whole(storage / "storage.json"), R"({"runs":"2"})") << first;
    EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a new lock";
    if (c.earlier_kept) {
      EXPECT_TRUE(has(first, said + ".tmp-")) << first;
      ASSERT_EQ(temporaries().size(), 1u);
      EXPECT_EQ(fs::status(temporaries().front()).permissions() & fs::perms::all, fs::perms::none);
      EXPECT_EQ(read_whole(aside / "inside" / "kept"), "kept");
    } else {
      EXPECT_TRUE(has(first, said + " and a new lock made")) << first;
      EXPECT_EQ(fs::status(aside).permissions() & fs::perms::all, fs::perms::none);
      EXPECT_TRUE(temporaries().empty());
    }
    const std::string second = run(3);
    if (fs::exists(aside / "inside")) fs::permissions(aside / "inside", fs::perms::owner_all);
    EXPECT_TRUE(has(second, "INFO js: storage: run 3")) << second;
    EXPECT_FALSE(has(second, "set aside")) << second;
    EXPECT_EQ(read_whole(storage / "storage.json"), R"({"runs":"3"})") << second;
    EXPECT_TRUE(temporaries().empty()) << "what went to a temporary name is removed by the next run";
  }
}

// The resident memory of a running process, in KiB; 0 when unknown.
uint64_t resident_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// A pipe, a device or a 40 GiB sparse file in storage.json's place: the
// app's first Storage call answers at once, the store lives in memory for
// the run (the app counts its first run), the log says why, the runner's
// memory stays small, and the thing in the file's place is left as it is.
TEST_F(UpdateFaultsRun, AStorageFileThatIsNoFileKeepsTheStoreInMemory) {
  const std::string app_dir = std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage";
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> plant;  // false: nothing was made
    std::string reason;
    bool may_be_unmade = false;  // a machine may forbid making it (device nodes need privilege)
  };
  const Case cases[] = {
      {"a named pipe", [](const fs::path& file) { return ::mkfifo(file.c_str(), 0600) == 0; }, "not a regular file"},
      {"a device",
       [](const fs::path& file) {
         // The machine's zero device, made again in the folder.
         struct stat zero{};
         return ::stat("/dev/zero", &zero) == 0 && ::mknod(file.c_str(), S_IFCHR | 0600, zero.st_rdev) == 0;
       },
       "not a regular file", true},
      {"a huge sparse file",
       [](const fs::path& file) {
         std::ofstream(file) << R"({"runs":"7"})";
         fs::resize_file(file, uint64_t{40} << 30);
         return true;
       },
       "File too large (os error 27)"},
  };
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder f = folder(fmt::format("storage-planted-{}", index++));
    const fs::path storage = roaming_data(f.scratch) / "dev.qel.storage";
    fs::create_directories(storage);
    // A case this machine cannot plant is left out alone: the others still
    // run (a device node needs privilege that a desktop user lacks).
    if (!c.plant(storage / "storage.json")) {
      const std::string why = std::strerror(errno);
      if (!c.may_be_unmade) ADD_FAILURE() << "could not plant " << c.name << ": " << why;
      else std::cout << "[   NOTE   ] " << c.name << " left out: it cannot be made here (" << why << ")\n";
      continue;
    }
    const auto type = fs::symlink_status(storage / "storage.json").type();
    RunnerProcess process({}, headless_app_env(app_dir, f.scratch.string()));
    ASSERT_TRUE(process.started());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for_text(process, "INFO js: storage: run 1")) << process.output();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << process.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(resident_kib(process.pid()), uint64_t{512} << 10) << process.output();
    EXPECT_TRUE(process.running()) << process.output();
    const std::string output = process.output();
    process.kill();
    EXPECT_TRUE(has(output, fmt::format("{}: {}; it is kept in memory", (storage / "storage.json").string(), c.reason)))
        << output;
    EXPECT_EQ(fs::symlink_status(storage / "storage.json").type(), type);
  }
}

// A link planted at the storage file's old temporary name is neither
// written through nor moved into the file's place: the file outside keeps
// its bytes and storage.json is a plain file with the new content.
TEST_F(UpdateFaultsRun, TheStorageFileIsNeverWrittenThroughALinkAtATemporaryName) {
  const std::string app_dir = std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage";
  const Folder f = folder("storage-link");
  const fs::path storage = roaming_data(f.scratch) / "dev.qel.storage";
  fs::create_directories(storage);
  std::ofstream(storage / "storage.json") << R"({"runs":"1"})";
  std::ofstream(f.scratch / "outside.txt") << "outside";
  fs::create_symlink(f.scratch / "outside.txt", storage / "storage.json.tmp");
  const std::string output =
      run_settled(headless_app_env(app_dir, f.scratch.string()), {},
                  [](const std::string& o) { return has(o, "INFO js: storage: run 2"); });
  ASSERT_TRUE(has(output, "INFO js: storage: run 2")) << output;
  // The writer thread's write lands shortly after the script's line.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (read_whole(storage / "storage.json") != R"({"runs":"2"})" && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_whole(f.scratch / "outside.txt"), "outside") << output;
  EXPECT_FALSE(fs::is_symlink(storage / "storage.json")) << output;
  EXPECT_EQ(read_whole(storage / "storage.json"), R"({"runs":"2"})") << output;
}

}  // namespace
}  // namespace runner
