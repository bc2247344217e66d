/*
 * Exercises the typographic readers mainly through parse_declaration, and calls the interning
 * functions directly where identity or threads matter. Accepted text is compared with the exact
 * stored record, and refused text is checked to be not ok. The interning tables live as long as
 * the process and are shared by the tests, so indices are compared with each other or with 0, not
 * with fixed positions.
 */
#include "qel_core/style/text_values.h"

#include <thread>

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

using S = StyleInput;
using P = PropertyId;

// Going through parse_declaration also checks that each property id is routed to the right reader.
DeclaredValue text_parse(PropertyId id, std::string_view text) { return parse_declaration(id, S::str(text)); }

constexpr RelativeLength absolute(float px) { return {1, px, 0, 0}; }
constexpr RelativeLength relative(float f) { return {0, 0, 1, f}; }

TEST(FontSize, AbsoluteAndRelative) {
  EXPECT_EQ(text_parse(P::FontSize, "150%").as<RelativeLength>(), relative(1.5f));
  EXPECT_EQ(text_parse(P::FontSize, "2em").as<RelativeLength>(), relative(2));
  // A rem counts as 16 pixels, so 2rem is 32; a point is 4/3 of a pixel, so 12pt is 16.
  EXPECT_EQ(text_parse(P::FontSize, "2rem").as<RelativeLength>(), absolute(32));
  EXPECT_EQ(text_parse(P::FontSize, "12pt").as<RelativeLength>(), absolute(16));
  EXPECT_EQ(text_parse(P::FontSize, "-3px").as<RelativeLength>(), absolute(-3));
  // A negative size is refused when relative, although -3px above and the number -4 below are
  // accepted as they stand.
  for (const char* t : {"-50%", "em", "-1em", "", "large", "12 px x"})
    EXPECT_FALSE(text_parse(P::FontSize, t).ok()) << t;
  EXPECT_EQ(parse_declaration(P::FontSize, S::num(-4)).as<RelativeLength>(), absolute(-4));
  EXPECT_EQ(parse_declaration(P::FontSize, S::null()).as<RelativeLength>(), RelativeLength{});
}

TEST(FontWeight, KeywordsIntegersAndClamping) {
  struct Case {
    const char* text;
    int weight;  // 0: refused
  };
  // Zero can mark a refusal because accepted weights lie between 100 and 900. "50" and "950" are
  // clamped to those ends, while "70000" exceeds the limit for text and is refused outright.
  const Case cases[] = {{"50", 100},  {"950", 900},  {"650", 650}, {"+700", 700}, {"bold", 700},
                        {"normal", 400}, {"-100", 0}, {"700.5", 0}, {"bolder", 0}, {"", 0},
                        {"+", 0},      {"70000", 0}};
  for (const Case& c : cases) {
    const DeclaredValue v = text_parse(P::FontWeight, c.text);
    if (c.weight == 0) {
      EXPECT_FALSE(v.ok()) << c.text;
    } else {
      ASSERT_TRUE(v.ok()) << c.text;
      EXPECT_EQ(v.as<FontWeightValue>(), (FontWeightValue{1, uint16_t(c.weight)})) << c.text;
    }
  }
  EXPECT_EQ(parse_declaration(P::FontWeight, S::num(1000)).as<FontWeightValue>().weight, 900);
  EXPECT_EQ(parse_declaration(P::FontWeight, S::num(-5)).as<FontWeightValue>().weight, 100);
  // As a number even 1e9 is clamped rather than refused, which also covers the limit applied
  // before the integer cast.
  EXPECT_EQ(parse_declaration(P::FontWeight, S::num(1e9f)).as<FontWeightValue>().weight, 900);
}

TEST(LineHeight, Forms) {
  using F = LineHeightForm;
  // The same 1.5 is stored under two forms, Multiplier for a bare number and Factor for a
  // percentage, and the comparison would fail if they were merged.
  EXPECT_EQ(text_parse(P::LineHeight, "1.5").as<LineHeightValue>(), (LineHeightValue{F::Multiplier, 1.5f}));
  EXPECT_EQ(text_parse(P::LineHeight, "150%").as<LineHeightValue>(), (LineHeightValue{F::Factor, 1.5f}));
  EXPECT_EQ(text_parse(P::LineHeight, "2em").as<LineHeightValue>(), (LineHeightValue{F::Factor, 2}));
  EXPECT_EQ(text_parse(P::LineHeight, "24px").as<LineHeightValue>(), (LineHeightValue{F::Pixels, 24}));
  EXPECT_EQ(text_parse(P::LineHeight, "1rem").as<LineHeightValue>(), (LineHeightValue{F::Pixels, 16}));
  EXPECT_EQ(text_parse(P::LineHeight, "normal").as<LineHeightValue>(), LineHeightValue{});
  EXPECT_FALSE(text_parse(P::LineHeight, "-1").ok());
  EXPECT_FALSE(text_parse(P::LineHeight, "-10%").ok());
  // Number input is taken as pixels, so 20 here is not the multiplier that the text "20" would be.
  EXPECT_EQ(parse_declaration(P::LineHeight, S::num(20)).as<LineHeightValue>(),
            (LineHeightValue{F::Pixels, 20}));
}

TEST(Spacing, LetterSpacingAndTextIndent) {
  const DeclaredValue v = text_parse(P::LetterSpacing, "-0.05em");
  EXPECT_EQ(v.kind, ValueKind::LetterSpacing);
  EXPECT_EQ(v.as<RelativeLength>(), relative(-0.05f));
  // Unlike line height, letter spacing has no normal keyword.
  EXPECT_FALSE(text_parse(P::LetterSpacing, "normal").ok());
  const DeclaredValue indent = text_parse(P::TextIndent, "2rem");
  EXPECT_EQ(indent.kind, ValueKind::TextIndent);
  EXPECT_EQ(indent.as<RelativeLength>(), absolute(32));
}

TEST(FontFamily, InternsWholeTrimmedNames) {
  const DeclaredValue a = text_parse(P::FontFamily, "  Test Family A, serif ");
  const DeclaredValue b = text_parse(P::FontFamily, "Test Family A, serif");
  const DeclaredValue c = text_parse(P::FontFamily, "test family a, serif");
  ASSERT_TRUE(a.ok());
  // Both spellings trim to the same text and so share an index; the lower-case one below must get
  // another, since names are compared with case.
  EXPECT_EQ(a, b);
  EXPECT_NE(a.as<OptionalIndex>().value, c.as<OptionalIndex>().value);
  EXPECT_EQ(*family_name_by_id(a.as<OptionalIndex>().value), "Test Family A, serif");
  EXPECT_FALSE(parse_declaration(P::FontFamily, S::num(1)).ok());
  // An index far beyond the table still returns a string that can be dereferenced.
  EXPECT_EQ(*family_name_by_id(0xFFFFFFF0u), "");
}

TEST(FontFamily, ConcurrentInterningAgrees) {
  uint32_t first = 0, second = 0;
  // Whichever thread takes the lock first appends the name and the other finds it, so the order of
  // the two does not matter.
  std::thread t1([&] { first = intern_family_name("Concurrent Family"); });
  std::thread t2([&] { second = intern_family_name("Concurrent Family"); });
  t1.join();
  t2.join();
  EXPECT_EQ(first, second);
  std::shared_ptr<const std::string> seen;
  std::thread reader([&] { seen = family_name_by_id(first); });
  reader.join();
  EXPECT_EQ(seen, family_name_by_id(first));  // the one shared text
  EXPECT_EQ(*seen, "Concurrent Family");
}

TEST(FontFeatureSettings, CanonicalSets) {
  // The three texts differ in order, quotes, on/off words and a repeated liga, but all reduce to
  // kern 1 and liga 0 and must share one index.
  const std::optional<uint32_t> a = read_font_feature_settings("\"liga\" 0, 'kern'");
  const std::optional<uint32_t> b = read_font_feature_settings("'kern' on, \"liga\" off");
  const std::optional<uint32_t> c = read_font_feature_settings("'kern' 1, 'liga' 5, 'liga' 0");
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, 0u);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  EXPECT_EQ(feature_settings_text(*a), "\"kern\" 1, \"liga\" 0");
  EXPECT_EQ(read_font_feature_settings("normal"), 0u);
  EXPECT_EQ(read_font_feature_settings(" NORMAL "), 0u);
  // Escapes inside the quotes: \6c is "l".
  EXPECT_EQ(read_font_feature_settings("'\\6c iga' 0, 'kern'"), a);
  // These cover, in order, a five-character tag, a missing quote, a negative and a non-numeric
  // value, a three-character tag, a trailing comma, a hyphen in the tag, a value one above the
  // maximum, empty text and an unclosed quote.
  for (const char* t : {"'ligat' 1", "liga 1", "'liga' -1", "'liga' x", "'lig' 1", "'liga' 1,",
                        "'li-a' 1", "'liga' 2147483648", "", "'liga"})
    EXPECT_FALSE(read_font_feature_settings(t)) << t;
  // Trimmed, this would be a valid normal; it fails because the length is tested first.
  EXPECT_FALSE(read_font_feature_settings(std::string(1025, ' ') + "normal"));
  const DeclaredValue v = text_parse(P::FontFeatureSettings, "'tnum'");
  EXPECT_EQ(v.as<OptionalIndex>().present, 1);
  // A tag without a value is stored as 1, and the canonical text uses double quotes whatever the
  // input used.
  EXPECT_EQ(feature_settings_text(v.as<OptionalIndex>().value), "\"tnum\" 1");
}

TEST(FontVariant, Bits) {
  EXPECT_EQ(text_parse(P::FontVariant, "small-caps tabular-nums").as<FontVariantValue>(),
            (FontVariantValue{1, kSmallCaps | kTabularNums}));
  EXPECT_EQ(text_parse(P::FontVariant, "normal").as<FontVariantValue>(), (FontVariantValue{1, 0}));
  // Empty text counts as declared with no bits set, the same as normal, not as an absent value.
  EXPECT_EQ(text_parse(P::FontVariant, "").as<FontVariantValue>(), (FontVariantValue{1, 0}));
  EXPECT_FALSE(text_parse(P::FontVariant, "slashed-zero").ok());
}

TEST(TextShadow, PicksTheWidestBlur) {
  const TextShadowValue v = text_parse(P::TextShadow, "1px 1px 4px red, 2px 2px 8px blue").as<TextShadowValue>();
  // The colour packs red, green, blue and alpha from the high byte down, so opaque blue is
  // 0x0000FFFF.
  EXPECT_EQ(v, (TextShadowValue{1, 1, 0x0000FFFF, 2, 2, 8}));
  const TextShadowValue tie = text_parse(P::TextShadow, "1px 1px 4px red, 2px 2px 4px").as<TextShadowValue>();
  // With equal blurs the second layer wins. It names no colour, so has_color is 0 and the colour
  // field holds opaque black.
  EXPECT_EQ(tie, (TextShadowValue{1, 0, 0x000000FF, 2, 2, 4}));
  EXPECT_FALSE(text_parse(P::TextShadow, "inset 1px 1px red").ok());
  // Four lengths would include a spread, which a text shadow cannot store.
  EXPECT_FALSE(text_parse(P::TextShadow, "1px 1px 2px 3px red").ok());
  EXPECT_EQ(text_parse(P::TextShadow, "none").as<TextShadowValue>(), TextShadowValue{});
}

TEST(TextDecorationLine, Words) {
  // The words add up instead of replacing one another, so both flags are set.
  EXPECT_EQ(text_parse(P::TextDecorationLine, "underline line-through").as<TextDecorationLineValue>(),
            (TextDecorationLineValue{1, 1}));
  EXPECT_EQ(text_parse(P::TextDecorationLine, "none").as<TextDecorationLineValue>(), (TextDecorationLineValue{0, 0}));
  EXPECT_EQ(text_parse(P::TextDecorationLine, "").as<TextDecorationLineValue>(), (TextDecorationLineValue{0, 0}));
  EXPECT_FALSE(text_parse(P::TextDecorationLine, "overline").ok());
}

}  // namespace
}  // namespace qel_core::style
