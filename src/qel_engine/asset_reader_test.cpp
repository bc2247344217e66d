/*
 * Runs an asset reader against a temporary folder and checks the bytes it returns, the exact text
 * of its failures and its caching. Results are cached for the whole process, so the fixture
 * empties that cache around each test. Tests get a new reader per load, which leaves the cache as
 * the link between two loads.
 */
#include "qel_engine/asset_reader.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"

namespace qel_engine::assets {
namespace {

namespace fs = std::filesystem;

class AssetReaderTest : public ::testing::Test {
 protected:
  AssetReaderTest() {
    clear_read_assets_for_testing();
    fs::create_directories(dir.path() / "assets" / "fonts");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // test reads them.
    std::ofstream(dir.path() / "assets" / "fonts" / "a.ttf", std::ios::binary) << "font bytes";
    // This file really exists one level above the asset folder, so the "asset:/../outside.ttf"
    // case cannot fail merely because its target is absent.
    std::ofstream(dir.path() / "outside.ttf", std::ios::binary) << "secret";
  }
  ~AssetReaderTest() override { clear_read_assets_for_testing(); }

  AssetReader reader() const { return AssetReader(asset_location({dir.path() / "assets"})); }

  qel_engine::testing::TempDir dir;
};

TEST_F(AssetReaderTest, ReadsTheBytesOfAnAssetOfTheFolder) {
  auto bytes = reader().load("asset:/fonts/a.ttf");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "font bytes");
}

TEST_F(AssetReaderTest, FailuresAnswerTheirMessage) {
  const struct {
    const char* uri;
    const char* error;
  } cases[] = {
      {"fonts/a.ttf", "not an asset URI: fonts/a.ttf"},
      {"file:///etc/passwd", "not an asset URI: file:///etc/passwd"},
      {"asset:/fonts/missing.ttf", "asset:/fonts/missing.ttf: no such bundled file"},
      // The asset-path check keeps reads inside the folder.
      {"asset:/../outside.ttf", "asset:/../outside.ttf: no such bundled file"},
  };
  for (const auto& c : cases) {
    auto bytes = reader().load(c.uri);
    ASSERT_FALSE(bytes) << c.uri;
    EXPECT_EQ(bytes.error(), c.error) << c.uri;
  }
}

TEST_F(AssetReaderTest, WithoutALocationEveryAssetFails) {
  // The fixture's a.ttf is still on disk; only the empty location makes this load fail.
  AssetReader none(asset_location({}));
  auto bytes = none.load("asset:/fonts/a.ttf");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "asset:/fonts/a.ttf: no asset location configured");
}

// What was read once is answered again without reading: the file's later
// change is not seen, and each answer is a copy of its own.
TEST_F(AssetReaderTest, ASecondReadIsServedFromTheProcessCache) {
  auto first = reader().load("asset:/fonts/a.ttf");
  ASSERT_TRUE(first);
  std::ofstream(dir.path() / "assets" / "fonts" / "a.ttf", std::ios::binary | std::ios::trunc) << "changed";
  auto second = reader().load("asset:/fonts/a.ttf");
  ASSERT_TRUE(second);
  // Reading the disk again would give "changed" here. Compare before the write below alters the
  // first answer.
  EXPECT_EQ(*second, *first);
  (*first)[0] = 'F';
  // A buffer shared by both answers would now read "Font bytes".
  EXPECT_EQ(std::string(second->begin(), second->end()), "font bytes");
}

}  // namespace
}  // namespace qel_engine::assets
