#include "qel_core/access/denied_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"

namespace qel_core::access {
namespace {

constexpr std::string_view kLocalFileText =
    "a local file is read under capabilities.fs.read in qel.json: add a root that holds it";
constexpr std::string_view kMediaLibraryText =
    "a media-library item is read under capabilities.mediaLibrary in qel.json: add `\"mediaLibrary\": true`";

TEST(SourceHint, TheFirstHintThatApplies) {
  struct Case {
    std::string_view source;
    std::optional<std::string_view> base;
    std::string hint;
  };
  const std::string no_host(kNoHostHint);
  const Case cases[] = {
      {"images/a.png", std::nullopt, std::string(kRelativePathHint)},
      {"images/a.png", "https://cdn.test/app/", "add `cdn.test` to capabilities.network in qel.json"},
      {"asset:/logo.png", std::nullopt, std::string(kAssetHint)},
      {"ASSET:/logo.png", "https://cdn.test/", std::string(kAssetHint)},
      {"/home/u/a.png", std::nullopt, std::string(kLocalFileText)},
      {"C:\\Users\\u\\a.png", std::nullopt, std::string(kLocalFileText)},
      {"file:///etc/passwd", std::nullopt, std::string(kLocalFileText)},
      {"content://media/external/images/1", std::nullopt, std::string(kMediaLibraryText)},
      {"https://Img.Test/a.png", std::nullopt, "add `img.test` to capabilities.network in qel.json"},
      {"ws://img.test/a.png", std::nullopt, no_host},
      {"https://evil.test\\.img.test/a.png", std::nullopt, "add `evil.test` to capabilities.network in qel.json"},
      {"//img.test/a.png", std::nullopt, std::string(kNoSchemeHint)},
      {"//img.test/a.png", "https://cdn.test/", "add `img.test` to capabilities.network in qel.json"},
      {"ftp://img.test/a.png", std::nullopt, std::string(kOtherSchemeHint)},
      {"content://contacts/1", std::nullopt, std::string(kOtherSchemeHint)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(source_hint(c.source, c.base), c.hint);
  }
}

TEST(FileSourceDenied, KeepsTheSourceAsGiven) {
  EXPECT_EQ(file_source_denied_message("the image", "C:\\pics\\a.png"),
            "the image C:\\pics\\a.png is not granted: " + std::string(kLocalFileText));
  EXPECT_EQ(file_source_denied_message("the menu icon", "icons/open.png", "https://app.test/"),
            "the menu icon icons/open.png is not granted: add `app.test` to capabilities.network in qel.json");
}

}  // namespace
}  // namespace qel_core::access
