#include "os/files/beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace os::files {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// root/
//   in/file.txt  in/deeper/
//   up -> ..           (leaves the root)
//   inside -> in       (stays)
//   sneaky -> in/../.. (leaves through a parent)
//   absolute -> <root>/in
//   loop -> loop
//   file_link -> in/file.txt
// and outside.txt beside the root.
struct BeneathFixture : ::testing::Test {
  fs::path base;
  fs::path root;
  Dir dir;
  void SetUp() override {
    base = fs::canonical(fs::temp_directory_path()) /
           ("os-beneath-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base);
    root = base / "root";
    fs::create_directories(root / "in" / "deeper");
    std::ofstream(root / "in" / "file.txt") << "inside";
    std::ofstream(base / "outside.txt") << "outside";
    fs::create_directory_symlink("..", root / "up");
    fs::create_directory_symlink("in", root / "inside");
    fs::create_directory_symlink("in/../..", root / "sneaky");
    fs::create_directory_symlink(root / "in", root / "absolute");
    fs::create_symlink("loop", root / "loop");
    fs::create_symlink("in/file.txt", root / "file_link");
    auto opened = open_dir(root.string());
    ASSERT_TRUE(opened);
    dir = std::move(*opened);
  }
  void TearDown() override {
    force_component_walk_for_testing(false);
    os::testing::clear_faults();
    fs::remove_all(base);
  }
};

// The same answers from the kernel's lookup and from the component walk.
class Resolvers : public BeneathFixture, public ::testing::WithParamInterface<bool> {
  void SetUp() override {
    BeneathFixture::SetUp();
    force_component_walk_for_testing(GetParam());
  }
};

TEST_P(Resolvers, ReadsOnlyWhatStaysInsideTheRoot) {
  struct Case {
    const char* path;
    std::optional<std::string> content;  // none: refused as outside
    int errno_value = 0;
  };
  const Case cases[] = {
      {"in/file.txt", "inside"},
      {"in/deeper/../file.txt", "inside"},
      {"./in/./file.txt", "inside"},
      {"inside/file.txt", "inside"},
      {"file_link", "inside"},
      {"../outside.txt", std::nullopt, EACCES},
      {"in/../../outside.txt", std::nullopt, EACCES},
      {"up/outside.txt", std::nullopt, EACCES},
      {"sneaky/outside.txt", std::nullopt, EACCES},
      {"absolute/file.txt", std::nullopt, EACCES},
      {"loop/x", std::nullopt, ELOOP},
      {"in/missing.txt", std::nullopt, ENOENT},
      {"in/file.txt/x", std::nullopt, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = read_file_beneath(dir, c.path);
    if (c.content) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.content);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().errno_value, c.errno_value) << read.error().message;
    if (c.errno_value == EACCES) {
      EXPECT_EQ(read.error().message, kOutsideRoot);
      EXPECT_EQ(read.error().kind, IoErrorKind::PermissionDenied);
    }
  }
}

TEST_P(Resolvers, WritesAndMakesNothingOutside) {
  EXPECT_EQ(write_file_beneath(dir, "../planted.txt", bytes_of("x")).error().message, kOutsideRoot);
  EXPECT_EQ(make_dir_beneath(dir, "up/planted", true).error().message, kOutsideRoot);
  EXPECT_EQ(remove_file_beneath(dir, "../outside.txt").error().message, kOutsideRoot);
  EXPECT_EQ(remove_dir_beneath(dir, "sneaky/root", true).error().message, kOutsideRoot);
  EXPECT_EQ(read_dir_beneath(dir, "..").error().message, kOutsideRoot);
  EXPECT_FALSE(fs::exists(base / "planted.txt"));
  EXPECT_FALSE(fs::exists(base / "planted"));
  EXPECT_TRUE(fs::exists(base / "outside.txt"));
  EXPECT_TRUE(fs::exists(root / "in" / "file.txt"));
}

// Opening a file for piece-wise writes: a final link is refused even when
// it stays inside (a planted link could otherwise aim a write anywhere its
// target may later be swapped), a path through a link out is refused, and
// a plain file opens.
TEST_P(Resolvers, OpensFilesWithoutFollowingAFinalLink) {
  fs::create_symlink(base / "outside.txt", root / "planted.part");
  const struct Case {
    const char* path;
    int errno_value;  // 0: opens
  } cases[] = {
      {"planted.part", ELOOP},
      {"file_link", ELOOP},
      {"up/outside.txt", EACCES},
      {"in/new.part", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto fd = open_file_beneath(dir, c.path, O_RDWR | O_CREAT);
    if (c.errno_value == 0) {
      ASSERT_TRUE(fd) << fd.error().message;
      EXPECT_EQ(::write(fd->get(), "x", 1), 1);
      continue;
    }
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().errno_value, c.errno_value) << fd.error().message;
  }
  EXPECT_EQ(content(base / "outside.txt"), "outside");
  EXPECT_EQ(content(root / "in" / "new.part"), "x");
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, Resolvers, ::testing::Bool());

// A path through ".." resolves while files are renamed elsewhere at the
// same time (on a busy machine, always): the kernel's confined lookup
// gives up on ".." when a rename happened meanwhile anywhere on the
// system, and that is no answer to give.
TEST_F(BeneathFixture, APathThroughAParentResolvesWhileFilesAreRenamedElsewhere) {
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    const fs::path a = base / "a", b = base / "b";
    std::ofstream(a) << "x";
    while (!done.load()) {
      ::rename(a.c_str(), b.c_str());
      ::rename(b.c_str(), a.c_str());
    }
  });
  int failed = 0;
  std::string error;
  for (int i = 0; i < 5000; ++i) {
    auto found = stat_beneath(dir, "in/deeper/../file.txt", false);
    if (!found) ++failed, error = found.error().message;
  }
  done.store(true);
  renamer.join();
  EXPECT_EQ(failed, 0) << error;
}

TEST_F(BeneathFixture, FinalLinksAreStatedAndRemovedAsLinks) {
  auto link = stat_beneath(dir, "file_link", false);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->type, FileType::Link);
  auto followed = stat_beneath(dir, "file_link", true);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->type, FileType::File);
  EXPECT_EQ(followed->size, 6u);
  // A final link that leads outside is stated as a link, refused when
  // followed.
  EXPECT_EQ(stat_beneath(dir, "up", false)->type, FileType::Link);
  EXPECT_EQ(stat_beneath(dir, "up", true).error().message, kOutsideRoot);
  ASSERT_TRUE(remove_file_beneath(dir, "inside"));
  EXPECT_TRUE(fs::exists(root / "in" / "file.txt"));
}

TEST_F(BeneathFixture, RemovalParities) {
  EXPECT_EQ(remove_file_beneath(dir, "in").error().errno_value, EACCES);
  EXPECT_EQ(remove_dir_beneath(dir, "in", false).error().errno_value, ENOTEMPTY);
  EXPECT_EQ(remove_file_beneath(dir, "in/none").error().kind, IoErrorKind::NotFound);
  fs::permissions(root / "in" / "file.txt", fs::perms::owner_read);
  EXPECT_TRUE(stat_beneath(dir, "in/file.txt", false)->read_only);
  ASSERT_TRUE(remove_file_beneath(dir, "in/file.txt"));
  EXPECT_FALSE(fs::exists(root / "in" / "file.txt"));
}

TEST_F(BeneathFixture, TreesGoWithoutFollowingTheirLinks) {
  fs::create_directories(root / "tree" / "a" / "b");
  std::ofstream(root / "tree" / "a" / "b" / "f") << "f";
  fs::create_directory_symlink(base, root / "tree" / "a" / "to_base");
  ASSERT_TRUE(remove_dir_beneath(dir, "tree", true));
  EXPECT_FALSE(fs::exists(root / "tree"));
  EXPECT_TRUE(fs::exists(base / "outside.txt"));
  EXPECT_EQ(remove_dir_beneath(dir, "in/file.txt", true).error().errno_value, ENOTDIR);
}

TEST_F(BeneathFixture, MakesFoldersWithParentsAndListsThem) {
  ASSERT_TRUE(make_dir_beneath(dir, "new/a/b", true));
  ASSERT_TRUE(make_dir_beneath(dir, "new/a/b", true));
  EXPECT_EQ(make_dir_beneath(dir, "new/a/b", false).error().errno_value, EEXIST);
  EXPECT_EQ(make_dir_beneath(dir, "in/file.txt/x", true).error().errno_value, ENOTDIR);
  EXPECT_EQ(make_dir_beneath(dir, "in/file.txt", true).error().errno_value, EEXIST);
  ASSERT_TRUE(write_file_beneath(dir, "new/a/b/one", bytes_of("1")));
  ASSERT_TRUE(make_dir_beneath(dir, "new/a/b/two", false));
  auto entries = read_dir_beneath(dir, "new/a/b");
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(*entries, (std::vector<DirEntry>{{"one", FileType::File}, {"two", FileType::Directory}}));
}

TEST_F(BeneathFixture, WritesTruncateAndRenamesReplace) {
  ASSERT_TRUE(write_file_beneath(dir, "in/file.txt", bytes_of("new")));
  EXPECT_EQ(content(root / "in" / "file.txt"), "new");
  ASSERT_TRUE(write_file_beneath(dir, "in/other.txt", bytes_of("other")));
  ASSERT_TRUE(rename_beneath(dir, "in/other.txt", dir, "in/file.txt"));
  EXPECT_EQ(content(root / "in" / "file.txt"), "other");
  EXPECT_FALSE(fs::exists(root / "in" / "other.txt"));
  EXPECT_EQ(rename_beneath(dir, "in/none", dir, "in/file.txt").error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(rename_beneath(dir, "in/file.txt", dir, "../stolen").error().message, kOutsideRoot);
}

TEST_F(BeneathFixture, ALinkNeverReplacesAndNeverLeavesTheRoot) {
  ASSERT_TRUE(write_file_beneath(dir, "in/source", bytes_of("linked")));
  ASSERT_TRUE(link_beneath(dir, "in/source", dir, "in/second"));
  EXPECT_EQ(content(root / "in" / "second"), "linked");
  EXPECT_TRUE(fs::exists(root / "in" / "source")) << "both names stay";
  EXPECT_EQ(link_beneath(dir, "in/source", dir, "in/file.txt").error().errno_value, EEXIST);
  EXPECT_EQ(content(root / "in" / "file.txt"), "inside") << "an existing file is kept";
  EXPECT_EQ(link_beneath(dir, "in/source", dir, "../stolen").error().message, kOutsideRoot);
  EXPECT_EQ(link_beneath(dir, "../outside.txt", dir, "in/taken").error().message, kOutsideRoot);
  EXPECT_EQ(link_beneath(dir, "in/none", dir, "in/y").error().kind, IoErrorKind::NotFound);
}

TEST_F(BeneathFixture, FaultsAnswerTheInjectedErrnoForTheirPathOnly) {
  os::testing::fail_next(kFaultRename, 1, EIO, {"in/file.txt"});
  os::testing::fail_next(kFaultWrite, 1, ENOSPC);
  EXPECT_EQ(write_file_beneath(dir, "in/x", bytes_of("x")).error().errno_value, ENOSPC);
  EXPECT_TRUE(write_file_beneath(dir, "in/x", bytes_of("x")));
  EXPECT_TRUE(rename_beneath(dir, "in/x", dir, "in/y"));
  EXPECT_EQ(rename_beneath(dir, "in/file.txt", dir, "in/z").error().message, io_error(EIO).message);
  EXPECT_TRUE(rename_beneath(dir, "in/file.txt", dir, "in/z"));
}

TEST_F(BeneathFixture, AFolderBeneathIsARootOfItsOwn) {
  auto in = open_dir_beneath(dir, "inside");
  ASSERT_TRUE(in);
  EXPECT_EQ(*read_file_beneath(*in, "file.txt"), "inside");
  EXPECT_EQ(read_file_beneath(*in, "../in/file.txt").error().message, kOutsideRoot);
  EXPECT_EQ(open_dir_beneath(dir, "..").error().message, kOutsideRoot);
  EXPECT_EQ(open_dir((root / "in" / "file.txt").string()).error().errno_value, ENOTDIR);
  EXPECT_FALSE(exists_beneath(dir, "in/none"));
  EXPECT_TRUE(exists_beneath(dir, "in/file.txt"));
  EXPECT_EQ(to_file_time(0, 0), 116'444'736'000'000'000u);
  EXPECT_EQ(to_file_time(1, 250), 116'444'736'010'000'002u);
}

// A replacement is whole or not at all: each step failing in turn leaves the
// old content and no temporary file; a final link is replaced as itself,
// never written through.
TEST_F(BeneathFixture, AReplacementFailingAtAnyStepKeepsTheOldContent) {
  for (const os::testing::FaultPoint point : {kFaultWrite, kFaultSync, kFaultRename}) {
    SCOPED_TRACE(point.name);
    std::ofstream(root / "in" / "file.txt") << "old";
    os::testing::fail_next(point, 1, EIO, {"in/file.txt"});
    auto replaced = replace_file_beneath(dir, "in/file.txt", bytes_of("new"));
    os::testing::clear_faults();
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().errno_value, EIO);
    EXPECT_EQ(content(root / "in" / "file.txt"), "old");
    for (const auto& entry : fs::directory_iterator(root / "in")) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
  ASSERT_TRUE(replace_file_beneath(dir, "file_link", bytes_of("mine")));
  EXPECT_EQ(content(root / "file_link"), "mine");
  EXPECT_FALSE(fs::is_symlink(root / "file_link"));
  EXPECT_EQ(content(root / "in" / "file.txt"), "old");
  EXPECT_EQ(replace_file_beneath(dir, "up/outside.txt", bytes_of("x")).error().message, kOutsideRoot);
  EXPECT_EQ(content(base / "outside.txt"), "outside");
}

// A checked read takes only a regular file within its limit, and neither a
// pipe nor a huge file holds it up.
TEST_F(BeneathFixture, ARegularFileReadRefusesLinksPipesAndFilesPastItsLimit) {
  ASSERT_EQ(::mkfifo((root / "in" / "pipe").c_str(), 0600), 0);
  std::ofstream(root / "in" / "big") << std::string(101, 'x');
  std::ofstream(root / "in" / "sparse");
  fs::resize_file(root / "in" / "sparse", uint64_t{64} << 30);
  EXPECT_EQ(*read_regular_file_beneath(dir, "in/file.txt", 6), "inside");
  const struct Case {
    const char* path;
    int errno_value;
    std::string message;
  } cases[] = {
      {"file_link", ELOOP, io_error(ELOOP).message},
      {"in/pipe", EINVAL, std::string(kNotRegularFile)},
      {"in/deeper", EINVAL, std::string(kNotRegularFile)},
      {"in/big", EFBIG, io_error(EFBIG).message},
      {"in/sparse", EFBIG, io_error(EFBIG).message},
      {"up/outside.txt", EACCES, std::string(kOutsideRoot)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = read_regular_file_beneath(dir, c.path, 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().errno_value, c.errno_value);
    EXPECT_EQ(read.error().message, c.message);
    // By a whole path the folder's own links are followed (it is the
    // caller's folder); the file itself is judged alike.
    if (std::string_view(c.path).starts_with("up/")) continue;
    auto by_path = read_regular_file((root / c.path).string(), 100);
    ASSERT_FALSE(by_path);
    EXPECT_EQ(by_path.error().errno_value, c.errno_value);
  }
  EXPECT_EQ(*read_regular_file((root / "in" / "file.txt").string(), 6), "inside");
}

// Whatever is at a name goes as itself; what a link names stays.
TEST_F(BeneathFixture, AnEntryIsRemovedAsItself) {
  ASSERT_EQ(::mkfifo((root / "in" / "pipe").c_str(), 0600), 0);
  std::ofstream(root / "in" / "deeper" / "kept.txt") << "x";
  fs::create_hard_link(root / "in" / "file.txt", root / "second");
  for (const char* name : {"file_link", "in/pipe", "in/deeper", "second", "absent"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(remove_entry_beneath(dir, name));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / name)));
  }
  EXPECT_EQ(content(root / "in" / "file.txt"), "inside");
  EXPECT_FALSE(remove_entry_beneath(dir, "up/outside.txt"));
  EXPECT_EQ(content(base / "outside.txt"), "outside");
}

// The file linked is the one opened, whatever holds its old name by then;
// one that has no name left cannot be linked, so nothing is.
TEST_F(BeneathFixture, ALinkedOpenFileIsTheOneThatWasOpened) {
  auto fd = open_file_beneath(dir, "in/file.txt", O_RDONLY);
  ASSERT_TRUE(fd);
  fs::rename(root / "in" / "file.txt", root / "in" / "moved.txt");
  std::ofstream(root / "in" / "file.txt") << "swapped";
  ASSERT_TRUE(link_open_file_beneath(fd->get(), dir, "in/linked"));
  EXPECT_EQ(content(root / "in" / "linked"), "inside");
  EXPECT_EQ(link_open_file_beneath(fd->get(), dir, "in/linked").error().errno_value, EEXIST);
  EXPECT_EQ(link_open_file_beneath(fd->get(), dir, "up/stolen").error().message, kOutsideRoot);
  fs::remove(root / "in" / "linked");
  fs::remove(root / "in" / "moved.txt");
  EXPECT_EQ(link_open_file_beneath(fd->get(), dir, "in/again").error().errno_value, ENOENT);
  EXPECT_FALSE(fs::exists(root / "in" / "again"));
}

// Byte locks are held by the open file: a second opening of the same file,
// in this process or another, is refused while the first holds the byte;
// shared holders stand together; bytes are apart.
TEST_F(BeneathFixture, ByteLocksAreHeldByTheOpenFile) {
  auto first = open_file_beneath(dir, "in/lock", O_RDWR | O_CREAT);
  auto second = open_file_beneath(dir, "in/lock", O_RDWR);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*lock_byte(first->get(), 0, true, false));
  EXPECT_FALSE(*lock_byte(second->get(), 0, true, false));
  EXPECT_FALSE(*lock_byte(second->get(), 0, false, false));
  EXPECT_TRUE(*lock_byte(second->get(), 1, true, false));
  ASSERT_TRUE(unlock_byte(first->get(), 0));
  EXPECT_TRUE(*lock_byte(second->get(), 0, false, false));
  EXPECT_TRUE(*lock_byte(first->get(), 0, false, false));
  EXPECT_FALSE(*lock_byte(first->get(), 1, false, false));
  second->reset();  // closing lets every byte go
  EXPECT_TRUE(*lock_byte(first->get(), 1, true, false));
}

}  // namespace
}  // namespace os::files
