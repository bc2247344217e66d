#include "qel_core/webview/downloads/shutdown.h"

#include <gtest/gtest.h>

#include "qel_core/net/download_files.h"
#include "qel_core/net/staging_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace qel_core::webview::downloads {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with everything in it afterwards.
class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("qel-download-shutdown-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A staging area `{root}/{folder}/.qel-download-{name}` with its staged
  // file `{name}`.
  StagingInfo staged(const std::string& folder, const std::string& name) {
    const fs::path staging = root_ / folder / (".qel-download-" + name);
    fs::create_directories(staging);
    const fs::path file = staging / name;
    std::ofstream(file) << "partial";
    return StagingInfo{staging.string(), file.string(), true};
  }

  // Whether `path` is gone within a few seconds (clean-up threads run on
  // their own).
  static bool gone_soon(const fs::path& path) {
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      if (!fs::exists(fs::symlink_status(path, error))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path root_;
};

TEST_F(ShutdownTest, RemovingAStagedFileNeverFollowsLinks) {
  // A directory with content elsewhere, which a link in the staging area
  // names: the link goes, the directory and its file stay.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "keep";
  const fs::path link = root_ / "a" / ".staging" / "link";
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(elsewhere, link);

  EXPECT_EQ(net::remove_staging({link.string(), {}, true}), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  EXPECT_FALSE(fs::exists(link.parent_path())) << "the empty staging folder goes with the link";
}

TEST_F(ShutdownTest, RemovingAStagedFileTakesDirectoriesAndEmptyParents) {
  struct Case {
    const char* name;
    bool directory;
    bool sibling;        // the parent holds another file
    bool remove_parent;
    bool parent_stays;
  };
  const Case cases[] = {
      {"a file and its empty parent", false, false, true, false},
      {"a directory with content", true, false, true, false},
      {"a parent that holds more stays", false, true, true, true},
      {"without the flag the parent stays", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = root_ / c.name / ".staging";
    fs::create_directories(parent);
    const fs::path path = parent / "x.part";
    if (c.directory) {
      fs::create_directories(path / "inner");
      std::ofstream(path / "inner" / "f") << "f";
    } else {
      std::ofstream(path) << "x";
    }
    if (c.sibling) std::ofstream(parent / "other") << "o";
    EXPECT_EQ(net::remove_staging({path.string(), {}, c.remove_parent}), std::nullopt);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(fs::exists(parent), c.parent_stays);
  }
}

TEST_F(ShutdownTest, AMissingPathIsNoFailureAndItsEmptyParentStillGoes) {
  const fs::path parent = root_ / "d" / ".staging";
  fs::create_directories(parent);
  EXPECT_EQ(net::remove_staging({(parent / "never.part").string(), {}, true}), std::nullopt);
  EXPECT_FALSE(fs::exists(parent));
}

TEST_F(ShutdownTest, AFailedRemovalNamesThePathAndKeepsTheParent) {
  // Entries of /proc cannot be unlinked, even by root.
  const std::string path = "/proc/self/status";
  EXPECT_EQ(net::remove_staging({path, {}, true}),
            "`/proc/self/status` could not be removed (it is not this download's directory any more)");
  EXPECT_TRUE(fs::exists("/proc/self"));
}

TEST_F(ShutdownTest, ReleasedEntriesGetOneCleanupThreadEachAndHeldOnesStay) {
  net::DownloadTable table;
  auto registry = std::make_shared<DownloadCleanupRegistry>();
  table.cleanup = registry;
  const StagingInfo first = staged("one", "a.zip");
  const StagingInfo second = staged("two", "b.zip");
  const StagingInfo held = staged("three", "c.zip");
  registry->insert(4, "one", first);
  registry->insert(4, "two", second);
  registry->insert(5, "three", held);
  registry->track_request(9, 4, "two");
  EXPECT_EQ(registry->release_by_key(4, "one"), std::nullopt) << "kept for the coordinator while it runs";
  EXPECT_EQ(registry->release_by_request(4, 9), std::nullopt);

  const std::uint64_t before = cleanup_threads_started();
  shutdown(table);
  EXPECT_EQ(cleanup_threads_started() - before, 2u);
  EXPECT_TRUE(gone_soon(first.path));
  EXPECT_TRUE(gone_soon(second.path));
  EXPECT_TRUE(gone_soon(fs::path(first.path).parent_path()));
  // Both threads are done before the folder is removed under them.
  EXPECT_TRUE(gone_soon(fs::path(second.path).parent_path()));
  // Still written by the web view: on disk and in the registry until it
  // lets go, and then handed over at once.
  EXPECT_TRUE(fs::exists(held.path));
  EXPECT_TRUE(registry->holds(5, "three"));
  std::optional<StagingInfo> late = registry->release_by_key(5, "three");
  EXPECT_EQ(late, held);
  EXPECT_FALSE(registry->holds(5, "three"));
}

TEST_F(ShutdownTest, TheEngineSideRemovesWhatTheWebViewNeverGot) {
  net::DownloadTable table;
  auto signals = std::make_shared<net::FileSignalQueue>();
  table.signals = signals;
  const StagingInfo offered = staged("offered", "a");
  const StagingInfo starting = staged("starting", "b");
  const StagingInfo unread = staged("unread", "c");
  const StagingInfo read = staged("read", "d");
  auto download = [](std::uint8_t state, const StagingInfo& staging) {
    net::Download d;
    d.state = state;
    d.staging = staging;
    return d;
  };
  table.downloads.push_back(download(net::to_byte(net::DownloadState::Offered), offered));
  table.downloads.push_back(download(net::to_byte(net::DownloadState::Starting), starting));
  auto prepared = [](std::string id, const StagingInfo& staging, bool ok = true) {
    net::FileSignal signal{net::FileSignal::kPrepared, 1, std::move(id), ok};
    signal.path = staging.path;
    signal.file = staging.file;
    return signal;
  };
  ASSERT_TRUE(signals->push(prepared("d", read)));
  (void)signals->take_all();  // the coordinator took this one
  ASSERT_TRUE(signals->push(prepared("c", unread)));
  // A failed preparation names no area of its own: nothing is removed for it.
  ASSERT_TRUE(signals->push(prepared("f", read, false)));

  shutdown(table);  // no registry: the other steps run all the same
  EXPECT_FALSE(fs::exists(offered.path));
  EXPECT_TRUE(fs::exists(starting.path)) << "the web view writes it";
  EXPECT_FALSE(fs::exists(unread.path));
  EXPECT_TRUE(fs::exists(read.path)) << "the coordinator took it";
  EXPECT_FALSE(signals->push(prepared("e", unread))) << "closed: the file thread removes its own";
  EXPECT_TRUE(signals->take_all().empty());
}

// An answer the coordinator never took keeps its destination's grant: the
// area it names is removed beneath the granted root, so once the folder
// that held it is swapped for a link out of the root, what lies outside
// under the area's name stays.
TEST_F(ShutdownTest, AnUnreadAreaOfAGrantedDestinationIsRemovedOnlyBeneathItsRoot) {
  const net::testing::GrantedArea area(root_);
  const fs::path& data = area.data;
  const fs::path& outside = area.outside;
  ASSERT_TRUE(area.checked.has_value());
  net::FileCommand command;
  command.step = net::kPrepareStaging;
  command.node = 4;
  command.id = "d1";
  command.destination = std::string(net::testing::kGrantedDestination);
  command.create_directories = true;
  command.granted = *area.checked;
  std::optional<net::FileSignal> prepared = net::run_file_command(command);
  ASSERT_TRUE(prepared && prepared->ok) << (prepared ? prepared->message : "no answer");

  net::DownloadTable table;
  table.signals = std::make_shared<net::FileSignalQueue>();
  ASSERT_TRUE(table.signals->push(*prepared));
  fs::remove_all(data / "made");
  fs::create_directory_symlink(outside, data / "made");
  shutdown(table);
  EXPECT_TRUE(fs::exists(outside / ".qel-download-d1" / "keep")) << "nothing outside the root is removed";
  EXPECT_TRUE(fs::is_symlink(data / "made"));
}

using ShutdownDeathTest = ShutdownTest;

TEST_F(ShutdownDeathTest, ABrokenLockStopsTheThreadWithItsName) {
  DownloadCleanupRegistry registry;
  net::FileSignalQueue signals;
  net::DownloadNotifyHook notify;
  for (NamedLock* lock : {&registry.lock(), &signals.lock(), &notify.lock()}) {
    try {
      NamedLock::Guard guard = lock->take();
      throw std::runtime_error("failed while holding it");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_DEATH((void)registry.holds(1, "d"), "download cleanup lock: broken");
  EXPECT_DEATH((void)signals.close_and_drain(), "signals lock: broken");
  EXPECT_DEATH(notify.notify(), "notify lock: broken");
}

}  // namespace
}  // namespace qel_core::webview::downloads
