/*
 * Fixes the density grammar with a table of names, then the key and the density for each kind of
 * source. Provider keys are compared with each other, not with a fixed text.
 */
#include "qel_core/image/source.h"

#include <gtest/gtest.h>

namespace qel_core::image {
namespace {

TEST(ScaleFromName, Densities) {
  struct Case {
    std::string_view name;
    float scale;
  };
  // Besides plain densities, the table holds numbers that are missing, zero, negative or not
  // finite, and an "@" in places that must not count, such as a folder or a fragment.
  const Case cases[] = {
      {"icon@2x.png", 2},
      {"icon@2x", 2},
      {"icon@1.5x.png", 1.5f},
      {"photo.png", 1},
      {"icon@x.png", 1},
      {"icon@0x.png", 1},
      {"icon@-2x.png", 1},
      {"icon@2.png", 1},
      {"https://cdn.example/img/a@3x.png?size=2x", 3},
      {"http://h/a.png#b@2x", 1},  // the fragment does not count
      {"C:\\img\\a@3x.png", 3},
      {"/img/a@2x/icon.png", 1},  // a density in a folder name
      {"me@home@2x.png", 2},
      {"a@2x@b.png", 1},
      // Only finite densities count.
      {"icon@infx.png", 1},
      {"icon@1e39x.png", 1},
      {"icon@nanx.png", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_from_name(c.name), c.scale) << c.name;
}

// Two instances of one type suffice, because the address in the key tells them apart.
struct Provider : AssetProvider {};

TEST(SourceKey, KindsAndProviders) {
  EXPECT_EQ(source_key(FileSource{"C:\\a.png"}), "file://C:\\a.png");
  EXPECT_EQ(source_key(UriSource{"https://h/a.png"}), "https://h/a.png");
  EXPECT_EQ(source_key(DataUriSource{"data:image/png;base64,AA"}), "data:image/png;base64,AA");
  EXPECT_EQ(source_key(SharedTextSource{std::make_shared<const std::string>("shared")}), "shared");
  auto one = std::make_shared<const Provider>();
  auto two = std::make_shared<const Provider>();
  std::string a = source_key(ProvidedSource{one, "avatar"});
  // Both providers are alive here, so their addresses differ.
  EXPECT_NE(a, source_key(ProvidedSource{two, "avatar"}));
  EXPECT_EQ(a, source_key(ProvidedSource{one, "avatar"}));
  // Only the start is compared: the type name depends on the compiler and the address on the run.
  EXPECT_EQ(a.substr(0, 7), "avatar#");
}

TEST(SourceScale, ByKind) {
  EXPECT_EQ(source_scale(UriSource{"https://h/a@2x.png"}), 2);
  EXPECT_EQ(source_scale(FileSource{"/x/b@3x.png"}), 3);
  EXPECT_EQ(source_scale(FileSource{"/x/\xFF@3x.png"}), 3);  // an invalid byte is replaced
  // The density comes from the name alone, so a null provider does not matter.
  EXPECT_EQ(source_scale(ProvidedSource{nullptr, "asset:/c@2x.png"}), 2);
  // Text that looks like a density is ignored in data URIs and shared texts.
  EXPECT_EQ(source_scale(DataUriSource{"data:,@2x"}), 1);
  EXPECT_EQ(source_scale(SharedTextSource{std::make_shared<const std::string>("d@2x.png")}), 1);
}

}  // namespace
}  // namespace qel_core::image
