/*
 * Checks the start-up sequence from two sides. RunnerProcessTest starts the runner as a child
 * process, steered by arguments and environment variables, and judges it by exit status, output,
 * time taken and the registry and message box files it leaves. EntryTest calls run_entry inside
 * the test process, with a lambda as the UI thread's body where a test must look at what that
 * thread receives or choose the code it sends. Both fixtures take their application directory from
 * make_app_dir, except in the tests that want the bundle to be absent.
 */
#include "runner/entry.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/dialog/message_box.h"
#include "os/registry/registry.h"
#include "os/testing/env_guard.h"
#include "os/testing/fault.h"
#include "os/window/window.h"
#include "os/utf.h"
#include "qel_engine/notifications.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_util/thread.h"
#include "runner/testing/run_runner.h"
#include "runner/unregister.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::run_runner;
using os::testing::EnvGuard;
using qel_engine::testing::TempDir;

// Has to equal the id in make_app_dir's default manifest: register_hello builds its keys from this
// constant, while the runner only has the manifest to go by.
constexpr std::string_view kHelloId = "dev.qel.hello";

// An application directory with the example's compiled bundle and manifest.
void make_app_dir(const TempDir& dir, std::string_view manifest = R"({"id": "dev.qel.hello"})") {
  // copy_file without options throws when the target exists, so this can be called once per
  // directory.
  fs::copy_file(QEL_HELLO_BUNDLE, dir.path() / "bundle.qelc");
  dir.write("app.json", manifest);
}

// A file that does not exist gives an empty list, because the stream fails to open and the loop
// never runs. A missing box file therefore counts as no boxes.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RunnerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_file_ = (scratch_.path() / "registry.json").string();
    box_file_ = (scratch_.path() / "boxes.jsonl").string();
    // The same file goes to the child through env(), so keys written here are the ones the child
    // finds.
    os::registry::use_store(os::registry::StorePath{registry_file_});
  }
  void TearDown() override { os::registry::reset_for_testing(); }

  // Gives a fresh map on each call, so a test can put its own QEL_RESTART_AFTER into its copy.
  std::map<std::string, std::optional<std::string>> env(const fs::path& app_dir) const {
    return {{"QEL_APP_DIR", app_dir.string()},
            {"QEL_REGISTRY_FILE", registry_file_},
            {"QEL_OS_MESSAGE_BOX_FILE", box_file_},
            {"QEL_RESTART_AFTER", std::nullopt},
            {"QEL_LOG", std::nullopt},
            // Headless, and ended through the main window's real close once
            // the engine's first frame arrived.
            {"QEL_OS_BACKEND", "headless"},
            {"QEL_CLOSE_AFTER_FRAMES", "1"},
            {"QEL_FPS", std::nullopt}};
  }

  void register_hello() {
    // The string "x" as UTF-16 little-endian with its terminator: two code units, four bytes.
    const uint8_t data[] = {'x', 0, 0, 0};
    for (const auto& key : {qel_engine::notifications::app_user_model_id_key(kHelloId),
                            qel_engine::notifications::activator_clsid_key(kHelloId)}) {
      // A failed ASSERT leaves only this helper, not the test that called it. The calling test
      // goes on and has to notice through registered_keys().
      ASSERT_EQ(os::registry::set_key_value(os::registry::Root::current_user, os::utf16_lossy(key), u"v",
                                            os::registry::Type::sz, data),
                0u);
    }
  }
  // Counts the direct subkeys of both parents, so register_hello on an empty store gives 1 + 1 =
  // 2.
  size_t registered_keys() {
    return os::registry::enum_subkeys(os::registry::Root::current_user, u"Software\\Classes\\AppUserModelId").size() +
           os::registry::enum_subkeys(os::registry::Root::current_user, u"Software\\Classes\\CLSID").size();
  }

  TempDir scratch_;
  TempDir app_;
  std::string registry_file_;
  std::string box_file_;
};

TEST_F(RunnerProcessTest, AGoodBundleRunsItsWindowUntilItClosesAndExitsWithZero) {
  make_app_dir(app_);
  const RunResult result = run_runner({}, env(app_.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("INFO js: Hello from qel"), std::string::npos) << result.output;
  EXPECT_LT(result.took, std::chrono::milliseconds(10'000));
  EXPECT_FALSE(fs::exists(box_file_));
}

// A manifest's bad file type is left out with its message in the log, and
// the app's good ones are registered with the system.
TEST_F(RunnerProcessTest, AFileTypeThatNamesNoFilesIsLoggedAndTheOthersAreRegistered) {
  // "Video" has only a MIME type and no extension, which makes it the bad entry. "Note" gives one
  // extension in two spellings, and the class looked for below is the lower-case one.
  make_app_dir(app_, R"({"id": "dev.qel.hello", "fileTypes": [
    {"name": "Video", "mimeTypes": ["video/mp4"]},
    {"name": "Note", "extensions": ["NOTE", "note"]}]})");
  const RunResult result = run_runner({}, env(app_.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("WARN qel_engine: fileTypes: `Video` names no files: give `extensions` or `contentTypes`"),
            std::string::npos)
      << result.output;
  // The store is named again once the child has ended and before the keys are read, because the
  // checks are about what the child wrote, not about what this process saw earlier.
  os::registry::use_store(os::registry::StorePath{registry_file_});
  const std::vector<std::u16string> classes =
      os::registry::enum_subkeys(os::registry::Root::current_user, u"Software\\Classes");
  EXPECT_NE(std::find(classes.begin(), classes.end(), u".note"), classes.end());
  // The MIME type video/mp4 must not be turned into an extension of its own.
  EXPECT_EQ(std::find(classes.begin(), classes.end(), u".mp4"), classes.end());
}

TEST_F(RunnerProcessTest, AMissingBundleIsShownNamingTheDirectoryAndTheFile) {
  const RunResult result = run_runner({}, env(app_.path()));
  EXPECT_EQ(result.status, 1);
  const auto boxes = lines_of(box_file_);
  ASSERT_EQ(boxes.size(), 1u);
  // The x delimiter is needed because the text holds a bracket followed by a quote after "os error
  // 2", which would end a plain raw string. The directory is inserted without JSON escaping, so
  // this relies on a temporary path that needs none.
  EXPECT_EQ(boxes[0], R"x({"caption":"qel","text":"Cannot read the app bundle in )x" + app_.path().string() +
                          R"x(: bundle.qelc: No such file or directory (os error 2)","type":16})x");
}

TEST_F(RunnerProcessTest, UnregisterAfterTheProgramPathDeletesBothKeys) {
  make_app_dir(app_);
  register_hello();
  // Without this check the final count of 0 would also pass if the keys had never been written.
  ASSERT_EQ(registered_keys(), 2u);
  auto vars = env(app_.path());
  // A restart variable is not looked at: no wait, and it would stay set.
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  // The sleeper does not end by itself, so a run that waited for it would go past the five-second
  // bound below.
  vars["QEL_RESTART_AFTER"] = std::to_string(sleeper);
  // The switch stands behind another argument to show that it need not come first.
  const RunResult result = run_runner({"file.txt", "--qel-unregister"}, vars);
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_LT(result.took, std::chrono::milliseconds(5'000));
  os::registry::use_store(os::registry::StorePath{registry_file_});
  EXPECT_EQ(registered_keys(), 0u);
}

TEST_F(RunnerProcessTest, UnregisterNeedsAReadableBundleFirst) {
  register_hello();
  EXPECT_EQ(run_runner({"--qel-unregister"}, env(app_.path())).status, 1);  // no bundle
  os::registry::use_store(os::registry::StorePath{registry_file_});
  // Both keys are still there, so the bundle is read before the switch is acted on.
  EXPECT_EQ(registered_keys(), 2u);
  EXPECT_EQ(lines_of(box_file_).size(), 1u);
}

TEST_F(RunnerProcessTest, UnregisterOfAnEmptyIdentityTouchesNothing) {
  make_app_dir(app_, R"({"id": ""})");
  register_hello();
  EXPECT_EQ(run_runner({"--qel-unregister"}, env(app_.path())).status, 0);
  os::registry::use_store(os::registry::StorePath{registry_file_});
  EXPECT_EQ(registered_keys(), 2u);
}

TEST_F(RunnerProcessTest, TheSwitchInTheProgramPathPlaceStartsTheApplication) {
  make_app_dir(app_);
  register_hello();
  // posix_spawn's argv[0] is the program path, so the switch can only stand
  // there through a run of the entry with those arguments.
  EXPECT_FALSE(has_unregister_switch({"--qel-unregister"}));
  EXPECT_EQ(run_runner({}, env(app_.path())).status, 0);
  os::registry::use_store(os::registry::StorePath{registry_file_});
  EXPECT_EQ(registered_keys(), 2u);
}

TEST_F(RunnerProcessTest, ARelaunchWaitsForTheInstanceItReplaces) {
  make_app_dir(app_);
  const pid_t old_instance = ::fork();
  if (old_instance == 0) {
    ::usleep(400'000);
    ::_exit(0);
  }
  auto vars = env(app_.path());
  // The leading plus is part of the test: process 4242 is passed as "+4242" and must still be
  // understood as that process.
  vars["QEL_RESTART_AFTER"] = "+" + std::to_string(old_instance);
  // The old instance is reaped only after this run, so from about 400 ms on it is a zombie. The
  // runner's wait has to end although the process id still exists.
  const RunResult result = run_runner({}, vars);
  ::waitpid(old_instance, nullptr, 0);
  EXPECT_EQ(result.status, 0);
  // The child's 400 ms start at the fork, before the runner is launched, so the bound leaves 100
  // ms for that gap.
  EXPECT_GE(result.took, std::chrono::milliseconds(300));
}

TEST_F(RunnerProcessTest, ARelaunchWithAnUnreadableBundleStopsBeforeWaiting) {
  const pid_t old_instance = ::fork();
  if (old_instance == 0) {
    ::pause();
    ::_exit(0);
  }
  auto vars = env(app_.path());
  // This process would never end by itself, so a quick status 1 shows that the bundle failure
  // comes before the wait.
  vars["QEL_RESTART_AFTER"] = std::to_string(old_instance);
  const RunResult result = run_runner({}, vars);
  ::kill(old_instance, SIGKILL);
  ::waitpid(old_instance, nullptr, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_LT(result.took, std::chrono::milliseconds(5'000));
}

// In-process runs of the entry with stand-in UI bodies. CTest runs each test
// in a process of its own, so each one starts logging afresh.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_app_dir(app_);
    env_.set("QEL_APP_DIR", app_.path().string());
    env_.unset("QEL_RESTART_AFTER");
    env_.unset("QEL_FPS");
    env_.set("QEL_OS_BACKEND", "headless");
    env_.set("QEL_CLOSE_AFTER_FRAMES", "1");
    env_.set("QEL_REGISTRY_FILE", (app_.path() / "registry.json").string());
    // The registry store and the start slots are process-wide state, so both are cleared before
    // run_entry uses them.
    os::registry::reset_for_testing();
    qel_engine::start::reset_for_testing();
  }
  EnvGuard env_;
  TempDir app_;
};

TEST_F(EntryTest, TheUiThreadsCodeDecidesTheStatus) {
  struct Case {
    std::optional<int32_t> code;
    int status;
  };
  // Codes other than 0 are not passed through: 3 and -1 both become 1, just like a missing code.
  const Case cases[] = {{0, 0}, {3, 1}, {-1, 1}, {std::nullopt, 1}};
  for (const auto& c : cases) {
    std::string thread_name;
    size_t stack_size = 0;
    // The lambda writes to locals of this loop from the UI thread. The writes must come before the
    // send, since run_entry may return as soon as the code arrives.
    const EntryResult result = run_entry({"qel-runner"}, [&](UiStart start) {
      thread_name = qel_util::thread::current_name();
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &stack_size);
      pthread_attr_destroy(&attr);
      EXPECT_TRUE(start.config.notifications);
      EXPECT_EQ(start.config.assets_location.folder, app_.path() / "assets");
      if (c.code) (void)start.exit.send(*c.code);
      // Without a code the sender goes with `start`: the thread "stopped".
    });
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.end_at_once);
    EXPECT_EQ(thread_name, "qel-ui");
    EXPECT_GE(stack_size, kUiThreadStackSize);
  }
}

TEST_F(EntryTest, TheUiThreadRunsTheAppUntilItsMainWindowCloses) {
  EXPECT_EQ(run_entry({"qel-runner"}).status, 0);
}

TEST_F(EntryTest, AMainWindowThatCannotBeMadeIsShownAndEndsWithOne) {
  const fs::path boxes = app_.path() / "boxes.jsonl";
  env_.set("QEL_OS_MESSAGE_BOX_FILE", boxes.string());
  // Arms a single failure, limited to the window class "QelWindow".
  os::testing::fail_next(os::window::kFaultCreateWindow, 1, os::ERROR_NOT_ENOUGH_QUOTA, {.subject = "QelWindow"});
  EXPECT_EQ(run_entry({"qel-runner"}).status, 1);
  os::testing::clear_faults();
  const auto lines = lines_of(boxes);
  ASSERT_EQ(lines.size(), 1u);
  // The text carries the message for the HRESULT form of the error, so Win32 error 1816 is looked
  // up as 0x80070718.
  EXPECT_NE(lines[0].find(R"("text":"Cannot open a window: )" +
                          os::system_message(os::hresult_from_win32(os::ERROR_NOT_ENOUGH_QUOTA))),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(R"("caption":"qel")"), std::string::npos);
  EXPECT_NE(lines[0].find(R"("type":16)"), std::string::npos);
}

TEST_F(EntryTest, PublishesTheLibraryAndTheStartHook) {
  // The switch makes the run return without a UI thread, so what is read below was published on
  // that early path.
  run_entry({"qel-runner", "--qel-unregister"});
  auto libraries = qel_engine::start::read_libraries();
  ASSERT_TRUE(libraries.has_value());
  ASSERT_EQ(libraries->size(), 1u);
  const qel_engine::start::ComponentLibrary& base = (*libraries)[0];
  EXPECT_EQ(base.ui_set_name, "qel/base");
  EXPECT_FALSE(base.name.has_value());
  EXPECT_EQ(*base.extra_exports,
            (std::vector<std::string>{"NavStack", "NavPage", "Dialog", "createNavStack", "Input"}));
  // The 26 types of the library's registration and the four overlays.
  EXPECT_EQ(base.components->size(), 30u);
  EXPECT_EQ(base.components->at("qel_base::popover::Popover").descriptor->flag, 1);
  EXPECT_EQ(base.components->at("qel_base::tooltip::Tooltip").descriptor->flag, 0);
  EXPECT_TRUE(base.modules->contains("Scrollbar"));
  EXPECT_TRUE(base.modules->contains("AlertDialog"));
  ASSERT_NE(qel_engine::start::read_start_hook(), nullptr);

  // Publishing again stores a new library: the copy read before keeps its
  // containers, which the new one does not share.
  publish_start_slots();
  auto again = qel_engine::start::read_libraries();
  ASSERT_TRUE(again.has_value());
  // Still one library: publishing replaces the stored list and does not append to it.
  ASSERT_EQ(again->size(), 1u);
  EXPECT_FALSE((*again)[0].components.shares_with(base.components));
  EXPECT_EQ(base.components->size(), 30u);
}

// On a start that runs the UI thread the main thread builds the library
// beside it: a read on the UI thread as soon as it runs waits for that
// library instead of finding none.
TEST_F(EntryTest, TheUiThreadReadsTheLibraryTheMainThreadBuildsBesideIt) {
  qel_engine::start::reset_for_testing();
  std::optional<qel_engine::start::LibraryList> seen;
  run_entry({"qel-runner"}, [&](UiStart start) {
    // Stored before the send, so the main thread reads it only after the code has arrived.
    seen = qel_engine::start::read_libraries();
    (void)start.exit.send(0);
  });
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ((*seen)[0].ui_set_name, "qel/base");
}

TEST_F(EntryTest, TheUpdaterConfigurationTravelsWithTheApp) {
  app_.write("assets/qel-updater.json", R"({"url": "https://example.com/feed"})");
  std::shared_ptr<const std::vector<uint8_t>> seen;
  run_entry({"qel-runner"}, [&](UiStart start) {
    // Copying the shared pointer keeps the bytes alive after `start` is gone.
    seen = start.app.updater_config;
    (void)start.exit.send(0);
  });
  ASSERT_NE(seen, nullptr);
  // Compares the whole text, so the file must arrive byte for byte and not parsed and written
  // anew.
  EXPECT_EQ(std::string(seen->begin(), seen->end()), R"({"url": "https://example.com/feed"})");
}

}  // namespace
}  // namespace runner
