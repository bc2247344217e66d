#include "os/files/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

TEST(Drives, TheOneRoot) { EXPECT_EQ(local_drive_roots(), std::vector<std::string>{"/"}); }

}  // namespace
}  // namespace os::files
