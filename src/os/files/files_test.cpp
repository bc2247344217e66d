#include "os/files/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/files/beneath.h"
#include "os/testing/fault.h"

namespace os::files {
namespace {

namespace fs = std::filesystem;

struct FilesFixture : ::testing::Test {
  fs::path root;
  void SetUp() override {
    root = fs::canonical(fs::temp_directory_path()) / fmt_name();
    fs::create_directories(root / "sub");
    std::ofstream(root / "sub" / "f.txt") << "x";
    fs::create_symlink(root / "sub", root / "link");
  }
  void TearDown() override { fs::remove_all(root); }
  static std::string fmt_name() {
    return "os-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
};

TEST_F(FilesFixture, CanonicalPathsResolveLinksAndDots) {
  EXPECT_EQ(canonicalize((root / "link" / "f.txt").string()), (root / "sub" / "f.txt").string());
  EXPECT_EQ(canonicalize((root / "sub" / ".." / "sub" / "." / "f.txt").string()), (root / "sub" / "f.txt").string());
}

TEST_F(FilesFixture, CanonicalPathsMustExist) {
  auto missing = canonicalize((root / "nothing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().errno_value, ENOENT);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  auto through_file = canonicalize((root / "sub" / "f.txt" / "x").string());
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().kind, IoErrorKind::NotADirectory);
  EXPECT_EQ(canonicalize("").error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(canonicalize(std::string_view("/tmp\0x", 6)).error().kind, IoErrorKind::InvalidInput);
}

std::string files_test_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::span<const uint8_t> files_test_bytes(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

size_t files_test_entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(FilesFixture, ReadsWholeFiles) {
  EXPECT_EQ(read_file((root / "sub" / "f.txt").string()), "x");
  auto missing = read_file((root / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(read_file(root.string()).error().message, "Is a directory (os error 21)");
}

TEST_F(FilesFixture, ReplacingWritesTheNewContentAndLeavesNoTemporaryFile) {
  const fs::path folder = root / "sub";
  const fs::path target = folder / "f.txt";
  ASSERT_TRUE(write_file_replacing(target.string(), files_test_bytes("new content")));
  EXPECT_EQ(files_test_read(target), "new content");
  ASSERT_TRUE(write_file_replacing((folder / "made.txt").string(), files_test_bytes("")));
  EXPECT_TRUE(fs::exists(folder / "made.txt"));
  const std::string temp = (folder / "f.txt.tmp").string();
  ASSERT_TRUE(write_file_replacing(target.string(), files_test_bytes("through the named one"), temp));
  EXPECT_EQ(files_test_read(target), "through the named one");
  EXPECT_EQ(files_test_entries(folder), 2u);
}

// A failure before the rename keeps the old content and removes the
// temporary file, whichever name it has.
TEST_F(FilesFixture, AFailedReplaceKeepsTheOldFile) {
  const fs::path folder = root / "sub";
  const fs::path target = folder / "f.txt";
  struct Case {
    os::testing::FaultPoint point;
    uint32_t code;
    std::string temp;
    const char* message;
  } cases[] = {
      {kFaultWriteTemporary, ENOSPC, "", "No space left on device (os error 28)"},
      {kFaultReplace, EXDEV, "", "Invalid cross-device link (os error 18)"},
      {kFaultReplace, EACCES, (folder / "f.txt.tmp").string(), "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    os::testing::fail_next(c.point, 1, c.code, {target.string()});
    auto replaced = write_file_replacing(target.string(), files_test_bytes("lost"), c.temp);
    ASSERT_FALSE(replaced) << c.point.name;
    EXPECT_EQ(replaced.error().message, c.message);
    EXPECT_EQ(files_test_read(target), "x") << c.point.name;
    EXPECT_EQ(files_test_entries(folder), 1u) << c.point.name;
  }
  // A temporary file that cannot be made: its folder is missing.
  auto no_folder = write_file_replacing(target.string(), files_test_bytes("lost"), (root / "none" / "t").string());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(files_test_read(target), "x");
}

// Only the temporary names that a replacing write of the same file makes
// go; names that resemble them, and other files' temporaries, stay.
TEST_F(FilesFixture, LeftoverTemporariesOfTheFileAloneAreRemoved) {
  const fs::path file = root / "store.json";
  const struct Entry {
    const char* name;
    bool removed;
  } entries[] = {
      {"store.json.tmp-0123456789abcdef", true},
      {"store.json.tmp-ffffffffffffffff", true},
      {"store.json.tmp-0123456789ABCDEF", false},   // not the writer's lower-case hex
      {"store.json.tmp-0123456789abcde", false},    // a digit short
      {"store.json.tmp-0123456789abcdef0", false},  // a digit over
      {"store.json.tmp-notes", false},
      {"other.json.tmp-0123456789abcdef", false},
      {"store.json", false},
      {"store.json.lock", false},
  };
  for (const Entry& e : entries) std::ofstream(root / e.name) << "x";
  EXPECT_EQ(remove_leftover_temporaries(file.string()), 2u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(root / e.name), !e.removed) << e.name;
  EXPECT_EQ(remove_leftover_temporaries((root / "missing" / "store.json").string()), 0u);
}

// An exclusive lock waits for the holder of the same lock file, even one
// that opened it apart in the same process; the file is made 0600.
TEST_F(FilesFixture, AnExclusiveFileLockWaitsForTheHolder) {
  const std::string lock_path = (root / "store.json.lock").string();
  std::atomic<bool> second_held{false};
  std::thread second;
  {
    FileLock first(lock_path, true);
    ASSERT_TRUE(first.held());
    struct stat st {};
    ASSERT_EQ(::stat(lock_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    second = std::thread([&] {
      FileLock lock(lock_path, true);
      second_held = lock.held();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_held) << "taken while the first holder held it";
  }
  second.join();
  EXPECT_TRUE(second_held);
  EXPECT_FALSE(FileLock((root / "missing" / "x.lock").string(), true).held());
}

// Only a regular file is locked. Something else at the lock's name is left
// alone without a set-aside name (the lock is not held); with one it is
// moved there as itself (a link never followed, an earlier set-aside
// replaced) and a new lock file made.
TEST_F(FilesFixture, WhatIsNoFileAtALocksNameIsSetAsideWhenAskedAndNeverUsed) {
  const fs::path lock = root / "store.json.lock";
  const fs::path aside = root / "store.json.lock.set-aside";
  const fs::path outside = root / "sub" / "made.lock";
  const LockFileOptions setting_aside{.wait = std::chrono::seconds(5), .set_aside_name = aside.filename().string()};
  const struct Case {
    const char* what;
    std::function<void()> plant;
    fs::file_type type;
  } cases[] = {
      {"a folder with a file in it",
       [&] {
         fs::create_directory(lock);
         std::ofstream(lock / "inside") << "x";
       },
       fs::file_type::directory},
      {"a dangling link", [&] { fs::create_symlink(outside, lock); }, fs::file_type::symlink},
      {"a link to a file", [&] { fs::create_symlink(root / "sub" / "f.txt", lock); }, fs::file_type::symlink},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(lock);
    fs::remove_all(aside);
    c.plant();
    {
      FileLock refused(lock.string(), true);
      EXPECT_FALSE(refused.held());
      ASSERT_TRUE(refused.failure());
      EXPECT_EQ(refused.failure()->kind, IoErrorKind::InvalidInput);
      EXPECT_EQ(fs::symlink_status(lock).type(), c.type);
    }
    // What an earlier set-aside left, a folder that is not empty, goes.
    fs::create_directories(aside / "earlier");
    {
      FileLock taken(lock.string(), true, setting_aside);
      EXPECT_TRUE(taken.held());
      EXPECT_TRUE(taken.set_aside());
      EXPECT_EQ(fs::symlink_status(lock).type(), fs::file_type::regular);
      EXPECT_EQ(fs::symlink_status(aside).type(), c.type);
      EXPECT_FALSE(fs::exists(aside / "earlier"));
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(files_test_read(root / "sub" / "f.txt"), "x");
    FileLock again(lock.string(), true, setting_aside);
    EXPECT_TRUE(again.held());
    EXPECT_FALSE(again.set_aside()) << "a regular lock file is used as it is";
  }
}

// A regular lock file that this user may not open (EACCES: its mode or an
// owner of its own; EPERM: a flag) is set aside like what is no file, and a
// set-aside that cannot replace an earlier one goes to a temporary name
// beside it. What only the opening failed at (a disk or a folder that
// refuses to make the file) moves nothing, and neither does a lock file
// that opens once the folder's turn is had (another holder made it).
TEST_F(FilesFixture, ALockThatDoesNotOpenIsSetAsideAsWhatIsNoFile) {
  const fs::path lock = root / "store.json.lock";
  const fs::path aside = root / "store.json.lock.set-aside";
  const LockFileOptions setting_aside{.wait = std::chrono::seconds(5), .set_aside_name = aside.filename().string()};
  struct Fault {
    os::testing::FaultPoint point;
    const char* subject;
    uint32_t count;
    int code;
  };
  const Fault denied{kFaultWrite, "store.json.lock", 2, EACCES};
  const struct Case {
    const char* what;
    std::function<void()> plant;
    std::vector<Fault> faults;
    LockFileOptions options;
    // Held: the why and name of the set-aside ("" for none; a name ending
    // in ".tmp-" stands for any temporary name beside it). Not held: the
    // failure's message.
    bool held;
    std::string said;
    std::string name;
  } cases[] = {
      {"a file this user may not open", [&] { std::ofstream(lock) << "old"; }, {denied}, setting_aside, true,
       "Permission denied (os error 13)", "store.json.lock.set-aside"},
      {"a file a flag forbids", [&] { std::ofstream(lock) << "old"; }, {{kFaultWrite, "store.json.lock", 2, EPERM}},
       setting_aside, true, "Operation not permitted (os error 1)", "store.json.lock.set-aside"},
      {"that file beside a set-aside that cannot be removed",
       [&] {
         std::ofstream(lock) << "old";
         std::ofstream(aside) << "earlier";
       },
       {denied, {kFaultRemoveFile, "store.json.lock.set-aside", 1, EPERM}}, setting_aside, true,
       "Permission denied (os error 13)", "store.json.lock.set-aside.tmp-"},
      {"a folder beside a set-aside that cannot be removed",
       [&] {
         fs::create_directories(lock / "inside");
         std::ofstream(lock / "inside" / "old") << "old";
         fs::create_directories(aside / "earlier");
       },
       {{kFaultRemoveDir, "store.json.lock.set-aside", 1, EBUSY}}, setting_aside, true, "not a regular file",
       "store.json.lock.set-aside.tmp-"},
      {"a file that opens in the folder's turn", [&] { std::ofstream(lock) << "old"; },
       {{kFaultWrite, "store.json.lock", 1, EACCES}}, setting_aside, true, "", ""},
      {"a file that cannot be moved either", [&] { std::ofstream(lock) << "old"; },
       {denied, {kFaultRename, "store.json.lock", 1, EPERM}}, setting_aside, false,
       "Permission denied (os error 13); it cannot be set aside: Operation not permitted (os error 1)"},
      {"a file that does not open, no set-aside name", [&] { std::ofstream(lock) << "old"; }, {denied}, {}, false,
       "Permission denied (os error 13)"},
      {"no file, and a folder that refuses one", [] {}, {denied}, setting_aside, false,
       "Permission denied (os error 13)"},
      {"no file, and a full disk", [] {}, {{kFaultWrite, "store.json.lock", 1, ENOSPC}}, setting_aside, false,
       "No space left on device (os error 28)"},
  };
  const auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("store.json.lock.set-aside.tmp-")) names.push_back(name);
    }
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<fs::path> earlier;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with("store.json")) earlier.push_back(entry.path());
    }
    for (const fs::path& path : earlier) fs::remove_all(path);
    c.plant();
    const fs::file_type planted = fs::symlink_status(lock).type();
    for (const Fault& f : c.faults) {
      os::testing::fail_next(f.point, f.count, static_cast<uint32_t>(f.code), {f.subject});
    }
    std::optional<FileLock> taken(std::in_place, lock.string(), true, c.options);
    os::testing::clear_faults();
    EXPECT_EQ(taken->held(), c.held) << (taken->failure() ? taken->failure()->message : "");
    if (taken->held() != c.held) continue;
    if (!c.held) {
      EXPECT_EQ(taken->failure()->message, c.said);
      EXPECT_EQ(fs::symlink_status(lock).type(), planted) << "what was there stays";
      EXPECT_EQ(fs::exists(aside), false);
      EXPECT_TRUE(temporaries().empty());
      continue;
    }
    EXPECT_EQ(fs::symlink_status(lock).type(), fs::file_type::regular);
    if (c.said.empty()) {
      EXPECT_FALSE(taken->set_aside());
      EXPECT_EQ(files_test_read(lock), "old") << "the file that opened is the lock";
      continue;
    }
    EXPECT_TRUE(taken->set_aside());
    if (!taken->set_aside()) continue;
    EXPECT_EQ(taken->set_aside()->why, c.said);
    EXPECT_EQ(files_test_read(lock), "") << "a new lock file";
    const fs::path moved = root / taken->set_aside()->name;
    if (c.name.ends_with(".tmp-")) {
      EXPECT_EQ(temporaries(), std::vector<std::string>{moved.filename().string()});
      EXPECT_EQ(moved.filename().string().size(), c.name.size() + 16);
      EXPECT_TRUE(fs::exists(aside)) << "the earlier set-aside stays";
    } else {
      EXPECT_EQ(taken->set_aside()->name, c.name);
      EXPECT_TRUE(temporaries().empty());
    }
    EXPECT_EQ(fs::symlink_status(moved).type(), planted);
    EXPECT_EQ(files_test_read(planted == fs::file_type::directory ? moved / "inside" / "old" : moved), "old");
    // A later opening that asks removes what went to a temporary name; the
    // set-aside itself and the lock stay.
    taken.reset();
    LockFileOptions sweeping = c.options;
    sweeping.remove_leftover_set_asides = true;
    FileLock later(lock.string(), true, sweeping);
    EXPECT_TRUE(later.held());
    EXPECT_FALSE(later.set_aside());
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(fs::exists(aside));
  }
}

// What earlier set-asides left at temporary names beside the set-aside
// goes, each as itself (a folder with what it holds, a link as a link), at
// an opening that asks; names that only resemble them, and the temporary
// files of other writes, stay.
TEST_F(FilesFixture, LeftoverSetAsidesGoOnlyWhenAskedAndOnlyTheirOwn) {
  const fs::path lock = root / "store.json.lock";
  const struct Entry {
    const char* name;
    const char* kind;  // "file", "folder", "link"
    bool removed;
  } entries[] = {
      {"store.json.lock.set-aside.tmp-0123456789abcdef", "file", true},
      {"store.json.lock.set-aside.tmp-00000000000000ff", "folder", true},
      {"store.json.lock.set-aside.tmp-ffffffffffffffff", "link", true},
      {"store.json.lock.set-aside", "file", false},
      {"store.json.lock.set-aside.tmp-0123456789ABCDEF", "file", false},
      {"store.json.lock.set-aside.tmp-0123456789abcde", "file", false},
      {"store.json.lock.set-aside.tmp-0123456789abcdef0", "file", false},
      {"store.json.lock.set-asidextmp-0123456789abcdef", "file", false},
      {"store.json.tmp-0123456789abcdef", "file", false},
      {"other.lock.set-aside.tmp-0123456789abcdef", "file", false},
  };
  for (const Entry& e : entries) {
    const fs::path path = root / e.name;
    if (std::string_view(e.kind) == "folder") {
      fs::create_directories(path / "inside");
      std::ofstream(path / "inside" / "x") << "x";
    } else if (std::string_view(e.kind) == "link") {
      fs::create_symlink(root / "sub" / "f.txt", path);
    } else {
      std::ofstream(path) << "x";
    }
  }
  const LockFileOptions options{.set_aside_name = "store.json.lock.set-aside"};
  EXPECT_TRUE(FileLock(lock.string(), true, options).held());
  for (const Entry& e : entries) EXPECT_TRUE(fs::exists(fs::symlink_status(root / e.name))) << "unasked: " << e.name;
  LockFileOptions sweeping = options;
  sweeping.remove_leftover_set_asides = true;
  EXPECT_TRUE(FileLock(lock.string(), true, sweeping).held());
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(root / e.name)), !e.removed) << e.name;
  EXPECT_EQ(files_test_read(root / "sub" / "f.txt"), "x") << "a link is removed, never followed";
}

// A lock with a wait gives up when the holder keeps it that long, and is
// had once the holder let go.
TEST_F(FilesFixture, ALockWithAWaitGivesUpWhileTheHolderKeepsIt) {
  const std::string lock_path = (root / "store.json.lock").string();
  const LockFileOptions options{.wait = std::chrono::milliseconds(60)};
  {
    FileLock holder(lock_path, true);
    ASSERT_TRUE(holder.held());
    for (const bool exclusive : {true, false}) {
      const auto began = std::chrono::steady_clock::now();
      FileLock waiter(lock_path, exclusive, options);
      EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(60));
      EXPECT_FALSE(waiter.held());
      ASSERT_TRUE(waiter.failure());
      EXPECT_EQ(waiter.failure()->kind, IoErrorKind::TimedOut);
    }
  }
  FileLock waiter(lock_path, true, options);
  EXPECT_TRUE(waiter.held());
  EXPECT_FALSE(waiter.failure());
}

// Holders that find a folder at the lock's name at once all end up locking
// the one new lock file, one at a time: none sets aside a lock file that
// another has just made, and the folder is set aside once.
TEST_F(FilesFixture, HoldersThatSetAsideAtOnceLockOneFileInTurn) {
  const fs::path lock = root / "store.json.lock";
  const LockFileOptions options{.wait = std::chrono::seconds(20), .set_aside_name = "store.json.lock.set-aside"};
  constexpr int kHolders = 8;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(lock);
    fs::create_directory(lock);
    std::atomic<int> ready{0}, inside{0}, most_inside{0}, set_asides{0}, held{0};
    std::vector<std::thread> holders;
    for (int i = 0; i < kHolders; ++i) {
      holders.emplace_back([&] {
        ++ready;
        while (ready.load() < kHolders) std::this_thread::yield();
        FileLock taken(lock.string(), true, options);
        if (!taken.held()) return;
        ++held;
        if (taken.set_aside()) ++set_asides;
        const int now = ++inside;
        int most = most_inside.load();
        while (now > most && !most_inside.compare_exchange_weak(most, now)) {
        }
        std::this_thread::yield();
        --inside;
      });
    }
    for (std::thread& t : holders) t.join();
    EXPECT_EQ(held.load(), kHolders);
    EXPECT_EQ(most_inside.load(), 1);
    EXPECT_EQ(set_asides.load(), 1);
  }
}

TEST(Drives, TheOneRoot) { EXPECT_EQ(local_drive_roots(), std::vector<std::string>{"/"}); }

}  // namespace
}  // namespace os::files
