#include "qel_core/access/asset_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace qel_core::access {
namespace {

namespace fs = std::filesystem;
using E = AssetPathError;

// assets/a.png, assets/img/b.png, assets/dir/, a secret beside the assets,
// a link out (assets/out -> ../secret.txt), a link inside (assets/alias ->
// img/b.png) and a linked folder out (assets/up -> ..).
struct AssetTree : ::testing::Test {
  fs::path base, assets;
  void SetUp() override {
    base = fs::canonical(fs::temp_directory_path()) /
           ("asset-path-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    assets = base / "assets";
    fs::remove_all(base);
    fs::create_directories(assets / "img");
    fs::create_directories(assets / "dir");
    std::ofstream(assets / "a.png") << "a";
    std::ofstream(assets / "img" / "b.png") << "b";
    std::ofstream(base / "secret.txt") << "s";
    fs::create_symlink(base / "secret.txt", assets / "out");
    fs::create_symlink("img/b.png", assets / "alias");
    fs::create_symlink("..", assets / "up");
  }
  void TearDown() override { fs::remove_all(base); }
};

TEST(AssetAddress, LexicalRefusals) {
  struct Case {
    std::string_view address;
    std::optional<E> error;  // none: accepted
  };
  const Case cases[] = {
      {"asset:/a.png", std::nullopt},
      {"asset:/img/a.png", std::nullopt},
      {"asset:///etc/passwd", E::EmptySegment},
      {"asset:/", E::EmptySegment},
      {"asset:/img//a.png", E::EmptySegment},
      {"asset:/img/", E::EmptySegment},
      {"asset:/../x", E::DotSegment},
      {"asset:/../../home/u/.ssh/id_rsa", E::DotSegment},
      {"asset:/img/./a.png", E::DotSegment},
      {"asset:/c:/x", E::ForbiddenCharacter},
      {"asset:/a\\..\\b", E::ForbiddenCharacter},
      {std::string_view("asset:/a\0b", 10), E::ForbiddenCharacter},
      {"Asset:/a.png", E::NotAnAssetAddress},
      {"asset:a.png", E::NotAnAssetAddress},
      {"asset:/..a/b.", std::nullopt},  // dots inside a name are fine
  };
  for (const Case& c : cases) {
    auto r = relative_path(c.address);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.address;
      EXPECT_EQ(r.error(), *c.error) << c.address;
    } else {
      EXPECT_TRUE(r.has_value()) << c.address;
    }
  }
  EXPECT_EQ(relative_path("asset:/img/a.png").value(), "img/a.png");
}

// Read as part of a URL, a path's escapes decode: escaped separators are
// refused as written and dot segments are found once decoded.
TEST(AssetAddress, UrlPathsAreCheckedDecoded) {
  struct Case {
    std::string_view relative;
    std::optional<E> error;  // none: accepted
  };
  const Case cases[] = {
      {"img/a%20b.png", std::nullopt},
      {"%2e%2e/x", E::DotSegment},
      {"img/%2E%2E/%2e%2e/x", E::DotSegment},
      {"%2e/x", E::DotSegment},
      {"a%2fb", E::ForbiddenCharacter},
      {"a%2Fb", E::ForbiddenCharacter},
      {"a%5cb", E::ForbiddenCharacter},
      {"a%00b", E::ForbiddenCharacter},
      {"c%3a/x", E::ForbiddenCharacter},
      {"a%252e%252e", std::nullopt},  // decoded once: the text "%2e%2e" inside a name
  };
  for (const Case& c : cases) {
    auto r = check_url_relative_path(c.relative);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.relative;
      EXPECT_EQ(r.error(), *c.error) << c.relative;
    } else {
      EXPECT_TRUE(r.has_value()) << c.relative;
    }
  }
}

TEST_F(AssetTree, ResolvesExistingFilesToCanonicalPaths) {
  EXPECT_EQ(resolve_under_root(assets.string(), "a.png"), (assets / "a.png").string());
  EXPECT_EQ(resolve_under_root(assets.string() + "/", "img/b.png"), (assets / "img" / "b.png").string());
  EXPECT_EQ(resolve_under_root(assets.string(), "alias"), (assets / "img" / "b.png").string());  // a link inside
  // The root itself may be named through a link.
  fs::create_symlink(assets, base / "linked-assets");
  EXPECT_EQ(resolve_under_root((base / "linked-assets").string(), "a.png"), (assets / "a.png").string());
}

TEST_F(AssetTree, RefusesWhatLeavesTheAssetsOrIsNoFile) {
  struct Case {
    std::string_view relative;
    E error;
  };
  const Case cases[] = {
      {"out", E::OutsideRoot},            // a link to a file beside the assets
      {"up/secret.txt", E::OutsideRoot},  // through a linked parent folder
      {"../secret.txt", E::DotSegment},
      {"missing.png", E::Missing},
      {"dir", E::NotAFile},
      {"/etc/passwd", E::EmptySegment},
  };
  for (const Case& c : cases) {
    auto r = resolve_under_root(assets.string(), c.relative);
    ASSERT_FALSE(r.has_value()) << c.relative;
    EXPECT_EQ(r.error(), c.error) << c.relative;
  }
  EXPECT_EQ(resolve_under_root((base / "none").string(), "a.png"), std::unexpected(E::Missing));
  // Out through a link and back in: the canonical path lies inside.
  EXPECT_EQ(resolve_under_root(assets.string(), "up/assets/a.png"), (assets / "a.png").string());
}

TEST_F(AssetTree, JoinTriesTheRootsInOrder) {
  fs::create_directories(base / "second");
  std::ofstream(base / "second" / "only.png") << "o";
  std::ofstream(base / "second" / "a.png") << "a2";
  const std::vector<std::string> roots = {assets.string(), (base / "second").string()};
  EXPECT_EQ(find_asset_file(roots, "a.png"), (AssetFile{(assets / "a.png").string(), assets.string()}));
  EXPECT_EQ(find_asset_file(roots, "only.png"),
            (AssetFile{(base / "second" / "only.png").string(), (base / "second").string()}));
  EXPECT_EQ(find_asset_file(roots, "none.png"), std::nullopt);
  EXPECT_EQ(find_asset_file({}, "a.png"), std::nullopt);
  EXPECT_EQ(find_asset_file(roots, "out"), std::nullopt);
}

}  // namespace
}  // namespace qel_core::access
