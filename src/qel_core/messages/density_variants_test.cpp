/*
 * Checks the variant choice, the URL spelling, the copied record and the resolution through the
 * ambient pixel ratio. The first tests are tables of cases over pure functions and need no
 * runtime. The last two create a reactive runtime and scope, because resolving an image reads the
 * ratio from the ambient environment.
 */
#include "qel_core/messages/density_variants.h"

#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"

namespace qel_core::messages {
namespace {

using namespace messages::variant;

// Covers both branches of the choice: 1.4 takes 1.5x and 3.5 skips 3x for 4x, while 3 with 2x as
// the largest falls back to 2x. With 2x and 3x but no 1x declared, a ratio of 1 still takes 2x. An
// empty mask gives the plain URL at any ratio.
TEST(ScaleVariant, ChoosesTheFirstScaleAtLeastTheRatioElseTheLargest) {
  struct Case {
    uint8_t bits;
    float ratio;
    ScaleChoice expected;
  } cases[] = {
      {k1x | k2x, 1, {false, 1}},      {k1x | k2x, 1.25f, {true, 2}}, {k1x | k2x, 3, {true, 2}},
      {k2x | k3x, 1, {true, 2}},       {k1x, 0.5f, {false, 1}},       {k1x, 4, {false, 1}},
      {k1x | k1_5x | k4x, 1.4f, {true, 1.5f}}, {k1x | k3x | k4x, 3.5f, {true, 4}}, {0, 2, {false, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_scale_variant("asset:/img/logo.png", c.bits, c.ratio), c.expected)
        << int(c.bits) << " at " << c.ratio;
  }
}

TEST(ScaleVariant, OnlyPlainAssetUrlsGetVariants) {
  // The last two lack the slash that ends the scheme prefix, so they fail the prefix test; the
  // first two fail on "?" and "#".
  for (const char* url : {"asset:/a.png?x=1", "asset:/a.png#frag", "https://x/a.png", "asset:", "asset"}) {
    EXPECT_FALSE(choose_scale_variant(url, k1x | k2x, 2).use_variant) << url;
  }
}

// The names without an extension take the suffix at their end, including one whose only dot is in
// a directory and one that starts with its dot. With two dots in the name, only the last one
// counts.
TEST(ScaleVariant, SuffixGoesBeforeTheFileExtension) {
  struct Case {
    const char* url;
    float ratio;
    const char* expected;
  } cases[] = {
      {"asset:/img/logo.png", 2, "asset:/img/logo@2x.png"},
      {"asset:/img/logo", 1.5f, "asset:/img/logo@1.5x"},
      {"asset:/dir.beta/logo", 2, "asset:/dir.beta/logo@2x"},
      {"asset:/.hidden", 2, "asset:/.hidden@2x"},
      {"asset:/a.b.webp", 4, "asset:/a.b@4x.webp"},
  };
  for (const Case& c : cases) {
    auto url = std::make_shared<const std::string>(c.url);
    EXPECT_EQ(*scaled_asset_url(url, k1_5x | k2x | k4x, c.ratio), c.expected) << c.url;
  }
  auto plain = std::make_shared<const std::string>("asset:/img/logo.png");
  // Compares the shared pointers, not the characters, so an equal but newly made string would
  // fail.
  EXPECT_EQ(scaled_asset_url(plain, k1x, 2), plain);  // the same text
}

TEST(SourceForScale, CopiesTheRecordWithTheVariantsPathAndItsSharedParts) {
  struct Case {
    const char* url;
    uint8_t bits;
    float ratio;
    VariantBits kept;
    const char* expected_url;
    uint8_t expected_bits;
  } cases[] = {
      {"asset:/img/a.png", k1x | k2x, 2, VariantBits::Keep, "asset:/img/a@2x.png", k1x | k2x},
      {"asset:/img/a.png", k1x | k2x, 2, VariantBits::Clear, "asset:/img/a@2x.png", 0},
      {"asset:/img/a.png", k1x | k2x, 1, VariantBits::Keep, "asset:/img/a.png", k1x | k2x},
      {"asset:/img/a.png", k1x | k1_5x | k3x, 1.2f, VariantBits::Clear, "asset:/img/a@1.5x.png", 0},
      // A query or a fragment keeps the text as it is.
      {"asset:/img/a.png?v=2", k1x | k2x, 2, VariantBits::Keep, "asset:/img/a.png?v=2", k1x | k2x},
      {"asset:/img/a.png#x", k2x, 2, VariantBits::Clear, "asset:/img/a.png#x", 0},
      {"https://h/a.png", k2x, 2, VariantBits::Keep, "https://h/a.png", k2x},
  };
  for (const Case& c : cases) {
    // The trailing `bytes` member is left out of the braces and set on the next line.
    ImageSource source{c.url, c.bits, std::make_shared<int>(1), std::make_shared<int>(2), ImageSize{3, 4}};
    source.bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{7});
    const ImageSource copy = source_for_scale(source, c.ratio, c.kept);
    EXPECT_EQ(copy.url, c.expected_url) << c.url << " at " << c.ratio;
    EXPECT_EQ(copy.variants, c.expected_bits) << c.url;
    EXPECT_EQ(source.url, c.url) << "the record itself is left as it was";
    EXPECT_EQ(source.variants, c.bits);
    EXPECT_EQ(copy.first_part, source.first_part);
    EXPECT_EQ(copy.second_part, source.second_part);
    // One owner is the source and the other the copy; the temporary pointer was moved into the
    // record and holds no count.
    EXPECT_EQ(source.first_part.use_count(), 2) << "shared again, not copied";
    EXPECT_EQ(copy.bytes, source.bytes);
    EXPECT_EQ(copy.size, source.size);
  }
}

// An effect resolves the image once at ratio 2 and must run again when the environment changes to
// 1.
TEST(ResolveAssetImage, FollowsThePixelRatioMemo) {
  reactive::ReactiveRuntime rt;
  reactive::RuntimeScope scope(rt);
  ambient::AmbientEnvironment env;
  env.pixel_ratio = 2;
  // Set before the effect exists, because its first run already reads the ratio.
  ASSERT_TRUE(ambient::set_environment(rt, env));

  std::vector<ResolvedImage> seen;
  reactive::create_effect(reactive::NodeKind::Effect, reactive::make_compute([&](reactive::ValueRef) -> reactive::Computed {
                            auto r = resolve_asset_image(ImageSource{"asset:/a.png", k1x | k2x, {}, {}});
                            if (!r) return std::unexpected(r.error());
                            seen.push_back(*r);
                            return reactive::ValueRef();
                          }));
  // The mask declares 1x, so ratio 1 goes back to the plain URL at scale 1.
  env.pixel_ratio = 1;
  ASSERT_TRUE(ambient::set_environment(rt, env));
  // Exactly two runs: one at creation and one for the new ratio.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].url, "asset:/a@2x.png");
  EXPECT_EQ(seen[0].scale, 2.0f);
  EXPECT_EQ(seen[1].url, "asset:/a.png");
  EXPECT_EQ(seen[1].scale, 1.0f);
}

// Without an environment the read ends the process with this message instead of returning a
// failure.
TEST(ResolveAssetImageDeathTest, NeedsTheEnvironment) {
  reactive::ReactiveRuntime rt;
  reactive::RuntimeScope scope(rt);
  EXPECT_DEATH((void)resolve_asset_image(ImageSource{"asset:/a.png", k1x, {}, {}}),
               "the core sets the environment before components run");
}

}  // namespace
}  // namespace qel_core::messages
