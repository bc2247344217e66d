/*
 * Checks the four name-to-type lookups against literal rows. The first test runs one shared set of
 * names through all four, so that a changed answer in one table stands out beside the others. The
 * other two look closer at how an asset path and a URI are cut down to the component whose
 * extension counts. The tests share no state and may run in any order.
 */
#include "qel_core/net/mime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qel_core::mime {
namespace {

struct NameCase {
  std::string_view name;
  std::string_view asset;                   // for_asset_name
  // An unknown type is an empty string here, while the asset lookup falls back to a general type
  // and the two optional answers hold nothing.
  std::string_view uri;                     // for_uri
  std::optional<std::string_view> picked;   // for_picked_name
  std::optional<std::string_view> image;    // image_type_for_name
};

// One row per name, the four tables side by side: where they differ in
// coverage (htm, jpe, text, opus, map), in charsets, in separators and in
// how a leading dot counts.
TEST(MimeTypes, EachTableNamesItsOwnTypes) {
  // Stands only in the asset column: `scan.tiff` is `image/tiff` as a URI and as an image name,
  // but an asset of that name gets this fallback.
  constexpr std::string_view kOctet = "application/octet-stream";
  const NameCase cases[] = {
      {"a.png", "image/png", "image/png", std::nullopt, "image/png"},
      {"pic.JPG", "image/jpeg", "image/jpeg", std::nullopt, "image/jpeg"},
      {"pic.jpe", kOctet, "image/jpeg", std::nullopt, "image/jpeg"},
      {"page.htm", kOctet, "text/html", "text/html", std::nullopt},
      {"page.Html", "text/html; charset=utf-8", "text/html", "text/html", std::nullopt},
      {"notes.txt", "text/plain; charset=utf-8", "text/plain", "text/plain", std::nullopt},
      {"notes.text", kOctet, "text/plain", std::nullopt, std::nullopt},
      {"main.js.map", "application/json", "", std::nullopt, std::nullopt},
      {"app.webmanifest", "application/manifest+json", "", std::nullopt, std::nullopt},
      {"voice.opus", "audio/ogg", "audio/ogg", std::nullopt, std::nullopt},
      {"song.ogg", "audio/ogg", "audio/ogg", "audio/ogg", std::nullopt},
      {"backup.tgz", kOctet, "application/gzip", std::nullopt, std::nullopt},
      {"report.pdf", kOctet, "application/pdf", "application/pdf", std::nullopt},
      {"scan.tiff", kOctet, "image/tiff", std::nullopt, "image/tiff"},
      {"clip.mp4", "video/mp4", "video/mp4", "video/mp4", std::nullopt},
      {"movie.mkv", kOctet, "video/x-matroska", std::nullopt, std::nullopt},
      // A leading dot is no extension in a path component, but counts in a
      // bare picked name.
      {".png", kOctet, "", std::nullopt, "image/png"},
      {".gitignore", kOctet, "", std::nullopt, std::nullopt},
      {"trailing.", kOctet, "", std::nullopt, std::nullopt},
      {"noext", kOctet, "", std::nullopt, std::nullopt},
      {"", kOctet, "", std::nullopt, std::nullopt},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row
  // failed, since all rows share the same source lines.
  for (const NameCase& c : cases) {
    EXPECT_EQ(for_asset_name(c.name), c.asset) << c.name;
    EXPECT_EQ(for_uri(c.name), c.uri) << c.name;
    EXPECT_EQ(for_picked_name(c.name), c.picked) << c.name;
    EXPECT_EQ(image_type_for_name(c.name), c.image) << c.name;
  }
}

// The component is found first and its extension second, so a dot in a directory name does not
// count: `dir.png/file` comes down to `file`, which has no extension.
TEST(MimeTypes, AssetNamesTakeTheLastComponentOfEitherSeparator) {
  const struct {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"img/logo.svg", "image/svg+xml"},
      {"img\\logo.svg", "image/svg+xml"},
      {"fonts/Inter.woff2/", "font/woff2"},  // a trailing separator is ignored
      {"a.png/..", "application/octet-stream"},
      {"dir.png/file", "application/octet-stream"},
      {"/", "application/octet-stream"},
      {"x.p\xffg", "application/octet-stream"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(for_asset_name(c.path), c.type) << c.path;
}

// The cut has to come before the split: in `a.png?b/c.zip`, splitting at the last slash first
// would leave `c.zip` and lose the PNG.
TEST(MimeTypes, UrisAreCutAtTheirQueryOrFragmentAndSplitAtSlashesOnly) {
  const struct {
    std::string_view uri;
    std::string_view type;
  } cases[] = {
      {"https://example.com/media/clip.MP3?v=2", "audio/mpeg"},
      {"https://example.com/a.pdf#page=2", "application/pdf"},
      {"https://example.com/docs/", ""},
      {"file:///C:\\dir\\a.png", "image/png"},  // "\" does not separate here
      {"https://example.com/a.png?b/c.zip", "image/png"},
      {"file:///tmp/notes", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(for_uri(c.uri), c.type) << c.uri;
}

}  // namespace
}  // namespace qel_core::mime
