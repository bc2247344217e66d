/*
 * Feeds key and value pairs to apply_object_property and checks both things a call changes: the
 * computed style and the ordered entry list. The tests pin that a narrower property beats a
 * broader one whichever arrives first, that display: flex and colourless borders or shadows bring
 * in extra entries, and that refused input leaves the list empty. The order of the put calls
 * matters, because entries and style carry over from one call to the next within a test.
 */
#include "qel_core/style/style_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/style/parse_value.h"

namespace qel_core::style {
namespace {

using P = PropertyId;
using O = StyleObjectOutcome;

// GoogleTest builds a new fixture for each TEST_F, so entries starts empty and style at its
// defaults. Cases that need a second, independent sequence declare their own list and style
// instead of reusing these.
class StyleObjectTest : public ::testing::Test {
 protected:
  StyleEntries entries;
  ComputedStyle style = make_computed_style();

  O put(std::string_view key, StyleInput v) { return apply_object_property(entries, style, key, v); }
  O put(std::string_view key, float n) { return put(key, StyleInput::num(n)); }
  O put(std::string_view key, std::string_view t) { return put(key, StyleInput::str(t)); }

  // The entry list as (kind, property) pairs.
  std::vector<std::pair<StyleValueKind, P>> shape() const {
    std::vector<std::pair<StyleValueKind, P>> out;
    for (const auto& e : entries) {
      // Transform entries carry no PropertyId and would show up as Display here, so the property
      // half means something only for the three kinds looked up below.
      P p = P::Display;
      if (auto* d = std::get_if<DeclarationEntry>(&e)) p = d->property;
      if (auto* d = std::get_if<ImpliedDeclarationEntry>(&e)) p = d->property;
      if (auto* d = std::get_if<ColorDependencyEntry>(&e)) p = d->property;
      out.emplace_back(kind_of(e), p);
    }
    return out;
  }
  // Gets the stored byte for row by applying a parsed declaration to a scratch style, so the tests
  // need not know how a flex direction is encoded.
  uint8_t row_byte() {
    ComputedStyle s = make_computed_style();
    apply_declaration(s, P::FlexDirection, parse_value(P::FlexDirection, StyleInput::str("row")));
    return s.flex_direction;
  }
};

constexpr auto D = StyleValueKind::Declaration;

TEST_F(StyleObjectTest, LonghandWinsWhateverTheOrder) {
  ASSERT_EQ(put("paddingTop", 4), O::Handled);
  ASSERT_EQ(put("padding", 10), O::Handled);
  EXPECT_EQ(style.padding.top, LengthPercentage::length(4));
  EXPECT_EQ(style.padding.left, LengthPercentage::length(10));
  EXPECT_EQ(style.padding.bottom, LengthPercentage::length(10));
  // padding was put second but stands first. With the broad property ahead of the narrow one,
  // applying the list in order writes 10 to the sides and then 4 to the top.
  EXPECT_EQ(shape(), (std::vector<std::pair<StyleValueKind, P>>{{D, P::Padding}, {D, P::PaddingTop}}));

  StyleEntries other;
  ComputedStyle s2 = make_computed_style();
  apply_object_property(other, s2, "padding", StyleInput::num(10));
  apply_object_property(other, s2, "paddingTop", StyleInput::num(4));
  EXPECT_EQ(s2.padding, style.padding);
}

TEST_F(StyleObjectTest, NullLonghandUnderShorthand) {
  ASSERT_EQ(put("padding", 10), O::Handled);
  ASSERT_EQ(put("paddingTop", StyleInput::null()), O::Handled);
  EXPECT_EQ(style.padding.top, LengthPercentage::length(10));
  // The null adds no entry of its own, so the top side keeps the 10 that the shorthand gave it.
  EXPECT_EQ(entries.size(), 1u);
}

TEST_F(StyleObjectTest, NullLonghandRemovedWhenShorthandArrives) {
  ASSERT_EQ(put("paddingTop", StyleInput::null()), O::Handled);
  // With no shorthand declared yet, the null is kept as an entry. The padding put next takes its
  // place, leaving a single entry and a top side of 10.
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(put("padding", 10), O::Handled);
  EXPECT_EQ(shape(), (std::vector<std::pair<StyleValueKind, P>>{{D, P::Padding}}));
  EXPECT_EQ(style.padding.top, LengthPercentage::length(10));
}

// The shorthands nest: margin covers marginHorizontal, which covers marginLeft. The narrowest one
// declared decides a side, so left is 3 against 5 in the first half and 5 against 10 in the
// second.
TEST_F(StyleObjectTest, NestedMarginShorthands) {
  ASSERT_EQ(put("marginLeft", 3), O::Handled);
  ASSERT_EQ(put("marginHorizontal", 5), O::Handled);
  EXPECT_EQ(style.margin.left, LengthPercentageAuto::length(3));
  EXPECT_EQ(style.margin.right, LengthPercentageAuto::length(5));

  StyleEntries e2;
  ComputedStyle s2 = make_computed_style();
  apply_object_property(e2, s2, "marginHorizontal", StyleInput::num(5));
  apply_object_property(e2, s2, "margin", StyleInput::num(10));
  EXPECT_EQ(s2.margin.left, LengthPercentageAuto::length(5));
  EXPECT_EQ(s2.margin.right, LengthPercentageAuto::length(5));
  EXPECT_EQ(s2.margin.top, LengthPercentageAuto::length(10));
  EXPECT_EQ(s2.margin.bottom, LengthPercentageAuto::length(10));
}

TEST_F(StyleObjectTest, DisplayFlexImpliesRow) {
  ASSERT_NE(style.flex_direction, row_byte());  // the default is column
  ASSERT_EQ(put("display", "flex"), O::Handled);
  EXPECT_EQ(style.flex_direction, row_byte());
  // The implied direction is recorded under its own kind, ahead of the display that caused it, so
  // it can be told apart from a direction the caller declared.
  EXPECT_EQ(shape(), (std::vector<std::pair<StyleValueKind, P>>{
                         {StyleValueKind::ImpliedDeclaration, P::FlexDirection}, {D, P::Display}}));
}

TEST_F(StyleObjectTest, DisplayFlexKeepsADeclaredDirection) {
  ASSERT_EQ(put("flexDirection", "column"), O::Handled);
  uint8_t column = style.flex_direction;
  ASSERT_EQ(put("display", "flex"), O::Handled);
  EXPECT_EQ(style.flex_direction, column);
}

TEST_F(StyleObjectTest, OnlyTheExactWordImpliesRow) {
  // The outcome of the call is left unchecked on purpose of scope: whatever becomes of these
  // spellings, the direction must stay put and no implied entry may appear.
  for (std::string_view text : {"Flex", " flex", "flex "}) {
    StyleEntries e;
    ComputedStyle s = make_computed_style();
    uint8_t before = s.flex_direction;
    apply_object_property(e, s, "display", StyleInput::str(text));
    EXPECT_EQ(s.flex_direction, before) << text;
    for (const auto& v : e) EXPECT_NE(kind_of(v), StyleValueKind::ImpliedDeclaration) << text;
  }
}

TEST_F(StyleObjectTest, ColourDependenciesStandInFrontSorted) {
  ASSERT_EQ(put("width", 10), O::Handled);
  ASSERT_EQ(put("borderWidth", 1), O::Handled);
  ASSERT_EQ(put("outlineWidth", 1), O::Handled);  // outlineColor sorts before borderColor
  ASSERT_EQ(put("borderWidth", 2), O::Handled);
  auto s = shape();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0], std::make_pair(StyleValueKind::ColorDependency, P::OutlineColor));
  EXPECT_EQ(s[1], std::make_pair(StyleValueKind::ColorDependency, P::BorderColor));
  // Width was put first yet follows both dependencies. Finding it at index 2 also shows that the
  // second borderWidth did not add another BorderColor dependency in front.
  EXPECT_EQ(s[2], std::make_pair(D, P::Width));

  StyleEntries e;
  ComputedStyle st = make_computed_style();
  // A null width draws no border, so it must not make the style depend on the border colour.
  apply_object_property(e, st, "borderWidth", StyleInput::null());
  for (const auto& v : e) EXPECT_NE(kind_of(v), StyleValueKind::ColorDependency);
}

TEST_F(StyleObjectTest, ShadowDependencyFollowsTheValue) {
  ASSERT_EQ(put("boxShadow", "0 2px 4px"), O::Handled);
  // A shadow without a colour needs one from elsewhere, hence the dependency; once red is written
  // in the value, the same key must drop it again.
  ASSERT_EQ(kind_of(entries.front()), StyleValueKind::ColorDependency);
  ASSERT_EQ(put("boxShadow", "0 2px 4px red"), O::Handled);
  for (const auto& v : entries) EXPECT_NE(kind_of(v), StyleValueKind::ColorDependency);
}

TEST_F(StyleObjectTest, UnsupportedKeysAndInvalidValues) {
  std::string long_key(25, 'a');
  // The keys fail in different ways: wrong case, the hyphenated CSS spelling, a very short unknown
  // name and a 25-character one.
  for (std::string_view key : {std::string_view("Width"), std::string_view("padding-top"), std::string_view("ab"), std::string_view(long_key)}) {
    EXPECT_EQ(put(key, 1), O::Unsupported) << key;
  }
  EXPECT_EQ(put("width", "abc"), O::Invalid);
  EXPECT_EQ(put("display", "sideways"), O::Invalid);
  EXPECT_TRUE(entries.empty());
}

// Whole numbers print without a decimal point, very large and very small ones in exponent form,
// and 0.1f as 0.1 rather than its longer exact expansion. Strings gain quotes, with quote,
// backslash, newline and tab escaped.
TEST(StyleInputDebugForm, MatchesTheMessageForm) {
  struct Case { StyleInput in; std::string_view want; };
  const Case cases[] = {
      {StyleInput::null(), "null"},
      {StyleInput::num(1.0f), "1"},
      {StyleInput::num(0.5f), "0.5"},
      {StyleInput::num(12.25f), "12.25"},
      {StyleInput::num(-3.0f), "-3"},
      {StyleInput::num(0.0f), "0"},
      {StyleInput::num(1e16f), "1e16"},
      {StyleInput::num(1e-5f), "1e-5"},
      {StyleInput::num(0.1f), "0.1"},
      {StyleInput::str("abc"), "\"abc\""},
      {StyleInput::str("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_form(c.in), c.want);
  EXPECT_EQ(kInvalidStyleValue, "invalid value for style `{}`: {}");
  EXPECT_EQ(kUnsupportedStyleProperty, "unsupported style property `{}`");
}

}  // namespace
}  // namespace qel_core::style
