/*
 * Checks the utility theme from its default scales through to class rewriting. The first tests pin
 * the defaults, and the section tests then lay JSON objects over a fresh default theme through
 * apply(), checking both the stored entries and the returned messages. The token tests take their
 * light and dark values from sample_tokens() and pass them to token_table() and
 * lookup_theme_class(). The last tests cover the colour and number formatting that writes into a
 * caller's string.
 */
#include "qel_core/style/utility/theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::style::utility {
namespace {

using qel_util::json::JsonArray;
using qel_util::json::JsonObject;
using qel_util::json::JsonValue;

TEST(DefaultTheme, HasTheFullPaletteAndPlainColours) {
  UtilityTheme t = default_utility_theme();
  // An exact count, so a colour added to or dropped from the defaults has to be matched here.
  EXPECT_EQ(t.colors.size(), 289u);
  // Colours are packed with alpha in the lowest byte: 0x2B7FFFFF is #2b7fff with alpha FF, fully
  // opaque.
  EXPECT_EQ(*find_key(t.colors, "blue-500"), 0x2B7FFFFFu);
  EXPECT_EQ(*find_key(t.colors, "gray-950"), 0x030712FFu);
  EXPECT_EQ(*find_key(t.colors, "red-50"), 0xFEF2F2FFu);
  EXPECT_EQ(*find_key(t.colors, "taupe-950"), 0x0C0A09FFu);
  EXPECT_EQ(*find_key(t.colors, "white"), 0xFFFFFFFFu);
  // The stored value is 0, so presence has to be judged by the pointer from find_key and not by
  // the value.
  EXPECT_EQ(*find_key(t.colors, "transparent"), 0u);
  // Keys match by exact text; "red-050" is not normalised to "red-50".
  EXPECT_EQ(find_key(t.colors, "red-050"), nullptr);
}

TEST(DefaultTheme, ScalesHoldTheirKeys) {
  UtilityTheme t = default_utility_theme();
  ASSERT_EQ(t.breakpoints.size(), 5u);
  EXPECT_EQ(t.breakpoints[0], (Breakpoint{"sm", 640, true}));
  EXPECT_EQ(t.breakpoints[4], (Breakpoint{"2xl", 1536, true}));
  EXPECT_EQ(t.shadow.size(), 8u);
  EXPECT_EQ(t.inset_shadow.size(), 3u);
  EXPECT_EQ(t.drop_shadow.size(), 7u);
  EXPECT_EQ(t.text_shadow.size(), 5u);
  // The empty key is a real entry, the shadow used when no step is named, and it equals "sm".
  EXPECT_EQ(*find_key(t.shadow, ""), *find_key(t.shadow, "sm"));
  ASSERT_EQ(find_key(t.shadow, "sm")->size(), 2u);
  css::Shadow sm0 = (*find_key(t.shadow, "sm"))[0];
  EXPECT_EQ(sm0.y, 1.0f);
  EXPECT_EQ(sm0.blur, 3.0f);
  // Black at alpha 0.1: 0.1 * 255 = 25.5, rounded to 26, which is 0x1A.
  EXPECT_EQ(sm0.color, 0x0000001Au);  // 0.1 alpha
  EXPECT_EQ((*find_key(t.inset_shadow, "sm"))[0].inset, 1);
  EXPECT_EQ(find_key(t.text_shadow, "sm")->size(), 3u);
  // Two levels of absence: the key "sans" is found, but it holds no family name, which means the
  // default text font. A missing key would give a null pointer instead.
  EXPECT_FALSE(find_key(t.font_family, "sans")->has_value());
  EXPECT_EQ(**find_key(t.font_family, "mono"), "monospace");
  EXPECT_EQ(find_key(t.font_size, "xs")->line_height, 4.0f / 3.0f);
  EXPECT_EQ(*find_key(t.aspect, "video"), 1.7777778f);
  EXPECT_EQ(*find_key(t.blur, ""), 8.0f);
  EXPECT_EQ(*find_key(t.container, "7xl"), 1280.0f);
  EXPECT_EQ(*find_key(t.ease, "in-out"), (CubicCurve{0.4f, 0, 0.2f, 1}));
  EXPECT_EQ(t.spacing, 4.0f);
  EXPECT_EQ(t.rem, 16.0f);
  EXPECT_EQ(t.transition_duration, 150.0f);
  // No token set is stored here; theme_tokens() supplies the shared empty one.
  EXPECT_FALSE(t.tokens);
}

TEST(DefaultTheme, TwoThemesAreEqualAndIndependent) {
  UtilityTheme a = default_utility_theme();
  UtilityTheme b = default_utility_theme();
  EXPECT_EQ(a.colors, b.colors);
  // Compares the addresses of the key strings: each theme owns its keys, so changing or destroying
  // one theme leaves the other intact.
  EXPECT_NE(&a.colors.find("red-500")->first, &b.colors.find("red-500")->first);
  a.colors["red-500"] = 0;
  EXPECT_EQ(*find_key(b.colors, "red-500"), 0xFB2C36FFu);
}

// Changes t in place and returns only the messages of this call, so successive calls on one theme
// build on each other while the messages start afresh.
std::vector<std::string> apply(UtilityTheme& t, std::string_view section, JsonValue value) {
  std::vector<std::string> messages;
  apply_theme_section(t, value, section, messages);
  return messages;
}

TEST(ThemeSections, ColourFamiliesAndSingleColours) {
  UtilityTheme t = default_utility_theme();
  JsonObject brand{{"DEFAULT", "#123456"}, {"500", "#abcdef"}};
  // A nested object is a colour family: its DEFAULT member is stored under the family name alone,
  // the others as family-shade. A plain text value stores a single colour.
  EXPECT_TRUE(apply(t, "colors", JsonObject{{"brand", brand}, {"ink", "red"}}).empty());
  EXPECT_EQ(*find_key(t.colors, "brand"), 0x123456FFu);
  EXPECT_EQ(*find_key(t.colors, "brand-500"), 0xABCDEFFFu);
  EXPECT_EQ(*find_key(t.colors, "ink"), 0xFF0000FFu);

  // Only the last failing shade is reported; good shades are stored.
  JsonObject bad{{"100", 5}, {"200", "nope"}, {"300", "blue"}};
  // Shades 100 and 200 both fail, yet a family yields one message, so the one for 200 replaces the
  // one for 100. Shade 300 is still read after them.
  EXPECT_EQ(apply(t, "colors", JsonObject{{"x", bad}}),
            std::vector<std::string>{"color `x-200` must be a CSS color"});
  EXPECT_EQ(*find_key(t.colors, "x-300"), 0x0000FFFFu);
  EXPECT_EQ(apply(t, "colors", JsonObject{{"y", 3}}),
            std::vector<std::string>{"color `y` must be a CSS color"});
  // Even an empty array is refused as a whole: there is one message about the section and none
  // about entries.
  EXPECT_EQ(apply(t, "colors", JsonArray{}),
            std::vector<std::string>{"`colors` must be an object"});
}

TEST(ThemeSections, BreakpointsReplaceAndSort) {
  UtilityTheme t = default_utility_theme();
  EXPECT_TRUE(apply(t, "breakpoints", JsonObject{{"tablet", 900}, {"sm", 600}}).empty());
  std::vector<std::string> names;
  for (const Breakpoint& b : t.breakpoints) names.push_back(b.name);
  // The section is laid over the defaults: "sm" replaces the existing entry, "tablet" is added,
  // and sorting puts 900 between "md" and "lg".
  EXPECT_EQ(names, (std::vector<std::string>{"sm", "md", "tablet", "lg", "xl", "2xl"}));
  // A configured width is in plain pixels, so the replaced "sm" also loses the rem_based flag that
  // the default one had.
  EXPECT_EQ(t.breakpoints[0], (Breakpoint{"sm", 600, false}));
  EXPECT_EQ(apply(t, "breakpoints", JsonObject{{"q", "1"}}),
            std::vector<std::string>{"breakpoint `q` must be a number"});
}

TEST(ThemeSections, NumbersSizesWeightsFamiliesShadowsAndEase) {
  UtilityTheme t = default_utility_theme();
  // A font size is either [size, line height] or a bare number; the bare form leaves the line
  // height empty.
  EXPECT_TRUE(apply(t, "fontSize", JsonObject{{"h", JsonArray{14, 1.5}}, {"s", 9}}).empty());
  EXPECT_EQ(*find_key(t.font_size, "h"), (FontSizeEntry{14, 1.5f}));
  EXPECT_EQ(*find_key(t.font_size, "s"), (FontSizeEntry{9, std::nullopt}));
  // Unlike the shades of a colour family, each failing entry has its own message, in key order. An
  // array needs both numbers, so [14] is refused as well as [14, "x"].
  EXPECT_EQ(apply(t, "fontSize", JsonObject{{"a", JsonArray{14}}, {"b", JsonArray{14, "x"}}}),
            (std::vector<std::string>{"font size `a` must be a number",
                                      "font size `b` must be a number"}));
  // Weights are cut to whole numbers and held within 1 to 1000: 0 becomes 1, 450.7 becomes 450 and
  // 5000 becomes 1000.
  EXPECT_TRUE(apply(t, "fontWeight", JsonObject{{"a", 0}, {"b", 450.7}, {"c", 5000}}).empty());
  EXPECT_EQ(*find_key(t.font_weight, "a"), 1);
  EXPECT_EQ(*find_key(t.font_weight, "b"), 450);
  EXPECT_EQ(*find_key(t.font_weight, "c"), 1000);
  EXPECT_EQ(apply(t, "fontFamily", JsonObject{{"body", "Inter"}, {"x", 1}}),
            std::vector<std::string>{"font family `x` must be a string"});
  EXPECT_EQ(**find_key(t.font_family, "body"), "Inter");
  // One bad entry does not undo its neighbours: "deep" is stored although "bad" is refused, since
  // a box-shadow needs at least two lengths.
  EXPECT_EQ(apply(t, "insetShadow", JsonObject{{"deep", "inset 0 2px red"}, {"bad", "1px"}}),
            std::vector<std::string>{"insetShadow `bad` must be a CSS box-shadow"});
  EXPECT_EQ(find_key(t.inset_shadow, "deep")->size(), 1u);
  // Members that are not numbers are passed over, so the four numbers left, 0.25, 0.1, 0.25 and 1,
  // make the curve.
  EXPECT_TRUE(apply(t, "ease", JsonObject{{"e", JsonArray{0.25, "x", 0.1, 0.25, 1}}}).empty());
  EXPECT_EQ(*find_key(t.ease, "e"), (CubicCurve{0.25f, 0.1f, 0.25f, 1.0f}));
  EXPECT_EQ(apply(t, "ease", JsonObject{{"f", JsonArray{0, 1}}}),
            std::vector<std::string>{"ease `f` must be [x1, y1, x2, y2]"});
  EXPECT_EQ(apply(t, "blur", JsonObject{{"huge", "9"}}),
            std::vector<std::string>{"blur `huge` must be a number"});
  EXPECT_TRUE(apply(t, "radius", JsonObject{{"pill", 999}}).empty());
  EXPECT_EQ(*find_key(t.radius, "pill"), 999.0f);
  EXPECT_EQ(apply(t, "container", JsonObject{{"c", JsonObject{}}}),
            std::vector<std::string>{"container `c` must be a number"});
}

// An ordinary less-than treats 0.0 and -0.0 as equal and would leave "a" first. The total order
// puts -0.0 before 0.0, and stability keeps "a" ahead of "c".
TEST(ThemeSections, BreakpointSortUsesTotalOrder) {
  std::vector<Breakpoint> b{{"a", 0.0f, false}, {"b", -0.0f, false}, {"c", 0.0f, false}};
  sort_breakpoints(b);
  EXPECT_EQ(b[0].name, "b");
  EXPECT_EQ(b[1].name, "a");
  EXPECT_EQ(b[2].name, "c");
}

// The hue is a fraction of a full turn, not degrees: 1/3 is green and 2/3 is blue.
tokens::Hsla hsla(float h, float s, float l, float a = 1) { return {h, s, l, a}; }

// "brand" is red in light mode and blue in dark mode, so a result shows at once which mode was
// read.
ThemeTokens sample_tokens() {
  ThemeTokens t;
  t.colors["brand"] = {hsla(0, 1, 0.5f), hsla(2.0f / 3.0f, 1, 0.5f)};
  t.colors["primary-foreground"] = {hsla(0, 0, 1), hsla(0, 0, 1)};
  t.numbers["space"] = 16;
  t.numbers["s"] = 1.5f;
  t.numbers["n"] = 5;
  t.fonts["heading"] = std::make_shared<const std::string>("Open Sans");
  return t;
}

TEST(ThemeTokens, TableLeavesTheSourcesBehind) {
  ThemeTokens t = sample_tokens();
  t.sources["brand"] = {std::make_shared<const std::string>("red"), nullptr};
  ThemeTokensRef table = token_table(t);
  EXPECT_TRUE(table->sources.empty());
  EXPECT_EQ(table->colors, t.colors);
  // The pointers themselves are compared, which proves that the font text is shared with the
  // source tokens.
  EXPECT_EQ(table->fonts.at("heading"), t.fonts.at("heading"));  // shared, not copied
  EXPECT_EQ(&theme_tokens(UtilityTheme{}), empty_tokens().get());
}

TEST(ThemeClasses, ColourCandidatesAndModifiers) {
  ThemeTokens t = sample_tokens();
  EXPECT_EQ(lookup_theme_class(t, "bg-brand", 0), "bg-[color:#ff0000ff]");
  EXPECT_EQ(lookup_theme_class(t, "bg-brand", 1), "bg-[color:#0000ffff]");
  // The modifier stays outside the brackets, unchanged, for the class compiler to read.
  EXPECT_EQ(lookup_theme_class(t, "bg-brand/50", 0), "bg-[color:#ff0000ff]/50");
  // The candidate after the first "-" is tried first.
  EXPECT_EQ(lookup_theme_class(t, "text-primary-foreground", 0), "text-[color:#ffffffff]");
  EXPECT_EQ(lookup_theme_class(t, "bg-nothing", 0), std::nullopt);
  // A font token is matched by the whole class name. The space turns into an underscore because a
  // class name cannot contain one.
  EXPECT_EQ(lookup_theme_class(t, "heading", 0), "font-[family-name:Open_Sans]");
}

TEST(ThemeClasses, TokenReferences) {
  ThemeTokens t = sample_tokens();
  // A number token gets a unit where the utility takes a length, so 16 becomes 16px for "p", while
  // "scale" keeps the bare 1.5.
  EXPECT_EQ(lookup_theme_class(t, "p-(--space)", 0), "p-[16px]");
  EXPECT_EQ(lookup_theme_class(t, "scale-(--s)", 0), "scale-[1.5]");
  // The type hint is kept and the number stays bare, although "w" takes a length.
  EXPECT_EQ(lookup_theme_class(t, "w-(number:--n)", 0), "w-[number:5]");
  EXPECT_EQ(lookup_theme_class(t, "p-[calc(var(--space)*2)]", 0), "p-[calc(16px*2)]");
  // Bracketed text without a token reference is not a theme class, so there is nothing to rewrite.
  EXPECT_EQ(lookup_theme_class(t, "p-[calc(1px+2px)]", 0), std::nullopt);
  EXPECT_EQ(lookup_theme_class(t, "p-(--missing)", 0), std::nullopt);
  EXPECT_EQ(lookup_theme_class(t, "p-(space)", 0), std::nullopt);
  EXPECT_EQ(lookup_theme_class(t, "bg-(--brand)", 1), "bg-[#0000ffff]");
  EXPECT_EQ(lookup_theme_class(t, "bg-(--space", 0), std::nullopt);
}

TEST(ThemeClasses, HslToRgbFollowsCssColor4) {
  std::string out;
  // Full saturation at lightness 0.25 gives a green of 0.5, and 0.5 * 255 = 127.5 rounds to 128,
  // or 80 in hex. The alpha of 0.5 rounds the same way.
  hsl_to_rgb(0, {hsla(1.0f / 3.0f, 1, 0.25f, 0.5f), hsla(0, 0, 0)}, out);
  EXPECT_EQ(out, "#00800080");
  out.clear();
  // -0.5 of a turn is the same hue as 0.5, which is cyan.
  hsl_to_rgb(0, {hsla(-0.5f, 1, 0.5f), hsla(0, 0, 0)}, out);  // a negative hue wraps
  EXPECT_EQ(out, "#00ffffff");
}

TEST(ThemeClasses, ShortestDecimalHasNoExponent) {
  std::string out;
  append_shortest_decimal(1e20f, out);
  // The float nearest to 1e20 is exactly this integer, written out in full instead of as 1e+20.
  EXPECT_EQ(out, "100000002004087734272");
  out.clear();
  append_shortest_decimal(0.1f, out);
  EXPECT_EQ(out, "0.1");
}

}  // namespace
}  // namespace qel_core::style::utility
