/*
 * Runs utility class texts through apply_declaration_item and checks where the results land: in
 * the computed style, the extras or the accumulator. A shared fixture keeps these three across
 * several classes, so many tests depend on the order in which classes are applied. The death tests
 * pass no accumulator, and the child spacing tests call their function directly with hand-built
 * amounts.
 */
#include "qel_core/style/utility/apply.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/style/utility/test_helpers.h"

namespace qel_core::style::utility {
namespace {

using testing::utility;
using P = PropertyId;
using V = VisualKind;

// State accumulates over the apply calls of one test. The accumulator gets the same current colour
// and character width that apply passes to the items, so both routes resolve alike.
struct Fixture {
  ComputedStyle style = make_computed_style();
  StyleExtras extras;
  VisualPartsAccumulator parts{0x336699FFu, 8.0f};

  // Items run in the order the utility lists them, always with the light theme. A text that yields
  // no declarations ends this helper through ASSERT_TRUE, but the calling test goes on.
  void apply(std::string_view text, VisualPartsAccumulator* acc = nullptr) {
    std::optional<Declarations> d = utility(text);
    ASSERT_TRUE(d) << text;
    for (const DeclarationItem& item : *d) {
      apply_declaration_item(item, 0, false, 0x336699FFu, 8.0f, style, extras, acc ? acc : &parts);
    }
  }
};

TEST(ApplyItems, PropertiesAndCurrentColour) {
  Fixture f;
  f.apply("p-4");
  EXPECT_EQ(f.style.padding.left, LengthPercentage::length(16));
  f.apply("bg-current/50");
  EXPECT_EQ(f.style.background_color, 0x33669980u);  // 127.5 rounds up
  // Factors outside 0 to 1 are clamped: 2 leaves the alpha at 0xFF, and -1 below brings it to
  // 0x00.
  f.apply("border-current/[2]");
  EXPECT_EQ(f.style.border_colors[0], 0x336699FFu);
  f.apply("tint-current/[-1]");
  EXPECT_EQ(f.style.tint_color.color, 0x33669900u);
  EXPECT_EQ(scaled_current_color(0x336699FFu, NAN), 0x33669900u);
}

TEST(ApplyItems, DefaultsWaitForTheEarlyPass) {
  Fixture f;
  f.apply("border-2");
  EXPECT_EQ(f.style.border_colors[0], 0x000000FFu);  // the default item did nothing
  // Only this separate call gives the border the current colour.
  apply_current_color_default(f.style, P::BorderColor, 0x112233FFu);
  EXPECT_EQ(f.style.border_colors[1], 0x112233FFu);
  apply_current_color_default(f.style, P::Color, 0x112233FFu);  // not a default property
  EXPECT_NE(f.style.color.color, 0x112233FFu);
}

TEST(ApplyItems, CharacterWidthUsesThePassedWidth) {
  Fixture f;
  f.apply("max-w-prose");
  // 65 characters of width 8 give 520.
  EXPECT_EQ(f.style.max_width, LengthPercentageAuto::length(65 * 8.0f));
}

TEST(ApplyItems, TextFlowGoesToTheExtras) {
  Fixture f;
  f.apply("text-pretty");
  EXPECT_EQ(f.extras.pretty, true);
  // Follows text-pretty on purpose: the wrap item must switch pretty off again.
  f.apply("truncate");
  EXPECT_EQ(f.extras.nowrap, true);
  EXPECT_EQ(f.extras.pretty, false);
  f.apply("space-x-4");
  f.apply("space-x-reverse");
  EXPECT_TRUE(f.extras.has_child_spacing);
  EXPECT_TRUE(f.extras.child_spacing.reverse_horizontal);
  ASSERT_TRUE(f.extras.child_spacing.horizontal);
  f.apply("caret-red-500");
  EXPECT_EQ(f.extras.caret_color, 0xFB2C36FFu);
  // The fixture's current colour replaces the red, with alpha 0xFF halved and rounded to 0x80.
  f.apply("caret-current/50");
  EXPECT_EQ(f.extras.caret_color, 0x33669980u);
}

TEST(ApplyItems, VisualsCollectInTheirSlots) {
  Fixture f;
  f.apply("blur-sm");
  // Both blurs use slot 0 of the element filter, so the later amount, 16, remains. The backdrop
  // blur has slot 0 of the other target and does not disturb it.
  f.apply("blur-lg");
  f.apply("backdrop-blur-md");
  ASSERT_TRUE(f.parts.filter(kElementFilter, 0));
  EXPECT_EQ(f.parts.filter(kElementFilter, 0)->amount, 16.0f);
  EXPECT_EQ(f.parts.filter(kBackdropFilter, 0)->amount, 12.0f);
  EXPECT_EQ(f.parts.set_parts(), kPartFilter | kPartBackdropFilter);
  f.apply("drop-shadow-md");
  // Clears the element filters along with the drop shadow list, while the backdrop blur survives.
  f.apply("filter-none");
  EXPECT_FALSE(f.parts.filter(kElementFilter, 0));
  EXPECT_FALSE(f.parts.slot(V::DropShadowList));
  EXPECT_TRUE(f.parts.filter(kBackdropFilter, 0));

  f.apply("ring-current");
  ASSERT_TRUE(f.parts.slot(V::RingColor));
  EXPECT_EQ(testing::payload<css::PackedColor>(*f.parts.slot(V::RingColor)), 0x336699FFu);
  // A gradient stop is stored as a StopColor, unlike the bare colour of the ring above.
  f.apply("from-current");
  EXPECT_EQ(testing::payload<StopColor>(*f.parts.slot(V::GradientFromColor)),
            (StopColor{0x336699FFu, 1}));
  f.apply("w-screen");
  ASSERT_EQ(f.parts.screen_items().size(), 1u);
  EXPECT_EQ(f.parts.screen_items()[0].property, P::Width);
  EXPECT_TRUE(f.parts.set_parts() & kPartScreen);
  // Empties the group mask and the screen items.
  f.parts.clear_set_parts();
  EXPECT_EQ(f.parts.set_parts(), 0);
  EXPECT_TRUE(f.parts.screen_items().empty());
}

TEST(ApplyItems, FontVariantFlagsCombine) {
  Fixture f;
  f.apply("lining-nums");
  EXPECT_EQ(f.parts.font_variant(), 0x04);
  // set OR (old AND NOT clear): 0x02 | (0x04 & ~0x04)
  f.apply("oldstyle-nums");
  EXPECT_EQ(f.parts.font_variant(), 0x02);
  // Adds its bit without clearing the numeral flag: 0x01 | 0x02 is 0x03.
  f.apply("small-caps");
  EXPECT_EQ(f.parts.font_variant(), 0x03);
}

TEST(ApplyItems, NoneKindsDropEarlierParts) {
  Fixture f;
  f.apply("rotate-45");
  f.apply("translate-x-4");
  f.apply("transform-none");
  EXPECT_FALSE(f.parts.slot(V::Rotate));
  EXPECT_FALSE(f.parts.slot(V::TranslateX));
  // A transform set after the none is kept, because clearing reaches only what came before.
  f.apply("scale-50");
  EXPECT_TRUE(f.parts.slot(V::ScaleX));
}

TEST(ApplyItems, AnimationPresets) {
  AnimationPreset pulse = animation_preset(2);
  EXPECT_EQ(pulse.duration, 2000.0f);
  EXPECT_EQ(pulse.easing, (CubicBezierValue{0.4f, 0, 0.6f, 1}));
  EXPECT_EQ(pulse.state, 0);
  // 255 is above the last preset, so it selects the none entry.
  AnimationPreset none = animation_preset(255);
  EXPECT_EQ(none.duration, 0.0f);
  EXPECT_EQ(none.state, 2);
  EXPECT_EQ(none.preset, 255);
  EXPECT_EQ(animation_preset(3).easing, (CubicBezierValue{0.8f, 0, 1, 1}));
}

TEST(ApplyItemsDeathTest, VisualsNeedAnAccumulator) {
  ComputedStyle style = make_computed_style();
  StyleExtras extras;
  // The item is copied out, because the declarations it comes from are a temporary that ends with
  // this statement.
  DeclarationItem shadow = (*utility("shadow-md"))[0];
  EXPECT_DEATH(apply_declaration_item(shadow, 0, false, 255, 8, style, extras, nullptr),
               "parts allocated for part decl");
  DeclarationItem screen = (*utility("w-screen"))[0];
  EXPECT_DEATH(apply_declaration_item(screen, 0, false, 255, 8, style, extras, nullptr),
               "parts allocated for screen decl");
}

// Pass 1 is the default of both axes, so the calls with pass 1 take effect. In the last call pass
// 0 does not match, and the margin keeps its initial value.
TEST(ChildSpacing, EndSideByDirectionAndReverse) {
  ChildSpacing s;
  s.horizontal = parse_declaration(P::MarginRight, StyleInput::num(8));
  ComputedStyle ltr = make_computed_style();
  apply_child_spacing(s, ltr, 1, 0);
  EXPECT_EQ(ltr.margin.left, LengthPercentageAuto::length(0));
  EXPECT_EQ(ltr.margin.right, LengthPercentageAuto::length(8));
  ComputedStyle rtl = make_computed_style();
  apply_child_spacing(s, rtl, 1, 1);
  EXPECT_EQ(rtl.margin.right, LengthPercentageAuto::length(0));
  EXPECT_EQ(rtl.margin.left, LengthPercentageAuto::length(8));
  ChildSpacing v;
  v.vertical = parse_declaration(P::MarginBottom, StyleInput::num(8));
  v.reverse_vertical = true;
  ComputedStyle rev = make_computed_style();
  apply_child_spacing(v, rev, 1, 0);
  EXPECT_EQ(rev.margin.bottom, LengthPercentageAuto::length(0));
  EXPECT_EQ(rev.margin.top, LengthPercentageAuto::length(8));
  ComputedStyle other_pass = make_computed_style();
  apply_child_spacing(v, other_pass, 0, 0);
  EXPECT_EQ(other_pass.margin.top, make_computed_style().margin.top);
  EXPECT_TRUE(child_spacing_equal(s, s));
  EXPECT_FALSE(child_spacing_equal(s, v));
}

}  // namespace
}  // namespace qel_core::style::utility
