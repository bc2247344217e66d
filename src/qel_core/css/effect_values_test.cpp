/*
 * Exact checks on the four effect value readers, where each expected record is a brace list in
 * field order, so reordering the fields of a struct changes what these tests compare.
 */
#include "qel_core/css/effect_values.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

TEST(ParseShadow, TokensInAnyOrder) {
  // Colours are packed with red in the top byte and alpha in the lowest, so opaque red is
  // 0xFF0000FF; the last two values are inset and has_color.
  EXPECT_EQ(parse_shadow("2px 4px 6px red"), (Shadow{2, 4, 6, 0, 0xFF0000FF, 0, 1}));
  EXPECT_EQ(parse_shadow("red 2px 4px"), (Shadow{2, 4, 0, 0, 0xFF0000FF, 0, 1}));
  // An alpha of .2 becomes 0.2 * 255 = 51, which is 0x33 in the lowest byte.
  EXPECT_EQ(parse_shadow("inset 0 1px rgba(0,0,0,.2)"), (Shadow{0, 1, 0, 0, 0x00000033, 1, 1}));
  // The colour may even stand between two lengths; the lengths still fill x, y, blur and spread in
  // the order they appear.
  EXPECT_EQ(parse_shadow("2px red 4px"), (Shadow{2, 4, 0, 0, 0xFF0000FF, 0, 1}));
  EXPECT_EQ(parse_shadow("1px 2px 3px -4px"), (Shadow{1, 2, 3, -4, 0x000000FF, 0, 0}));
  EXPECT_EQ(parse_shadow("0 0"), (Shadow{0, 0, 0, 0, 0x000000FF, 0, 0}));
  // A negative blur is raised to 0 and the shadow is kept, while the negative spread above passes
  // through unchanged.
  EXPECT_EQ(parse_shadow("1px 2px -3px"), (Shadow{1, 2, 0, 0, 0x000000FF, 0, 0}));
  for (const char* t : {"1px", "1px 2px 3px 4px 5px", "1px 2px red blue", "1px 2px nonsense", ""})
    EXPECT_FALSE(parse_shadow(t)) << t;
}

TEST(ParseFilterFunction, EveryKind) {
  EXPECT_EQ(parse_filter_function("blur()")->amount, 0.0f);
  EXPECT_EQ(parse_filter_function("blur(2rem)")->amount, 32.0f);
  // Opacity is capped at 1, whereas brightness below keeps 150% as 1.5.
  EXPECT_EQ(parse_filter_function("opacity(150%)")->amount, 1.0f);
  EXPECT_EQ(parse_filter_function("opacity()")->amount, 1.0f);
  EXPECT_EQ(parse_filter_function("sepia(-1)")->amount, 0.0f);
  EXPECT_EQ(parse_filter_function("brightness(150%)")->amount, 1.5f);
  EXPECT_EQ(parse_filter_function("saturate()")->amount, 1.0f);
  EXPECT_EQ(parse_filter_function("contrast(3)")->kind, FilterKind::Contrast);
  // An angle needs its unit, with a bare zero as the one exception tested here.
  EXPECT_FALSE(parse_filter_function("hue-rotate(90)"));
  EXPECT_EQ(parse_filter_function("hue-rotate(0)")->amount, 0.0f);
  EXPECT_NEAR(parse_filter_function("hue-rotate(180deg)")->amount, 3.14159f, 1e-4f);
  EXPECT_FALSE(parse_filter_function("Blur(2px)"));
  EXPECT_FALSE(parse_filter_function("blur(2px"));
  EXPECT_FALSE(parse_filter_function("glow(2px)"));
  EXPECT_FALSE(parse_filter_function("blur"));
  std::optional<FilterFunction> d = parse_filter_function("drop-shadow(2px 2px 4px blue)");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (FilterFunction{FilterKind::DropShadow, 2, 2, 4, 0x0000FFFF, 1}));
  d = parse_filter_function("drop-shadow(1px 2px)");
  ASSERT_TRUE(d);
  // Without a colour only has_color tells the caller so; the other kinds leave it at 1, as the
  // invert check shows.
  EXPECT_EQ(d->has_color, 0);
  EXPECT_EQ(parse_filter_function("invert(1)")->has_color, 1);
}

TEST(ParsePositionComponent, KeywordsPercentagesLengths) {
  EXPECT_EQ(parse_position_component("center"), (PositionComponent{PositionKind::Center, 0}));
  EXPECT_EQ(parse_position_component("25%"), (PositionComponent{PositionKind::Fraction, 0.25f}));
  EXPECT_EQ(parse_position_component("10px"), (PositionComponent{PositionKind::Pixels, 10}));
  EXPECT_FALSE(parse_position_component("Left"));
  EXPECT_FALSE(parse_position_component("x%"));
}

TEST(ParseInsetValue, NamesFallbacksAndLengths) {
  EXPECT_EQ(parse_inset_value("env(safe-area-inset-top)"), (InsetValue{InsetCode::SafeAreaTop, 0}));
  EXPECT_EQ(parse_inset_value("env(foo, 12px)"), (InsetValue{InsetCode::Length, 12}));
  EXPECT_EQ(parse_inset_value("env(foo)").code, InsetCode::Invalid);
  // A known name wins before its fallback matters, so even an unreadable fallback does not spoil
  // the value; for an unknown name the fallback decides.
  EXPECT_EQ(parse_inset_value("env(safe-area-inset-left, nonsense)").code, InsetCode::SafeAreaLeft);
  EXPECT_EQ(parse_inset_value("env( keyboard-inset-height )").code, InsetCode::KeyboardHeight);
  EXPECT_EQ(parse_inset_value("16"), (InsetValue{InsetCode::Length, 16}));
  EXPECT_EQ(parse_inset_value("ENV(safe-area-inset-top)").code, InsetCode::Invalid);
  EXPECT_EQ(parse_inset_value("env(foo, bar)").code, InsetCode::Invalid);
  // The raw code is returned here, so 2 is SafeAreaBottom and 255 means the name is unknown.
  EXPECT_EQ(env_inset_name("safe-area-inset-bottom"), 2);
  EXPECT_EQ(env_inset_name("safe-area-inset"), 255);
}

}  // namespace
}  // namespace qel_core::css
