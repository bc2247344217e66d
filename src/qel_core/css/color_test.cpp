/*
 * Checks the colour reader and the colour-space functions on literal inputs. Tables of texts go
 * through expect_colors, which demands an exact packed value or a refusal, while near_color lets
 * each byte be off by a step where conversion rounding may show. The mixing tests call
 * mix_in_space directly to see which hue arc was taken, and the round-trip test chains to_space
 * and from_space. The tests share no state.
 */
#include "qel_core/css/color.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

struct ColorCase {
  const char* text;
  // Empty, written {} in the tables, means that parse_color must refuse the text.
  std::optional<PackedColor> expected;
};

void expect_colors(const ColorCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const ColorCase& c = cases[i];
    std::optional<PackedColor> got = parse_color(c.text);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.text << " gave " << std::hex << got.value_or(0);
      continue;
    }
    // ASSERT_TRUE returns from this helper only: an unexpected refusal skips the rest of the
    // table, and the calling test carries on after the call.
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, *c.expected) << c.text << ": " << std::hex << *got;
  }
}

// Whether every channel is within `steps` of the expected colour.
::testing::AssertionResult near_color(std::optional<PackedColor> got, PackedColor want,
                                      int steps = 1) {
  if (!got) return ::testing::AssertionFailure() << "refused";
  for (int shift = 0; shift < 32; shift += 8) {
    // Converted to int before subtracting, since an unsigned 0x7F - 0x80 would wrap to a huge
    // value instead of giving -1.
    const int a = int((*got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > steps)
      return ::testing::AssertionFailure() << std::hex << *got << " is not near " << want;
  }
  return ::testing::AssertionSuccess();
}

TEST(ParseColor, HexForms) {
  // Short forms double each digit, so #0f08 reads as 00 FF 00 88. Five and seven digits match no
  // form, and blanks are trimmed around the text but refused after the #.
  const ColorCase cases[] = {
      {"#FFF", 0xFFFFFFFF}, {"#0f08", 0x00FF0088}, {"#12345", {}},       {"#ggg", {}},
      {" #abc ", 0xAABBCCFF}, {"#", {}},           {"#102030", 0x102030FF}, {"#10203040", 0x10203040},
      {"#abcdef0", {}},     {"# abc", {}},
  };
  expect_colors(cases, std::size(cases));
}

TEST(ParseColor, NamesAndTransparent) {
  const ColorCase cases[] = {
      {"RebeccaPurple", 0x663399FF}, {"Transparent", 0x00000000}, {"currentColor", {}},
      {"red", 0xFF0000FF},           {"grey", 0x808080FF},        {"gray", 0x808080FF},
      {"aliceblue", 0xF0F8FFFF},     {"yellowgreen", 0x9ACD32FF}, {"LIGHTGOLDENRODYELLOW", 0xFAFAD2FF},
      {"reds", {}},                  {"", {}},                    {"   ", {}},
  };
  expect_colors(cases, std::size(cases));
}

TEST(NamedColors, AreSortedUniqueAndOpaque) {
  // Strictly less proves order and uniqueness together, as a duplicated name would compare equal
  // and fail.
  for (size_t i = 1; i < NAMED_COLORS.size(); ++i)
    EXPECT_LT(NAMED_COLORS[i - 1].name, NAMED_COLORS[i].name);
  for (const NamedColor& c : NAMED_COLORS) {
    EXPECT_EQ(alpha_of(c.color), 255) << c.name;
    EXPECT_EQ(parse_color(c.name), c.color) << c.name;
  }
}

TEST(ParseColor, RgbForms) {
  // Out-of-range numbers clamp instead of refusing: 300 becomes FF, -5 becomes 00 and alpha 2
  // becomes FF. 50% is 127.5 and rounds to 80. A missing, empty or surplus component refuses the
  // whole text, and so does an unreadable alpha.
  const ColorCase cases[] = {
      {"rgb(255 0 0 / 50%)", 0xFF000080},
      {"rgba(100%, 0%, 0%, 0.5)", 0xFF000080},
      {"rgb(300, -5, 0)", 0xFF0000FF},
      {"rgb(1 2)", {}},
      {"rgb(1,2,3", {}},
      {"rgb(1, 2, 3 / 0.5)", 0x01020380},
      {"rgb(1 2 3 0.5)", 0x01020380},
      {"rgb(1, 2, 3, 4 / 5)", {}},
      {"RGB(10, 20, 30)", 0x0A141EFF},
      {"rgb(50% 128 0)", 0x808000FF},
      {"rgb(0 0 0 / 2)", 0x000000FF},
      {"rgb(0 0 0 / -1)", 0x00000000},
      {"rgb(0 0 0 / x)", {}},
      {"rgb(1,,3)", {}},
      {"lab(50 0 0)", {}},
      {"hwb(0 0% 0%)", {}},
  };
  expect_colors(cases, std::size(cases));
}

TEST(ParseColor, HslForms) {
  // Hues wrap around the circle: 480 is 120 (green), -120deg is 240 (blue) and 0.5turn is 180
  // (cyan).
  const ColorCase cases[] = {
      {"hsl(120, 100%, 50%)", 0x00FF00FF},   {"hsl(120 100 50)", 0x00FF00FF},
      {"hsl(-120deg 100% 50%)", 0x0000FFFF}, {"hsl(0.5turn 100% 50%)", 0x00FFFFFF},
      {"hsl(x 1% 1%)", {}},                  {"hsla(0, 0%, 100%, 0.5)", 0xFFFFFF80},
      {"hsl(480 100% 50%)", 0x00FF00FF},     {"hsl(0 0% 50%)", 0x808080FF},
  };
  expect_colors(cases, std::size(cases));
}

TEST(ParseColor, OklabAndOklch) {
  EXPECT_TRUE(near_color(parse_color("oklch(0.628 0.2577 29.23)"), 0xFF0000FF));
  EXPECT_TRUE(parse_color("oklch(62.8% 0.2577 none)"));
  // An unreadable hue counts as 0, whereas an unreadable a component, in the last check, refuses
  // the colour.
  EXPECT_EQ(parse_color("oklch(62.8% 0.2577 none)"), parse_color("oklch(62.8% 0.2577 0)"));
  EXPECT_EQ(parse_color("oklab(100% 0 0)"), 0xFFFFFFFF);
  EXPECT_EQ(parse_color("oklab(0 0 0)"), 0x000000FF);
  EXPECT_TRUE(near_color(parse_color("oklab(0.5 0 0 / 0.5)"), 0x63636380));
  // 100% of a or b is 0.4.
  EXPECT_EQ(parse_color("oklab(0.6 100% 0)"), parse_color("oklab(0.6 0.4 0)"));
  EXPECT_FALSE(parse_color("oklab(0.5 none 0)"));
}

TEST(ParseColor, ColorMix) {
  // Weights that total less than 100% are scaled up for the colour and lower the alpha: 30% and
  // 30% mix half and half with alpha 0.6 * 255 = 153 = 0x99. A single weight leaves the rest to
  // the other side, so red 25% gives 63.75, rounded to 0x40, and blue 191.25, rounded to 0xBF.
  const ColorCase cases[] = {
      {"color-mix(in srgb, red, blue)", 0x800080FF},
      {"color-mix(in srgb, red 30%, blue 30%)", 0x80008099},
      {"color-mix(in srgb, red 0%, blue 0%)", {}},
      {"color-mix(in srgb longer hue, red, blue)", {}},
      {"color-mix(red, blue)", {}},
      {"color-mix(in srgb, red 25%, blue)", 0x4000BFFF},
      {"color-mix(in srgb, 25% red, blue)", 0x4000BFFF},
      {"color-mix(in srgb, red, blue 75%)", 0x4000BFFF},
      {"color-mix(in srgb, red 101%, blue)", {}},
      {"color-mix(in srgb, red, blue, green)", {}},
      {"color-mix(in nowhere, red, blue)", {}},
      {"color-mix(in srgb, red 10% 20%, blue)", {}},
      // Premultiplied: the transparent side gives no colour.
      {"color-mix(in srgb, red, transparent)", 0xFF000080},
      {"color-mix(in srgb, color-mix(in srgb, red, blue), white)", 0xC080C0FF},
  };
  expect_colors(cases, std::size(cases));
  EXPECT_TRUE(parse_color("color-mix(in oklch longer hue, red, blue)"));
  EXPECT_TRUE(parse_color("COLOR-MIX(IN OKLAB, red, blue)"));
  // Halfway in linear light is 0.5, which encodes to about 0.735 in sRGB, or 188 = 0xBC, where a
  // mix in srgb would give 0x80.
  EXPECT_TRUE(near_color(parse_color("color-mix(in srgb-linear, black, white)"), 0xBCBCBCFF));
}

TEST(ParseColor, NestingIsBounded) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "color-mix(in srgb, ";
    text += "red";
    for (int i = 0; i < levels; ++i) text += ", red)";
    return text;
  };
  // Red mixed with red stays red at every level, so only the depth can change the answer; sixteen
  // nested functions are still accepted.
  EXPECT_EQ(parse_color(nested(16)), 0xFF0000FFu);
  EXPECT_FALSE(parse_color(nested(17)));
  // Deep enough to exhaust the stack without the bound.
  EXPECT_FALSE(parse_color(nested(100000)));
  EXPECT_EQ(parse_color(nested(3)), 0xFF0000FFu);  // the depth is released again
}

TEST(IsLegacyColorSyntax, ModernFunctionsAreNot) {
  EXPECT_FALSE(is_legacy_color_syntax("oklch(1 0 0)"));
  EXPECT_FALSE(is_legacy_color_syntax(" OKLAB(1 0 0)"));
  EXPECT_FALSE(is_legacy_color_syntax("color-mix(in srgb, red, blue)"));
  EXPECT_FALSE(is_legacy_color_syntax("lab(1 0 0)"));
  EXPECT_TRUE(is_legacy_color_syntax("rgb(1 2 3)"));
  EXPECT_TRUE(is_legacy_color_syntax("red"));
  EXPECT_TRUE(is_legacy_color_syntax(""));
}

TEST(ParseInterpolationMethod, SpacesAndHueMethods) {
  EXPECT_EQ(parse_interpolation_method("in srgb"),
            (InterpolationMethod{ColorSpace::Srgb, HueMethod::Unspecified}));
  // XYZ is a linear transform of linear-light RGB, so mixing in either gives the same colour and
  // one space serves both.
  EXPECT_EQ(parse_interpolation_method("in xyz-d65")->space, ColorSpace::Linear);
  EXPECT_EQ(parse_interpolation_method("IN HSL Decreasing HUE"),
            (InterpolationMethod{ColorSpace::Hsl, HueMethod::Decreasing}));
  // A hue clause is refused for a space without a hue, and where it is allowed it needs both the
  // method and the word hue.
  EXPECT_FALSE(parse_interpolation_method("in oklab shorter hue"));
  EXPECT_FALSE(parse_interpolation_method("in oklch shorter"));
  EXPECT_FALSE(parse_interpolation_method("in oklch shorter colour"));
  EXPECT_FALSE(parse_interpolation_method("srgb"));
  EXPECT_FALSE(parse_interpolation_method("in"));
}

TEST(MixInSpace, HueMethodsPickTheArc) {
  SpaceColor a;
  // From 350 to 10 degrees the short arc is +20, so its middle is 360, expected back as 0. The
  // long arc is -340, with its middle at 350 - 170 = 180. For this pair increasing equals shorter
  // and decreasing equals longer.
  a.c = {0.5f, 0.1f, 350.0f};
  SpaceColor b;
  b.c = {0.5f, 0.1f, 10.0f};
  const float shorter = mix_in_space(a, b, 0.5f, ColorSpace::Oklch, HueMethod::Shorter).c[2];
  const float longer = mix_in_space(a, b, 0.5f, ColorSpace::Oklch, HueMethod::Longer).c[2];
  const float unspecified = mix_in_space(a, b, 0.5f, ColorSpace::Oklch, HueMethod::Unspecified).c[2];
  EXPECT_NEAR(shorter, 0.0f, 1e-3f);
  EXPECT_NEAR(longer, 180.0f, 1e-3f);
  EXPECT_NEAR(unspecified, 0.0f, 1e-3f);
  EXPECT_NEAR(mix_in_space(a, b, 0.5f, ColorSpace::Oklch, HueMethod::Increasing).c[2], 0.0f, 1e-3f);
  EXPECT_NEAR(mix_in_space(a, b, 0.5f, ColorSpace::Oklch, HueMethod::Decreasing).c[2], 180.0f, 1e-3f);
}

TEST(MixInSpace, MissingHueTakesTheOther) {
  // Grey has no hue. Were it read as 0, the shorter arc to 240 would have its middle at 300; the
  // mix must keep blue's 240.
  SpaceColor grey = to_space(0x808080FF, ColorSpace::Hsl);
  EXPECT_TRUE(grey.hue_missing);
  SpaceColor blue = to_space(0x0000FFFF, ColorSpace::Hsl);
  EXPECT_NEAR(blue.c[0], 240.0f, 1e-3f);
  SpaceColor mixed = mix_in_space(grey, blue, 0.5f, ColorSpace::Hsl, HueMethod::Unspecified);
  EXPECT_NEAR(mixed.c[0], 240.0f, 1e-3f);
}

TEST(Spaces, RoundTripThroughEverySpace) {
  for (PackedColor c : {0xFF0000FFu, 0x12345678u, 0x00FF7F40u, 0xFFFFFFFFu, 0x000000FFu}) {
    for (ColorSpace s : {ColorSpace::Srgb, ColorSpace::Linear, ColorSpace::Oklab,
                         ColorSpace::Oklch, ColorSpace::Hsl}) {
      SpaceColor v = to_space(c, s);
      EXPECT_TRUE(near_color(from_space(v, v.alpha, s), c)) << std::hex << c << " space " << int(s);
    }
  }
}

TEST(ChannelByte, RoundsHalfAwayFromZeroAndClamps) {
  EXPECT_EQ(channel_byte(0.5f), 128);
  EXPECT_EQ(channel_byte(-1.0f), 0);
  EXPECT_EQ(channel_byte(2.0f), 255);
  EXPECT_EQ(channel_byte(0.6f), 153);
}

}  // namespace
}  // namespace qel_core::css
