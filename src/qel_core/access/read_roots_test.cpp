#include "qel_core/access/read_roots.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace qel_core::access {
namespace {

namespace sfs = std::filesystem;

struct RootsFixture : ::testing::Test {
  sfs::path data;
  void SetUp() override {
    // One folder per test and process: CTest runs the tests of this fixture
    // in parallel processes.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    data = sfs::canonical(sfs::temp_directory_path()) /
           ("read-roots-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    sfs::remove_all(data);
    sfs::create_directories(data / "cache");
    sfs::create_symlink(data / "cache", data / "linked");
  }
  void TearDown() override { sfs::remove_all(data); }
};

TEST_F(RootsFixture, EveryDriveThenTheDataCache) {
  ReadPatterns patterns{{"/", "${dataDir}/cache"}, std::nullopt};
  ReadRoots roots = resolve_read_roots(patterns, data.string(), {}, true);
  EXPECT_EQ(roots.manifest, (std::vector<std::string>{"/", (data / "cache").string()}));
  EXPECT_EQ(roots.package, std::nullopt);  // no second record: none, not empty
}

TEST_F(RootsFixture, PatternsResolveOrGrantNothing) {
  access::RuntimeDirectories dirs;
  dirs.home = data.string();
  ReadPatterns patterns{{"${homeDir}//linked/", "${cacheDir}/x", "relative/path", "${dataDir}/new/deeper"},
                        std::vector<std::string>{}};
  ReadRoots roots = resolve_read_roots(patterns, data.string(), dirs, true);
  // A link is resolved; a missing end is kept after the existing part.
  EXPECT_EQ(roots.manifest, (std::vector<std::string>{(data / "cache").string(), (data / "new" / "deeper").string()}));
  ASSERT_TRUE(roots.package);
  EXPECT_TRUE(roots.package->empty());
  EXPECT_EQ(resolve_read_roots(patterns, data.string(), dirs, false), ReadRoots{});
}

TEST(RootPatterns, Expansion) {
  access::RuntimeDirectories dirs;
  dirs.plugin = "/opt/plugin";
  EXPECT_EQ(access::expand_root_pattern("${pluginDir}/a//b", "/data", dirs), "/opt/plugin/a/b");
  EXPECT_EQ(access::expand_root_pattern("${dataDir}", "/data", dirs), "/data");
  EXPECT_EQ(access::expand_root_pattern("/srv/media", "/data", dirs), "/srv/media");
  EXPECT_EQ(access::expand_root_pattern("${homeDir}/x", "/data", dirs), std::nullopt);
  EXPECT_EQ(access::expand_root_pattern("${dataDir}/x", "relative", dirs), std::nullopt);
  EXPECT_EQ(access::expand_root_pattern("", "/data", dirs), std::nullopt);
}

}  // namespace
}  // namespace qel_core::access
