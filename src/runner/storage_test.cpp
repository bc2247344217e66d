// The app's storage across runs, through the whole program headless in a
// desktop's environment (a temporary HOME, no Windows folder variable): the
// storage example counts its runs in storage.json under ~/.config; a file that is not a map of strings is set aside and the
// count starts again; and a saved window placement in the same file opens
// the main window where it says.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/files/files.h"
#include "qel_engine/storage.h"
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

class StorageRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(scratch_.path() / "frames"); }
  // One run until the script's count is in the storage file (the writer
  // thread has written it); the run is then ended.
  RunResult run_until_kept(const std::string& count, bool with_frame = false) {
    const EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage", scratch_.path().string());
    const std::string kept = "\"runs\":\"" + count + "\"";
    return run_runner({}, env, std::chrono::seconds(20), [&](const std::string& output) {
      return output.find("INFO js: storage: run " + count) != std::string::npos && text().find(kept) != std::string::npos &&
             (!with_frame || !frames_by_window(scratch_.path() / "frames").empty());
    });
  }
  fs::path file() const { return roaming_data(scratch_.path()) / "dev.qel.storage" / "storage.json"; }
  std::string text() const {
    auto read = os::files::read_file(file().string());
    return read ? *read : "(none)";
  }

  TempDir scratch_;
};

TEST_F(StorageRunTest, EachRunReadsTheLastRunsCountAndACorruptFileIsSetAside) {
  for (int run = 1; run <= 3; ++run) {
    const RunResult result = run_until_kept(std::to_string(run));
    EXPECT_TRUE(result.ended_by_until) << result.output;
    EXPECT_EQ(text(), "{\"runs\":\"" + std::to_string(run) + "\"}");
  }

  std::ofstream(file(), std::ios::trunc) << "[]";
  const RunResult result = run_until_kept("1");
  EXPECT_TRUE(result.ended_by_until) << result.output;
  const std::string corrupt = (file().parent_path() / "storage.json.corrupt").string();
  // The UI thread reads the saved placement first (the example restores
  // its bounds), so its read is the load that finds the file and says so.
  EXPECT_NE(result.output.find("WARN qel_core::desktop::window: qel: the main window's placement could not be read: " +
                               file().string() +
                               ": invalid type: sequence, expected a map of strings at line 1 column 0; it was set "
                               "aside as " + corrupt),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("INFO js: storage: run 1"), std::string::npos) << result.output;
  EXPECT_EQ(text(), R"({"runs":"1"})");
  auto set_aside = os::files::read_file(corrupt);
  ASSERT_TRUE(set_aside);
  EXPECT_EQ(*set_aside, "[]");
}

// A runner killed while it wrote the file leaves its temporary file beside
// it; the next run's first write removes it (each can be as large as the
// whole store) and leaves names that are not such a file alone.
TEST_F(StorageRunTest, TheNextRunRemovesTheTemporaryFileOfAKilledWrite) {
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"runs":"4"})";
  const fs::path left = file().string() + ".tmp-0123456789abcdef";
  const fs::path other = file().string() + ".tmp-notes";
  std::ofstream(left) << R"({"runs":"5","half)";
  std::ofstream(other) << "kept";

  const RunResult result = run_until_kept("5");
  EXPECT_TRUE(result.ended_by_until) << result.output;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(other));
}

// A Windows folder variable that is set wins over the desktop's folders:
// with APPDATA given on purpose the storage file lies under it, and nothing
// is kept under ~/.config.
TEST_F(StorageRunTest, AnAppDataFolderThatIsSetHoldsTheStorageFile) {
  const fs::path roaming = scratch_.path() / "roaming";
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage", scratch_.path().string());
  env["APPDATA"] = roaming.string();
  const fs::path kept = roaming / "dev.qel.storage" / "storage.json";
  const RunResult result = run_runner({}, env, std::chrono::seconds(20), [&](const std::string& output) {
    auto read = os::files::read_file(kept.string());
    return output.find("INFO js: storage: run 1") != std::string::npos && read && *read == R"({"runs":"1"})";
  });
  EXPECT_TRUE(result.ended_by_until) << result.output;
  EXPECT_FALSE(fs::exists(file())) << file();
}

// Without HOME (and no APPDATA or XDG_CONFIG_HOME) the app has nowhere to
// keep its storage: it still runs, and its log says that what it stores
// lasts for the run only, rather than each run silently starting afresh.
TEST_F(StorageRunTest, WithoutAHomeFolderTheLogSaysTheStorageLastsForTheRun) {
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/storage", scratch_.path().string());
  env[std::string(kHomeVariable)] = std::nullopt;
  const RunResult result = run_runner({}, env, std::chrono::seconds(20), [](const std::string& output) {
    return output.find("INFO js: storage: run 1") != std::string::npos;
  });
  EXPECT_TRUE(result.ended_by_until) << result.output;
  EXPECT_NE(result.output.find("WARN qel_engine::storage: " + std::string(qel_engine::storage::kNoDataDirectory)),
            std::string::npos)
      << result.output;
}

TEST_F(StorageRunTest, TheMainWindowOpensAtThePlacementTheStorageFileKeeps) {
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"qel.window:main":"{\"mode\":\"normal\",\"bounds\":{\"origin\":{\"x\":40.0,\"y\":30.0},)"
                        << R"(\"size\":{\"width\":420.0,\"height\":260.0}}}","runs":"6"})";
  const RunResult result = run_until_kept("7", true);
  EXPECT_TRUE(result.ended_by_until) << result.output;
  const auto frames = frames_by_window(scratch_.path() / "frames");
  ASSERT_FALSE(frames.empty()) << result.output;
  std::string error;
  const auto image = load_image(frames.begin()->second.back(), &error);
  ASSERT_TRUE(image) << error;
  // The placement is the window's frame; the frame shows its client area,
  // less the border and the title bar.
  EXPECT_EQ(image->width(), 418u);
  EXPECT_EQ(image->height(), 228u);
}

// Each start counts itself in the storage and keeps an entry of its own; the
// first one writes its entry again once the file "go" is in its data
// directory.
constexpr std::string_view kTwoRunnersScript = R"(
import { Storage } from "qel";
import { exists } from "fs/promises";

(async () => {
  const n = Number((await Storage.getItem("runners")) ?? "0") + 1;
  await Storage.setItem("runners", String(n));
  await Storage.setItem("runner-" + n, "started");
  console.log("pair: runner " + n + " started");
  if (n !== 1) return;
  while (!(await exists("${dataDir}/go"))) await new Promise((resolve) => setTimeout(resolve, 20));
  await Storage.setItem("runner-1", "wrote after runner 2");
  console.log("pair: runner 1 wrote again");
})().catch((error) => console.log("pair: failed " + error.message));
)";

template <class Done>
bool wait_for(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A second runner of the same app while the first still runs: the file ends
// with both runners' entries, the first one's later write on top of the
// second one's, not the first runner's own map written over the second's.
TEST_F(StorageRunTest, TwoRunnersOfOneAppKeepEachOthersEntries) {
  TestApp app(kTwoRunnersScript);
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "capabilities.json") << R"({"fs": {"read": ["${dataDir}"]}})";
  const EnvChanges env = headless_app_env(app.dir().string(), scratch_.path().string());
  const fs::path kept = roaming_data(scratch_.path()) / "dev.qel.scenario" / "storage.json";
  const auto on_disk = [&] {
    auto read = os::files::read_file(kept.string());
    return read ? *read : std::string();
  };

  RunnerProcess first({}, env);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for([&] { return on_disk().find("\"runner-1\"") != std::string::npos; }, std::chrono::seconds(20)))
      << first.output();
  RunnerProcess second({}, env);
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(wait_for([&] { return on_disk().find("\"runner-2\"") != std::string::npos; }, std::chrono::seconds(20)))
      << second.output();
  std::ofstream(kept.parent_path() / "go") << "";
  ASSERT_TRUE(wait_for([&] { return on_disk().find("wrote after runner 2") != std::string::npos; },
                       std::chrono::seconds(20)))
      << first.output() << second.output();
  EXPECT_NE(second.output().find("INFO js: pair: runner 2 started"), std::string::npos) << second.output();

  auto map = qel_engine::storage::parse_storage_text(on_disk());
  ASSERT_TRUE(map) << on_disk();
  const qel_engine::storage::StorageMap expected{
      {"runner-1", "wrote after runner 2"}, {"runner-2", "started"}, {"runners", "2"}};
  EXPECT_EQ(*map, expected);
}

// A resolved setItem is in memory and queued to the storage thread, which
// writes each burst of changes at once; the app's end waits for that write.
// A burst of writes whose last promise the app does not even await, then
// `exit(0)` or `Application.quit()` at once: the file holds every entry of
// the burst, the last one too.
TEST_F(StorageRunTest, TheAppsEndWaitsForItsLastStorageWrites) {
  struct Case {
    const char* quit;  // how the script ends the app, after its writes
    const char* capabilities;
  };
  const Case cases[] = {
      {"exit(0);", R"({"process": {"exit": true}})"},
      {"Application.quit();", R"({"application": true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quit);
    TempDir scratch;
    fs::create_directories(scratch.path() / "frames");
    TestApp app(fmt::format(R"(
import {{ mount, Storage }} from "qel";
import {{ element, prop }} from "qel:rt";
import {{ Application }} from "qel/desktop";
import {{ exit }} from "process";
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#16a34a" }});
  return page;
}});
(async () => {{
  for (let i = 0; i < 50; ++i) await Storage.setItem("entry-" + i, "value " + i);
  Storage.setItem("last", "not awaited");
  {}
}})();
)",
                            c.quit));
    ASSERT_TRUE(app.compiled());
    std::ofstream(app.dir() / "capabilities.json") << c.capabilities;
    const RunResult run =
        run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << run.output;
    auto text = os::files::read_file((roaming_data(scratch.path()) / "dev.qel.scenario" / "storage.json").string());
    ASSERT_TRUE(text);
    auto map = qel_engine::storage::parse_storage_text(*text);
    ASSERT_TRUE(map) << *text;
    EXPECT_EQ(map->size(), 51u) << *text;
    EXPECT_EQ(map->count("last"), 1u) << *text;
    EXPECT_EQ(map->count("entry-49"), 1u) << *text;
  }
}

// Each runner waits for the file "go" in its data directory, then stores 30
// entries of its own, one write at a time, and ends.
constexpr std::string_view kLockPairScript = R"(
import { Storage } from "qel";
import { exists } from "fs/promises";
import { exit } from "process";

(async () => {
  const me = "r" + Math.random().toString(36).slice(2, 10);
  console.log("lockpair: ready " + me);
  while (!(await exists("${dataDir}/go"))) await new Promise((resolve) => setTimeout(resolve, 5));
  for (let i = 0; i < 30; ++i) await Storage.setItem(me + "-" + i, String(i));
  console.log("lockpair: done " + me);
  exit(0);
})().catch((error) => console.log("lockpair: failed " + error.message));
)";

// A folder at storage.json.lock while two runners of one app write at once:
// it is set aside once (said so) and a new lock made, so that no write goes
// on unlocked and neither runner's entries are lost, try after try.
TEST_F(StorageRunTest, TwoRunnersWritingWithAFolderAtTheLockLoseNothing) {
  TestApp app(kLockPairScript);
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "capabilities.json")
      << R"({"fs": {"read": ["${dataDir}"]}, "process": {"exit": true}})";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir scratch;
    const fs::path data = roaming_data(scratch.path()) / "dev.qel.scenario";
    const fs::path lock = data / "storage.json.lock";
    const fs::path aside = data / "storage.json.lock.set-aside";
    fs::create_directories(scratch.path() / "frames");
    fs::create_directories(lock);
    std::ofstream(lock / "inside") << "";
    const EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
    RunnerProcess first({}, env);
    RunnerProcess second({}, env);
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(wait_for([&] { return occurrences(first.output() + second.output(), "INFO js: lockpair: ready") == 2; },
                         std::chrono::seconds(20)))
        << first.output() << second.output();
    std::ofstream(data / "go") << "";
    const RunResult one = first.wait(std::chrono::seconds(30));
    const RunResult two = second.wait(std::chrono::seconds(30));
    EXPECT_EQ(one.status, 0) << one.output;
    EXPECT_EQ(two.status, 0) << two.output;
    auto text = os::files::read_file((data / "storage.json").string());
    ASSERT_TRUE(text);
    auto map = qel_engine::storage::parse_storage_text(*text);
    ASSERT_TRUE(map) << *text;
    EXPECT_EQ(map->size(), 60u) << *text;
    EXPECT_EQ(occurrences(one.output + two.output, "WARN js: " + fmt::format(qel_engine::storage::kLockSetAside,
                                                                          lock.string(), "not a regular file",
                                                                          aside.string())),
              1u)
        << one.output << two.output;
    EXPECT_TRUE(fs::is_regular_file(aside / "inside"));
  }
}

// The app stores one entry; the test holds the storage file's lock as a
// runner that stalls in its write would.
constexpr std::string_view kHeldLockScript = R"(
import { Storage } from "qel";
Storage.setItem("kept", "yes").then(() => console.log("held: set"));
)";

// Another runner stalled while it holds the lock keeps this runner's write
// waiting only so long: the change is kept (said so) and written once the
// lock is free, or, when it never is, at the run's end without it; the run
// still ends at once when asked.
TEST_F(StorageRunTest, AStalledHolderOfTheLockDoesNotHoldTheWritesForEver) {
  TestApp app(std::string(kGreenPageScript) + std::string(kHeldLockScript));
  ASSERT_TRUE(app.compiled());
  const struct Case {
    const char* what;
    bool lets_go;
    std::string_view said_at_end;  // empty: nothing
  } cases[] = {
      {"the holder lets go", true, ""},
      {"the holder never lets go", false, qel_engine::storage::kLockBusyAtEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    fs::create_directories(scratch.path() / "frames");
    const fs::path data = roaming_data(scratch.path()) / "dev.qel.scenario";
    const std::string lock = (data / "storage.json.lock").string();
    const std::string kept = (data / "storage.json").string();
    fs::create_directories(data);
    std::optional<os::files::FileLock> holder(std::in_place, lock, true);
    ASSERT_TRUE(holder->held());
    RunnerProcess runner({}, headless_app_env(app.dir().string(), scratch.path().string()));
    ASSERT_TRUE(runner.started());
    const std::string busy = "WARN js: " + fmt::format(qel_engine::storage::kLockBusy, lock,
                                                       qel_engine::storage::kLockWait.count());
    ASSERT_TRUE(wait_for([&] { return runner.output().find(busy) != std::string::npos; }, std::chrono::seconds(30)))
        << runner.output();
    EXPECT_FALSE(os::files::read_file(kept)) << "written while the lock was held";
    if (c.lets_go) {
      holder.reset();
      EXPECT_TRUE(wait_for(
          [&] {
            auto text = os::files::read_file(kept);
            return text && *text == R"({"kept":"yes"})";
          },
          std::chrono::seconds(20)))
          << runner.output();
    }
    ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
    const RunResult run = runner.wait(std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(os::files::read_file(kept).value_or("(none)"), R"({"kept":"yes"})") << run.output;
    if (!c.said_at_end.empty()) {
      EXPECT_NE(run.output.find("WARN js: " + fmt::format(fmt::runtime(c.said_at_end), lock)), std::string::npos)
          << run.output;
    }
  }
}

// SIGTERM (a service manager, a time limit) and SIGINT (Ctrl+C) to a
// headless runner end it as its close button does, as under a desktop:
// the main window's close, the end with 0, and the storage writes still
// queued written first.
TEST_F(StorageRunTest, ASignalEndsAHeadlessRunAsItsCloseDoesAndKeepsTheQueuedWrites) {
  TestApp app(std::string(kGreenPageScript) + R"(
import { Storage } from "qel";
(async () => {
  for (let i = 0; i < 50; ++i) await Storage.setItem("entry-" + i, "value " + i);
  Storage.setItem("last", "not awaited");
  console.log("signal: set");
})();
)");
  ASSERT_TRUE(app.compiled());
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir scratch;
    fs::create_directories(scratch.path() / "frames");
    RunnerProcess runner({}, headless_app_env(app.dir().string(), scratch.path().string()));
    ASSERT_TRUE(runner.started());
    ASSERT_TRUE(wait_for([&] { return runner.output().find("INFO js: signal: set") != std::string::npos; },
                         std::chrono::seconds(20)))
        << runner.output();
    ASSERT_EQ(::kill(runner.pid(), signal), 0);
    const RunResult run = runner.wait(std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("asked to end: closing window"), std::string::npos) << run.output;
    auto text = os::files::read_file((roaming_data(scratch.path()) / "dev.qel.scenario" / "storage.json").string());
    ASSERT_TRUE(text) << run.output;
    auto map = qel_engine::storage::parse_storage_text(*text);
    ASSERT_TRUE(map) << *text;
    EXPECT_EQ(map->size(), 51u) << *text;
    EXPECT_EQ(map->count("last"), 1u) << *text;
  }
}

}  // namespace
}  // namespace runner
