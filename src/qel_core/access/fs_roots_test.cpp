#include "qel_core/access/fs_roots.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qel_core::access {
namespace {

namespace sfs = std::filesystem;

// A folder of its own with a real folder, a file in it and a link to the
// folder.
struct ResolvePathFixture : ::testing::Test {
  sfs::path root;
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root = sfs::canonical(sfs::temp_directory_path()) /
           ("resolve-path-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    sfs::remove_all(root);
    sfs::create_directories(root / "real");
    std::FILE* f = std::fopen((root / "real" / "file.txt").c_str(), "w");
    std::fclose(f);
    sfs::create_symlink(root / "real", root / "link");
  }
  void TearDown() override {
    ::chmod((root / "locked").c_str(), 0700);
    sfs::remove_all(root);
  }
  std::string at(std::string_view rest) const { return root.string() + std::string(rest); }
};

TEST_F(ResolvePathFixture, ExistingAncestorIsCanonicalAndTheMissingTailKept) {
  const std::string real = (root / "real").string();
  struct Case {
    std::string path;
    std::string resolved;
  };
  const Case cases[] = {
      {at("/real/file.txt"), real + "/file.txt"},
      {at("/link/file.txt"), real + "/file.txt"},
      {at("/link/new/Deeper.txt"), real + "/new/Deeper.txt"},
      {at("/real/./new"), real + "/new"},
      {at("/link/"), real},
      {at("/real/a b/c"), real + "/a b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = resolve_absolute_path(c.path);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(*resolved, c.resolved);
  }
  EXPECT_EQ(resolve_absolute_path(at("/real/file.txt")), sfs::canonical(root / "link" / "file.txt").string());
}

TEST_F(ResolvePathFixture, RefusalsAndOperatingSystemErrors) {
  const std::string refused(kNotAbsoluteOrClimbing);
  const std::pair<std::string, std::string> cases[] = {
      {"relative/path", refused},
      {"", refused},
      {"\\rooted\\without\\drive", refused},
      {at("/real/../real/file.txt"), refused},
      {at("/missing/.."), refused},
      // Under a file, the walk meets "not a directory", not a missing path.
      {at("/real/file.txt/x"), "Not a directory (os error 20)"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    auto resolved = resolve_absolute_path(path);
    ASSERT_FALSE(resolved.has_value()) << *resolved;
    EXPECT_EQ(resolved.error(), error);
  }
  // A folder that cannot be searched: its error, not a guess past it (as
  // root every folder can be searched, so this only holds for others).
  if (::geteuid() != 0) {
    sfs::create_directories(root / "locked" / "inner");
    ::chmod((root / "locked").c_str(), 0);
    EXPECT_EQ(resolve_absolute_path(at("/locked/inner/x")),
              std::unexpected(std::string("Permission denied (os error 13)")));
  }
}

}  // namespace
}  // namespace qel_core::access
