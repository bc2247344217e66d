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
  auto resolved = [&](std::string_view pattern, std::string_view data) -> std::optional<std::string> {
    auto made = access::resolve_root_template(dirs, pattern, data);
    return made ? std::optional(*made) : std::nullopt;
  };
  EXPECT_EQ(resolved("${pluginDir}/a//b", "/data"), "/opt/plugin/a/b");
  EXPECT_EQ(resolved("${dataDir}", "/data"), "/data");
  EXPECT_EQ(resolved("/srv/media", "/data"), "/srv/media");
  EXPECT_EQ(resolved("${homeDir}/x", "/data"), std::nullopt);
  EXPECT_EQ(resolved("${dataDir}/x", "relative"), std::nullopt);
  // A relative template is anchored at the host application directory.
  EXPECT_EQ(resolved("media/./x", "/data"), "/opt/plugin/media/x");
}

}  // namespace
}  // namespace qel_core::access
