/*
 * Checks the blend one property group at a time by building small records, calling
 * interpolate_visual and reading the live record back. The cases cover plain midpoints, progress
 * outside [0, 1], ends that don't pair up, and the ownership of shared style blocks.
 */
#include "qel_core/transition/interpolate.h"

#include <gtest/gtest.h>

namespace qel_core::transition {
namespace {

using Step = records::NodeTransform::Step;

VisualRecord steps(std::vector<Step> s) {
  VisualRecord r;
  r.transform.steps = std::move(s);
  return r;
}

TEST(InterpolateVisual, TransformSteps) {
  struct Case {
    const char* what;
    std::vector<Step> from, to, out;
  };
  // A marker whose kind and value occur in no case: finding it afterwards proves that nothing was
  // written, and its absence in the last case proves that the list was cleared.
  const std::vector<Step> untouched{{9, 9}};
  const Case cases[] = {
      {"translate x 0 to 100 at 0.5", {{0, 0}}, {{0, 100}}, {{0, 50}}},
      {"a scale from nothing starts at 1", {}, {{2, 2}}, {{2, 1.5f}}},
      {"a rotation to nothing ends at 0", {{5, 90}}, {}, {{5, 45}}},
      {"kinds that differ leave the live steps", {{0, 1}}, {{5, 1}}, untouched},
      {"so do lengths that differ", {{0, 1}}, {{0, 1}, {1, 1}}, untouched},
      {"two empty lists empty it", {}, {}, {}},
  };
  for (const Case& c : cases) {
    VisualRecord live = steps(untouched);
    interpolate_visual(live, steps(c.from), steps(c.to), kTransform, 0.5f);
    EXPECT_EQ(live.transform.steps, c.out) << c.what;
  }
}

TEST(InterpolateVisual, OpacityColoursRadiiAndWidths) {
  VisualRecord a, b, live;
  a.paint.opacity = 0.2f;
  b.paint.opacity = 1;
  a.paint.background_color = 0x000000FFu;
  b.paint.background_color = 0xFFFFFFFFu;
  a.paint.radii = {8, 0, 0, 0};
  b.paint.radii = {0, 0, 0, 0};
  b.paint.outline_width = 4;
  // Progress 2 overshoots on purpose: opacity reaches 0.2 + 0.8 * 2 = 1.8 and is cut to 1, the
  // radius reaches 8 - 16 = -8 and is raised to 0, while the outline width has no upper bound and
  // becomes 8.
  interpolate_visual(live, a, b, kOpacity | kColors | kRadiiAndWidths, 2.0f);
  EXPECT_EQ(live.paint.opacity, 1) << "never above 1, even past the end";
  EXPECT_EQ(live.paint.background_color, 0xFFFFFFFFu) << "colours clamp the progress";
  EXPECT_EQ(live.paint.radii[0], 0) << "not below 0";
  EXPECT_EQ(live.paint.outline_width, 8);
  interpolate_visual(live, a, b, kOpacity | kRadiiAndWidths, 0.5f);
  EXPECT_FLOAT_EQ(live.paint.opacity, 0.6f);
  EXPECT_EQ(live.paint.radii[0], 4);
  // The lower bound: 0.2 + 0.8 * -3 = -2.2, which is raised to 0.
  interpolate_visual(live, a, b, kOpacity, -3.0f);
  EXPECT_EQ(live.paint.opacity, 0);
}

std::shared_ptr<const style::SharedStyle> shadows(std::vector<style::StoredShadow> s) {
  auto r = std::make_shared<style::SharedStyle>();
  r->box_shadows = std::move(s);
  return r;
}

TEST(InterpolateVisual, ShadowsFadeInAndKindsMustMatch) {
  VisualRecord a, b, live;
  a.paint.decorations = shadows({{0, 4, 8, 0, 0x000000FFu, 0}});
  b.paint.decorations = shadows({{0, 8, 8, 0, 0x000000FFu, 0}, {2, 2, 4, 2, 0xFF0000FFu, 0}});
  // The first shadow pairs up, so y goes from 4 to 8 by way of 6. The second has no partner and
  // starts from zeros, so at half way it has half of each length.
  interpolate_visual(live, a, b, kShadows, 0.5f);
  ASSERT_TRUE(live.paint.decorations);
  ASSERT_EQ(live.paint.decorations->box_shadows.size(), 2u);
  EXPECT_EQ(live.paint.decorations->box_shadows[0].y, 6);
  const style::StoredShadow& second = live.paint.decorations->box_shadows[1];
  EXPECT_EQ(second.x, 1);
  EXPECT_EQ(second.blur, 2);
  EXPECT_EQ(second.spread, 1);
  // Alpha is the low byte. The test asks just that it is below full, not for an exact rounding.
  EXPECT_LT(second.color & 0xFF, 0xFFu) << "fading in from transparent";
  // An inset shadow against an outer one at the same place: nothing written.
  VisualRecord inset;
  inset.paint.decorations = shadows({{0, 4, 8, 0, 0x000000FFu, 1}});
  VisualRecord untouched;
  interpolate_visual(untouched, a, inset, kShadows, 0.5f);
  EXPECT_FALSE(untouched.paint.decorations);
}

TEST(InterpolateVisual, ABlurGoingToNothingReleasesTheSharedStyle) {
  VisualRecord a, b, live;
  auto blurred = std::make_shared<style::SharedStyle>();
  blurred->filters.push_back({css::FilterKind::Blur, 4, 0});
  a.paint.decorations = blurred;
  // Live and `from` share one block here, so a write in place would also change the start value
  // that later ticks blend from.
  live.paint.decorations = blurred;
  interpolate_visual(live, a, b, kBlur, 0.5f);
  ASSERT_TRUE(live.paint.decorations);
  ASSERT_EQ(live.paint.decorations->filters.size(), 1u);
  EXPECT_EQ(live.paint.decorations->filters[0].amount, 2);
  EXPECT_EQ(blurred->filters[0].amount, 4) << "the shared block is never written";
  // The amount is now 4 + (0 - 4) * 1 = 0, so no filter is added and the block is empty.
  interpolate_visual(live, a, b, kBlur, 1.0f);
  EXPECT_FALSE(live.paint.decorations) << "empty after the blur went: released";
  // With a shadow beside the blur the block stays.
  auto both = std::make_shared<style::SharedStyle>(*blurred);
  both->box_shadows.push_back({0, 1, 1, 0, 0x000000FFu, 0});
  a.paint.decorations = both;
  live.paint.decorations = both;
  // `to` has no shadow, yet the live one stays, since the blur group changes just the filter list.
  interpolate_visual(live, a, b, kBlur, 1.0f);
  ASSERT_TRUE(live.paint.decorations);
  EXPECT_TRUE(live.paint.decorations->filters.empty());
  EXPECT_EQ(live.paint.decorations->box_shadows.size(), 1u);
}

}  // namespace
}  // namespace qel_core::transition
