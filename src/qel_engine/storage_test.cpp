#include "qel_engine/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "os/files/files.h"
#include "os/testing/fault.h"
#include "qel_engine/paths.h"
#include "qel_engine/testing/temp_dir.h"
#include "testing/capturing_logger.h"

namespace qel_engine::storage {
namespace {

namespace fs = std::filesystem;
using Kind = StorageChange::Kind;

StorageChange set(std::string key, std::string value) { return {Kind::Set, std::move(key), std::move(value)}; }
StorageChange removed(std::string key) { return {Kind::Removed, std::move(key), {}}; }
StorageChange cleared() { return {Kind::Cleared, {}, {}}; }

// What a load answers, as one comparable value: the map, or the error text
// under the key "(error)".
StorageMap loaded(StorageBackend& store) {
  auto result = store.load();
  if (!result) return {{"(error)", result.error()}};
  return result->value_or(StorageMap{});
}

std::string read(const fs::path& file) {
  auto text = os::files::read_file(file.string());
  return text ? *text : "(none)";
}

class FileStorageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    os::testing::clear_faults();
    set_thread_starter_for_testing(nullptr);
    set_before_set_aside_for_testing(nullptr);
  }
  fs::path file() const { return dir_.path() / "data" / "storage.json"; }
  fs::path corrupt() const { return dir_.path() / "data" / "storage.json.corrupt"; }
  void put(std::string_view text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // Applies the changes through a store of its own, which it then releases,
  // and answers the file's text once the last write is done.
  std::string written_after(const std::vector<StorageChange>& changes) const {
    {
      std::shared_ptr<StorageBackend> store = open_file_storage(file());
      for (const StorageChange& change : changes) EXPECT_EQ(store->write(change), std::nullopt);
    }
    return read(file());
  }

  qel_engine::testing::TempDir dir_;
};

TEST_F(FileStorageTest, NoFileIsAnEmptyMapAndTheFirstChangeMakesTheFolderAndTheFile) {
  {
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    EXPECT_EQ(loaded(*store), (StorageMap{}));
    EXPECT_FALSE(fs::exists(file().parent_path())) << "reading creates nothing";
  }
  EXPECT_EQ(written_after({set("k", "v")}), R"({"k":"v"})");
  EXPECT_EQ(read(file()).size(), 9u);
}

// The file's text after each series of changes, against what Python's
// json.dumps(m, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
// writes for the same map (recorded once).
TEST_F(FileStorageTest, TheFileIsTheCompactSortedMapAfterEveryChange) {
  const struct {
    std::vector<StorageChange> changes;
    std::string file;
  } cases[] = {
      {{set("b", "2"), set("a", "1")}, R"({"a":"1","b":"2"})"},
      {{set("a", "1"), cleared()}, "{}"},
      {{set("a", "1"), removed("zz")}, R"({"a":"1"})"},
      {{set("a", "1"), removed("a"), set("a", "3")}, R"({"a":"3"})"},
      {{set("q", "\"\\\t\x01\xc3\xa9"), set("", ""), set("/", "\x7f\x1b")},
       "{\"\":\"\",\"/\":\"\x7f\\u001b\",\"q\":\"\\\"\\\\\\t\\u0001\xc3\xa9\"}"},
  };
  for (const auto& c : cases) {
    fs::remove_all(file().parent_path());
    EXPECT_EQ(written_after(c.changes), c.file);
    auto parsed = parse_storage_text(read(file()));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(storage_text(*parsed), c.file) << "reads back as written";
  }
}

// A file that is not one JSON object of strings is set aside and the store
// starts empty; only the load that found it says so; the next change makes
// a new file.
TEST_F(FileStorageTest, ACorruptFileIsSetAsideAndTheStoreStartsEmpty) {
  const char* kCorrupt[] = {"", " \n\t ", "[]", R"({"a":1})", R"({"a":"b"} x)", "\xef\xbb\xbf{}",
                            R"({"a":"b",})", R"({"a":null})", R"({"a":"\ud800"})", "{\"a\":\"\xff\"}"};
  for (const char* text : kCorrupt) {
    put("older");
    fs::rename(file(), corrupt());
    put(text);
    {
      std::shared_ptr<StorageBackend> store = open_file_storage(file());
      auto first = store->load();
      ASSERT_FALSE(first) << text;
      EXPECT_TRUE(first.error().starts_with(file().string() + ": ")) << first.error();
      EXPECT_TRUE(first.error().ends_with("; it was set aside as " + corrupt().string())) << first.error();
      EXPECT_EQ(loaded(*store), (StorageMap{}));
      EXPECT_EQ(read(corrupt()), text) << "an older set-aside file is replaced";
      EXPECT_FALSE(fs::exists(file()));
      EXPECT_EQ(store->write(set("n", "1")), std::nullopt);
    }
    EXPECT_EQ(read(file()), R"({"n":"1"})");
  }
}

TEST_F(FileStorageTest, TheLastOfTwoEqualKeysWinsAndWhiteSpaceAroundTokensIsRead) {
  put(" {\r\n\t\"a\" : \"1\" ,\"b\":\"x\\u00e9\\ud83d\\ude00\", \"a\":\"2\"} \n");
  std::shared_ptr<StorageBackend> store = open_file_storage(file());
  EXPECT_EQ(loaded(*store), (StorageMap{{"a", "2"}, {"b", "x\xc3\xa9\xf0\x9f\x98\x80"}}));
}

// A file that cannot be read keeps the store in memory for the run: the
// changes work, the file is never written.
TEST_F(FileStorageTest, AnUnreadableFileKeepsTheStoreInMemoryAndIsNeverWritten) {
  put(R"({"kept":"yes"})");
  os::testing::fail_next(os::files::kFaultRead, 1, EACCES, {std::string(kStorageFile)});
  {
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    auto first = store->load();
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with(file().string() + ": ")) << first.error();
    EXPECT_TRUE(first.error().ends_with("; it is kept in memory")) << first.error();
    EXPECT_EQ(store->write(set("new", "1")), std::nullopt);
    EXPECT_EQ(loaded(*store), (StorageMap{{"new", "1"}}));
  }
  EXPECT_EQ(read(file()), R"({"kept":"yes"})");
  // The next run reads it again.
  EXPECT_EQ(loaded(*open_file_storage(file())), (StorageMap{{"kept", "yes"}}));

  // A folder of the file's name cannot be read either.
  fs::remove(file());
  fs::create_directories(file());
  std::shared_ptr<StorageBackend> folder = open_file_storage(file());
  auto read_folder = folder->load();
  ASSERT_FALSE(read_folder);
  EXPECT_TRUE(read_folder.error().ends_with("; it is kept in memory")) << read_folder.error();
  EXPECT_EQ(folder->write(set("a", "b")), std::nullopt);
  EXPECT_TRUE(fs::is_directory(file()));
}

// What a local user can put in the file's place that is no storage file
// the store wrote: a pipe (which would block the open for good), a device
// (endless bytes), a huge sparse file, a link. Each load answers at once
// with the reason, the store lives in memory for the run, and nothing is
// written in the file's place.
TEST_F(FileStorageTest, APipeADeviceAHugeFileOrALinkKeepsTheStoreInMemory) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& file)> plant;  // the store's file
    std::string reason;
  };
  const Case cases[] = {
      {"a named pipe",
       [](const fs::path& f) {
         EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
         return f;
       },
       "not a regular file"},
      {"a device", [](const fs::path&) { return fs::path("/dev/zero"); }, "not a regular file"},
      {"a huge sparse file",
       [](const fs::path& f) {
         std::ofstream(f) << "{}";
         fs::resize_file(f, uint64_t{40} << 30);
         return f;
       },
       "File too large (os error 27)"},
      {"a link to a good file",
       [](const fs::path& f) {
         std::ofstream(f.parent_path() / "elsewhere.json") << R"({"a":"b"})";
         fs::create_symlink(f.parent_path() / "elsewhere.json", f);
         return f;
       },
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    const fs::path path = c.plant(file());
    const auto type = fs::symlink_status(path).type();
    std::shared_ptr<StorageBackend> store = open_file_storage(path);
    const auto began = std::chrono::steady_clock::now();
    auto first = store->load();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), fmt::format(kKeptInMemory, path.string(), c.reason));
    EXPECT_EQ(store->write(set("new", "1")), std::nullopt);
    EXPECT_EQ(loaded(*store), (StorageMap{{"new", "1"}}));
    store.reset();
    EXPECT_EQ(fs::symlink_status(path).type(), type);
  }
}

// Something at the lock's name that is no regular file is set aside as
// storage.json.lock.set-aside (replacing an earlier one, logged) and a new
// lock made: the write is made under the lock, and a link planted there
// (dangling or not) is moved as a link, never followed, so no file is made
// or locked outside the folder.
TEST_F(FileStorageTest, WhatIsNoFileAtTheLockIsSetAsideAndANewLockMade) {
  const fs::path lock = file().parent_path() / "storage.json.lock";
  const fs::path aside = file().parent_path() / "storage.json.lock.set-aside";
  const fs::path outside = dir_.path() / "outside";
  const struct Case {
    const char* what;
    std::function<void()> plant;
    fs::file_type type;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(lock / "inside"); }, fs::file_type::directory},
      {"a dangling link", [&] { fs::create_symlink(outside / "made.lock", lock); }, fs::file_type::symlink},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file().parent_path());
    fs::remove_all(outside);
    put(R"({"k":"v"})");
    fs::create_directories(outside);
    fs::create_directories(aside / "earlier");
    c.plant();
    qel_testing::CapturingLogger logger;
    EXPECT_EQ(written_after({set("a", "b")}), R"({"a":"b","k":"v"})");
    EXPECT_EQ(fs::symlink_status(lock).type(), fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(aside).type(), c.type);
    EXPECT_FALSE(fs::exists(outside / "made.lock"));
    EXPECT_EQ(logger.lines, (std::vector<std::string>{"WARN js: " + lock.string() +
                                                      ": not a regular file; it was set aside as " + aside.string() +
                                                      " and a new lock made"}));
  }
}

// A logger whose lines a test may wait for while the writer thread logs.
class WaitingLogger : public qel_testing::CapturingLogger {
 public:
  void log(const qel_util::log::Record& r) override {
    std::lock_guard lock(mutex_);
    CapturingLogger::log(r);
    logged_.notify_all();
  }
  // Whether a line holding `part` came within `limit`.
  bool wait_for(std::string_view part, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, limit, [&] {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    });
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return lines;
  }

 private:
  std::mutex mutex_;
  std::condition_variable logged_;
};

template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HeldLockTest : public FileStorageTest {
 protected:
  void SetUp() override { set_lock_wait_for_testing(kWait); }
  void TearDown() override {
    set_lock_wait_for_testing(kLockWait);
    FileStorageTest::TearDown();
  }
  std::string lock_path() const { return (file().parent_path() / "storage.json.lock").string(); }
  std::string busy_line() const {
    return "WARN js: " + fmt::format(kLockBusy, lock_path(), 0);
  }

  static constexpr std::chrono::milliseconds kWait{100};
};

// Another runner that holds the lock past the wait does not make the
// writes wait for ever: the changes are kept (said once), the ones that
// come meanwhile join them, and all are written once the lock is free.
TEST_F(HeldLockTest, ChangesWaitingForAHeldLockAreKeptAndWrittenOnceItIsFree) {
  put(R"({"k":"v"})");
  WaitingLogger logger;
  std::optional<os::files::FileLock> other(std::in_place, lock_path(), true);
  ASSERT_TRUE(other->held());
  std::shared_ptr<StorageBackend> store = open_file_storage(file());
  EXPECT_EQ(store->write(set("a", "1")), std::nullopt);
  ASSERT_TRUE(logger.wait_for(busy_line())) << ::testing::PrintToString(logger.taken());
  EXPECT_EQ(store->write(set("b", "2")), std::nullopt);
  ASSERT_TRUE(logger.wait_for(busy_line()));
  EXPECT_EQ(read(file()), R"({"k":"v"})");
  other.reset();
  EXPECT_TRUE(eventually([&] { return read(file()) == R"({"a":"1","b":"2","k":"v"})"; })) << read(file());
  store.reset();
  EXPECT_EQ(logger.taken(), std::vector<std::string>{busy_line()});
}

// At the run's end, with no later try, a lock still held past the wait
// does not keep the run from ending: the last changes are written without
// it, and the log says so.
TEST_F(HeldLockTest, TheRunsLastWriteIsMadeWithoutALockThatStaysHeld) {
  put(R"({"k":"v"})");
  WaitingLogger logger;
  os::files::FileLock other(lock_path(), true);
  ASSERT_TRUE(other.held());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(written_after({set("a", "1")}), R"({"a":"1","k":"v"})");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  const std::vector<std::string> lines = logger.taken();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "WARN js: " + fmt::format(kLockBusyAtEnd, lock_path()));
}

// A lock that cannot be had at all (here what holds its name cannot be
// moved away) leaves the writes unlocked rather than the changes unwritten,
// said once.
TEST_F(FileStorageTest, ALockThatCannotBeHadLeavesTheWritesUnlockedAndSaysSoOnce) {
  put(R"({"k":"v"})");
  const fs::path lock = file().parent_path() / "storage.json.lock";
  fs::create_directories(lock);
  os::testing::fail_next(os::files::kFaultRename, 100, EACCES, {"storage.json.lock"});
  WaitingLogger logger;
  {
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    EXPECT_EQ(store->write(set("a", "1")), std::nullopt);
    ASSERT_TRUE(eventually([&] { return read(file()) == R"({"a":"1","k":"v"})"; })) << read(file());
    EXPECT_EQ(store->write(set("b", "2")), std::nullopt);
  }
  EXPECT_EQ(read(file()), R"({"a":"1","b":"2","k":"v"})");
  EXPECT_EQ(logger.taken(),
            std::vector<std::string>{"WARN js: " + fmt::format(kLockUnusable, lock.string(),
                                                               "not a regular file; it cannot be set aside: "
                                                               "Permission denied (os error 13)")});
  EXPECT_TRUE(fs::is_directory(lock));
}

TEST_F(FileStorageTest, ACorruptFileThatCannotBeSetAsideKeepsTheStoreInMemory) {
  put("[1]");
  os::testing::fail_next(os::files::kFaultRenameFile, 1, EACCES, {file().string()});
  {
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    auto first = store->load();
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("; it could not be set aside (Permission denied (os error 13)), so it is kept in memory"),
              std::string::npos)
        << first.error();
    EXPECT_EQ(store->write(set("a", "b")), std::nullopt);
  }
  EXPECT_EQ(read(file()), "[1]");
  EXPECT_FALSE(fs::exists(corrupt()));
}

// The other runner may change the file between a load's first read, which
// found text that is no map, and the set-aside: under the lock that every
// write takes the load reads the file again and sets aside only what is
// still no map, so a good file the other runner wrote is read, not moved.
TEST_F(FileStorageTest, ALoadSetsAsideOnlyWhatIsStillNoMapUnderTheLock) {
  const auto replace = [this](std::string_view text) {
    ASSERT_TRUE(os::files::write_file_replacing(
        file().string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  };
  const struct Case {
    const char* what;
    std::function<void()> meanwhile;
    StorageMap map;
    std::string error_end;  // empty: the load answers the map
    std::string file;
    std::string corrupt;
  } cases[] = {
      {"the other runner wrote a good file", [&] { replace(R"({"o":"1"})"); }, {{"o", "1"}}, "",
       R"({"o":"1"})", "(none)"},
      {"the other runner set the file aside", [this] { fs::rename(file(), corrupt()); }, {}, "", "(none)",
       "{bad"},
      {"the other runner left other text that is no map", [&] { replace("[2]"); }, {},
       "; it was set aside as " + corrupt().string(), "(none)", "[2]"},
      {"nothing changed", [] {}, {}, "; it was set aside as " + corrupt().string(), "(none)", "{bad"},
      {"the file cannot be read again",
       [] { os::testing::fail_next(os::files::kFaultRead, 1, EACCES, {std::string(kStorageFile)}); }, {},
       ": Permission denied (os error 13); it is kept in memory", "{bad", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file().parent_path());
    put("{bad");
    set_before_set_aside_for_testing(c.meanwhile);
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    auto first = store->load();
    set_before_set_aside_for_testing(nullptr);
    EXPECT_EQ(first.has_value(), c.error_end.empty()) << (first ? "" : first.error());
    if (!first) {
      EXPECT_TRUE(first.error().starts_with(file().string() + ": ")) << first.error();
      EXPECT_TRUE(first.error().ends_with(c.error_end)) << first.error();
    }
    EXPECT_EQ(loaded(*store), c.map);
    EXPECT_EQ(read(file()), c.file);
    EXPECT_EQ(read(corrupt()), c.corrupt);
  }
}

// A write that fails is logged under `js` naming storage.json; the store
// keeps every change, and the next change writes the whole map.
TEST_F(FileStorageTest, AFailedWriteIsLoggedAndTheNextChangeWritesTheWholeMap) {
  qel_testing::CapturingLogger logger;
  os::testing::fail_next(os::files::kFaultReplace, 1, EXDEV, {file().string()});
  std::shared_ptr<StorageBackend> store = open_file_storage(file());
  EXPECT_EQ(store->write(set("a", "1")), std::nullopt);
  // Waits for the failed write before the next change.
  for (int i = 0; i < 500 && logger.lines.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0], "ERROR js: the app's storage could not be written to " + file().string() +
                                 ": Invalid cross-device link (os error 18)");
  EXPECT_EQ(loaded(*store), (StorageMap{{"a", "1"}}));
  EXPECT_EQ(store->write(set("b", "2")), std::nullopt);
  store.reset();
  EXPECT_EQ(read(file()), R"({"a":"1","b":"2"})");
}

TEST_F(FileStorageTest, ABurstOfChangesIsWrittenInFewerWritesAndEndsComplete) {
  const std::uint64_t before = file_writes();
  std::vector<StorageChange> burst;
  for (int i = 0; i < 1000; ++i) burst.push_back(set(fmt::format("k{:04}", i), std::to_string(i)));
  const std::string text = written_after(burst);
  auto parsed = parse_storage_text(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 1000u);
  EXPECT_EQ(parsed->at("k0999"), "999");
  EXPECT_LT(file_writes() - before, 1000u);
}

// One store per file while someone holds it, from any thread; after the
// last holder let go, a new store reads every change back.
TEST_F(FileStorageTest, HoldersOfOneFileShareOneStoreAndANewStoreReadsItBack) {
  std::shared_ptr<StorageBackend> first = open_file_storage(file());
  std::shared_ptr<StorageBackend> second;
  std::thread([&] { second = open_file_storage(dir_.path() / "data" / "." / "storage.json"); }).join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->write(set("seen", "at once")), std::nullopt);
  EXPECT_EQ(loaded(*second), (StorageMap{{"seen", "at once"}}));
  first.reset();
  second.reset();
  EXPECT_EQ(loaded(*open_file_storage(file())), (StorageMap{{"seen", "at once"}}));
}

// Two runners of one app, each with its own store of the file (the second
// reaches it through a link to the folder, so the process holds two): a
// change that is none in a runner's own map may still be one in the file,
// which the other runner wrote meanwhile, and the runner's last word on a
// key holds there.
TEST_F(FileStorageTest, ARunnersChangeReachesTheFileThatTheOtherRunnerChangedSinceItsLoad) {
  using qel_core::storage::SharedStorage;
  const struct Case {
    const char* what;
    std::function<void(SharedStorage& a, std::unique_ptr<SharedStorage>& b)> steps;
    StorageMap kept;
  } cases[] = {
      {"a sets again the value it loaded, after b changed it",
       [](SharedStorage& a, std::unique_ptr<SharedStorage>& b) {
         ASSERT_TRUE(b->set(2, "k", "w"));
         b.reset();
         ASSERT_TRUE(a.set(1, "k", "v"));
       },
       {{"k", "v"}}},
      {"a removes a key that only b set",
       [](SharedStorage& a, std::unique_ptr<SharedStorage>& b) {
         ASSERT_TRUE(b->set(2, "n", "1"));
         b.reset();
         EXPECT_EQ(a.remove(1, "n"), std::nullopt);
       },
       {{"k", "v"}}},
      {"a clears while its own map is empty and b holds a key",
       [](SharedStorage& a, std::unique_ptr<SharedStorage>& b) {
         EXPECT_EQ(a.remove(1, "k"), std::nullopt);
         ASSERT_TRUE(b->set(2, "n", "1"));
         b.reset();
         EXPECT_EQ(a.clear(1), std::nullopt);
       },
       {}},
  };
  const fs::path link = dir_.path() / "link";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file().parent_path());
    fs::remove(link);
    put(R"({"k":"v"})");
    fs::create_directory_symlink(file().parent_path(), link);
    {
      SharedStorage a(open_file_storage(file()));
      auto b = std::make_unique<SharedStorage>(open_file_storage(link / "storage.json"));
      ASSERT_NE(a.backend(), b->backend());
      ASSERT_EQ(a.keys(), std::vector<std::string>{"k"});
      ASSERT_EQ(b->keys(), std::vector<std::string>{"k"});
      c.steps(a, b);
    }
    auto kept = parse_storage_text(read(file()));
    ASSERT_TRUE(kept) << read(file());
    EXPECT_EQ(*kept, c.kept);
  }
}

// Text that is no map, found on disk at a write (left by someone else
// since the load), is set aside rather than written over.
TEST_F(FileStorageTest, ACorruptFileFoundAtAWriteIsSetAsideAndTheStoresMapWritten) {
  qel_testing::CapturingLogger logger;
  put(R"({"k":"v"})");
  {
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    ASSERT_EQ(loaded(*store), (StorageMap{{"k", "v"}}));
    put("{not a map");
    EXPECT_EQ(store->write(set("a", "1")), std::nullopt);
  }
  EXPECT_EQ(read(file()), R"({"a":"1","k":"v"})");
  EXPECT_EQ(read(corrupt()), "{not a map");
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].rfind("WARN js: " + file().string() + ": ", 0), 0u) << logger.lines[0];
  EXPECT_NE(logger.lines[0].find("; it was set aside as " + corrupt().string()), std::string::npos) << logger.lines[0];
}

// A value set again is handed to the file store, which then leaves the file
// as it is: no rewrite, the same file.
TEST_F(FileStorageTest, AValueSetAgainLeavesTheFileUntouched) {
  put(R"({"k":"v"})");
  const auto inode = [&] {
    struct stat st {};
    return ::stat(file().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();
  {
    qel_core::storage::SharedStorage storage(open_file_storage(file()));
    ASSERT_TRUE(storage.set(1, "k", "v"));
  }
  EXPECT_EQ(read(file()), R"({"k":"v"})");
  EXPECT_EQ(inode(), before);
}

// A writer thread that cannot start leaves the store in memory only, said
// once; the app goes on.
TEST_F(FileStorageTest, AWriterThatCannotStartKeepsTheStoreInMemory) {
  qel_testing::CapturingLogger logger;
  set_thread_starter_for_testing([](std::function<void()>, std::string& error) {
    error = "Resource temporarily unavailable";
    return false;
  });
  {
    std::shared_ptr<StorageBackend> store = open_file_storage(file());
    EXPECT_EQ(store->write(set("a", "1")), std::nullopt);
    EXPECT_EQ(store->write(set("b", "2")), std::nullopt);
    EXPECT_EQ(loaded(*store), (StorageMap{{"a", "1"}, {"b", "2"}}));
  }
  EXPECT_EQ(logger.lines,
            (std::vector<std::string>{"ERROR js: the storage thread starts: Resource temporarily unavailable"}));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(FileStorageTest, TheSetupsStoreIsItsOwnOrItsDataDirectorysOrNone) {
  EXPECT_EQ(open_storage(nullptr, std::nullopt), nullptr) << "no data directory: no store";
  EXPECT_EQ(open_storage(nullptr, file().parent_path()), open_file_storage(file()));
  const std::shared_ptr<StorageBackend> supplied = std::make_shared<qel_core::storage::MemoryBackend>();
  EXPECT_EQ(open_storage(supplied, file().parent_path()), supplied);
  EXPECT_EQ(supplied->write(set("a", "b")), std::nullopt);
  EXPECT_FALSE(fs::exists(file().parent_path())) << "a supplied store makes no file";
}

TEST(DataDirectory, TheManifestsFolderElseTheBaseFolderAndTheAppsName) {
  const fs::path base("/users/me/AppData");
  const struct {
    std::optional<fs::path> explicit_dir;
    std::optional<fs::path> base;
    std::optional<std::string_view> name;
    std::optional<fs::path> dir;
  } cases[] = {
      {fs::path("/data/notes"), base, "dev.notes", fs::path("/data/notes")},
      {std::nullopt, base, "My Notes", base / "My Notes"},
      {std::nullopt, base, std::nullopt, base / "default"},
      {std::nullopt, base, "", base / "default"},
      {std::nullopt, base, ".", base / "default"},
      {std::nullopt, base, "..", base / "default"},
      {std::nullopt, base, "a/b", base / "default"},
      {std::nullopt, base, "a\\b", base / "default"},
      {std::nullopt, base, std::string_view("a\0b", 3), base / "default"},
      {std::nullopt, base, ".a", base / ".a"},
      {std::nullopt, base, "a..b", base / "a..b"},
      {std::nullopt, std::nullopt, "dev.notes", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::data_dir(c.explicit_dir, c.base, c.name), c.dir);
}

}  // namespace
}  // namespace qel_engine::storage
