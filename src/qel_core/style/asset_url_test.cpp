/*
 * Checks how image addresses resolve under each kind of context: base URL, provider, asset folders
 * on disk, and local files with or without confinement. Each test builds a context, resolves texts
 * against it and compares the whole source, so a wrong root or path shows as well as a wrong kind.
 * The folder test makes real files and a symlink under the temp directory; the others need nothing
 * on disk.
 */
#include "qel_core/style/asset_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qel_core::style {
namespace {

using image::DataUriSource;
using image::FileSource;
using image::ImageSource;
using image::ProvidedSource;
using image::UriSource;

AssetBase base_url(std::string url) { return AssetBase{AssetBase::BaseUrl{std::move(url)}, nullptr}; }

TEST(ResolveAssetUrl, BaseUrls) {
  EXPECT_EQ(resolve_asset_url(base_url("http://127.0.0.1:5173"), "asset:/img/a.png"),
            ImageSource(UriSource{"http://127.0.0.1:5173/img/a.png"}));
  // The base's trailing slash must not double: both forms give the same address.
  EXPECT_EQ(resolve_asset_url(base_url("http://127.0.0.1:5173/"), "asset:/img/a.png"),
            ImageSource(UriSource{"http://127.0.0.1:5173/img/a.png"}));
  // An empty base still gets the joining slash, which makes the result a path from the root.
  EXPECT_EQ(resolve_asset_url(base_url(""), "asset:/a.png"), ImageSource(UriSource{"/a.png"}));
  // The asset-path check holds for base URLs too.
  EXPECT_EQ(resolve_asset_url(base_url("http://h"), "asset:///img/a.png"), std::nullopt);
  EXPECT_EQ(resolve_asset_url(base_url("http://h"), "asset:/../admin"), std::nullopt);
  // Joined onto a URL the escapes would decode: refused before the join.
  EXPECT_EQ(resolve_asset_url(base_url("http://h/app/"), "asset:/%2e%2e/x"), std::nullopt);
  EXPECT_EQ(resolve_asset_url(base_url("http://h/app/"), "asset:/a%2fb"), std::nullopt);
  // An escaped space stays escaped in the result; only escapes that would change the path's
  // structure, as in the two cases above, are refused.
  EXPECT_EQ(resolve_asset_url(base_url("http://h"), "asset:/a%20b.png"), ImageSource(UriSource{"http://h/a%20b.png"}));
}

// Adds nothing to the interface, since the test only checks that the same provider pointer comes
// back in the source.
struct Provider : image::AssetProvider {};

TEST(ResolveAssetUrl, ProvidersAndNoBase) {
  auto provider = std::make_shared<const Provider>();
  AssetBase with{std::monostate{}, provider};
  EXPECT_EQ(resolve_asset_url(with, "asset:/img/a.png"), ImageSource(ProvidedSource{provider, "asset:/img/a.png"}));
  EXPECT_EQ(resolve_asset_url(AssetBase{}, "asset:/img/a.png"), std::nullopt);
}

TEST(ResolveAssetUrl, RootsJoinOnlyOntoExistingFiles) {
  namespace fs = std::filesystem;
  // The temp folder is made canonical first, so that the paths expected below hold no symlink of
  // the system's own.
  fs::path root = fs::canonical(fs::temp_directory_path()) / "asset-url-roots";
  // Clears what an interrupted earlier run may have left; creating the symlink would throw if it
  // already existed.
  fs::remove_all(root);
  fs::create_directories(root / "img");
  std::ofstream(root / "img" / "a.png") << "a";
  // A link inside the root that points outside it. The path "etc/passwd" looks harmless as text,
  // so only following the link can show that it leaves the folder.
  fs::create_symlink("/etc", root / "etc");
  AssetBase roots{AssetBase::Roots{{root.string()}}, nullptr};
  EXPECT_EQ(resolve_asset_url(roots, "asset:/img/a.png"), ImageSource(FileSource{(root / "img" / "a.png").string(), root.string()}));
  EXPECT_EQ(resolve_asset_url(roots, "asset:/img/b.png"), std::nullopt);
  EXPECT_EQ(resolve_asset_url(roots, "asset:/etc/passwd"), std::nullopt);  // a link out
  // Why each failed: a missing asset is told as one, not as an unsupported
  // source.
  struct Case {
    const char* text;
    std::optional<std::string_view> reason;
  };
  // The last two texts are not asset addresses, so they get no reason although "img/a.png" does
  // not resolve either.
  const Case cases[] = {
      {"asset:/img/a.png", std::nullopt},
      {"asset:/img/b.png", "no such asset"},
      {"asset:/img", "not a file"},
      {"asset:/etc/passwd", "a path outside the assets"},
      {"asset:/img/../a.png", "a \".\" or \"..\" path segment"},
      {"https://h/a.png", std::nullopt},
      {"img/a.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(unresolved_asset_reason(roots, c.text), c.reason) << c.text;
  // A base URL cannot tell whether the asset exists, so no reason is given.
  EXPECT_EQ(unresolved_asset_reason(base_url("http://h"), "asset:/img/b.png"), std::nullopt);
  fs::remove_all(root);
}

TEST(ResolveAssetUrl, OtherTexts) {
  const AssetBase none;
  const std::string data = "data:image/png;base64,iVBORw0KGgo=";
  EXPECT_EQ(resolve_asset_url(none, "https://h/a.png"), ImageSource(UriSource{"https://h/a.png"}));
  EXPECT_EQ(resolve_asset_url(none, data), ImageSource(DataUriSource{data}));
  EXPECT_EQ(resolve_asset_url(none, "file:///tmp/a.png"), ImageSource(FileSource{"/tmp/a.png"}));
  // A file URL that names a host is not a path of this system.
  EXPECT_EQ(resolve_asset_url(none, "file://host/a.png"), std::nullopt);
  EXPECT_EQ(resolve_asset_url(none, "/images/a.png"), ImageSource(FileSource{"/images/a.png"}));
  // Near misses of the accepted forms: wrong case, a missing slash after "asset:", relative paths.
  // A base URL is set, so none of them is refused merely for want of a base.
  for (std::string_view refused : {"Asset:/x.png", "asset:x.png", "img/a.png", "./a.png", "HTTP://h/a.png"}) {
    EXPECT_EQ(resolve_asset_url(base_url("http://h"), refused), std::nullopt) << refused;
  }
}

TEST(ResolveAssetUrl, ConfinedLocalFilesTakeTheDeepestRootThatHoldsThem) {
  AssetBase confined;
  confined.files_confined = true;
  // "/data/photos" lies within "/data" to test the choice of the deeper root, and "/other/" ends
  // in a slash to show that roots come back as written.
  confined.file_roots = {"/data", "/data/photos", "/other/"};
  struct Case {
    std::string_view text;
    std::optional<ImageSource> source;
  };
  // "/datas/a.png" starts with the text "/data" but is not beneath that folder, and
  // "/data/../etc/passwd" leaves it once the dots are resolved. Both must be refused without
  // looking at the disk.
  const Case cases[] = {
      {"/data/a.png", FileSource{"/data/a.png", "/data"}},
      {"/data/photos/b.png", FileSource{"/data/photos/b.png", "/data/photos"}},
      {"file:///other/c%20d.png", FileSource{"/other/c d.png", "/other/"}},
      {"/data/../etc/passwd", std::nullopt},
      {"/datas/a.png", std::nullopt},
      {"/elsewhere/a.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_asset_url(confined, c.text), c.source) << c.text;
  // Confined with no roots: no local file resolves; not confined: by path.
  AssetBase none;
  none.files_confined = true;
  EXPECT_EQ(resolve_asset_url(none, "/data/a.png"), std::nullopt);
  EXPECT_EQ(resolve_asset_url(AssetBase{}, "/data/a.png"), ImageSource(FileSource{"/data/a.png"}));
}

}  // namespace
}  // namespace qel_core::style
