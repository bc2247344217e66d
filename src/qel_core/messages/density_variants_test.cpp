#include "qel_core/messages/density_variants.h"

#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"

namespace qel_core::element::ops {
namespace {

using namespace variant;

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
  for (const char* url : {"asset:/a.png?x=1", "asset:/a.png#frag", "https://x/a.png", "asset:", "asset"}) {
    EXPECT_FALSE(choose_scale_variant(url, k1x | k2x, 2).use_variant) << url;
  }
}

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
  EXPECT_EQ(scaled_asset_url(plain, k1x, 2), plain);  // the same text
}

TEST(ResolveAssetImage, FollowsThePixelRatioMemo) {
  reactive::ReactiveRuntime rt;
  reactive::RuntimeScope scope(rt);
  ambient::AmbientEnvironment env;
  env.pixel_ratio = 2;
  ASSERT_TRUE(ambient::set_environment(rt, env));

  std::vector<ResolvedImage> seen;
  reactive::create_effect(reactive::NodeKind::Effect, reactive::make_compute([&](reactive::ValueRef) -> reactive::Computed {
                            auto r = resolve_asset_image(ImageSource{"asset:/a.png", k1x | k2x, {}, {}});
                            if (!r) return std::unexpected(r.error());
                            seen.push_back(*r);
                            return reactive::ValueRef();
                          }));
  env.pixel_ratio = 1;
  ASSERT_TRUE(ambient::set_environment(rt, env));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].url, "asset:/a@2x.png");
  EXPECT_EQ(seen[0].scale, 2.0f);
  EXPECT_EQ(seen[1].url, "asset:/a.png");
  EXPECT_EQ(seen[1].scale, 1.0f);
}

TEST(ResolveAssetImageDeathTest, NeedsTheEnvironment) {
  reactive::ReactiveRuntime rt;
  reactive::RuntimeScope scope(rt);
  EXPECT_DEATH((void)resolve_asset_image(ImageSource{"asset:/a.png", k1x, {}, {}}),
               "the core sets the environment before components run");
}

}  // namespace
}  // namespace qel_core::element::ops
