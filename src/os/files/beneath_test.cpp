#include "os/files/beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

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

}  // namespace
}  // namespace os::files
