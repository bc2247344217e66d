#include "qel_core/style/parse_value.h"

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

using S = StyleInput;
using P = PropertyId;

TEST(ParseValue, NullIsUnsetForEveryProperty) {
  for (size_t i = 0; i < kPropertyCount; ++i)
    EXPECT_EQ(parse_value(PropertyId(i), S::null()).kind, ValueKind::Unset) << property_name(PropertyId(i));
}

TEST(ParseValue, WholeValueCurrentColor) {
  EXPECT_EQ(parse_value(P::BackgroundColor, S::str("  CurrentColor  ")).kind, ValueKind::CurrentColor);
  EXPECT_EQ(parse_value(P::Color, S::str("currentcolor")).kind, ValueKind::CurrentColor);
  // accentColor gets no special treatment: the colour parser refuses it.
  EXPECT_FALSE(parse_value(P::AccentColor, S::str("  CurrentColor  ")).ok());
}

TEST(ParseValue, TextsThatMentionCurrentColor) {
  const DeclaredValue v = parse_value(P::BoxShadow, S::str("0 1px 2px currentcolor"));
  ASSERT_EQ(v.kind, ValueKind::CurrentColorText);
  const CurrentColorTextValue& held = v.as<CurrentColorTextValue>();
  EXPECT_EQ(held.text, "0 1px 2px currentcolor");
  EXPECT_EQ(*held.value, parse_declaration(P::BoxShadow, S::str("0 1px 2px #000000ff")));

  EXPECT_EQ(parse_value(P::BoxShadow, S::str("0 1px 2px red")).kind, ValueKind::BoxShadows);

  // A whole currentcolor for a list property is parsed as the placeholder.
  EXPECT_FALSE(parse_value(P::BoxShadow, S::str("currentcolor")).ok());
  const DeclaredValue bg = parse_value(P::BackgroundImage, S::str("linear-gradient(currentColor, red)"));
  EXPECT_EQ(bg.kind, ValueKind::CurrentColorText);

  // color itself is not a text property: a function that mentions it is parsed unchanged.
  EXPECT_FALSE(parse_value(P::Color, S::str("color-mix(in srgb, currentcolor, red)")).ok());
  const DeclaredValue border = parse_value(P::BorderColor, S::str("color-mix(in srgb, currentcolor, red)"));
  ASSERT_EQ(border.kind, ValueKind::CurrentColorText);
  EXPECT_EQ(border.as<CurrentColorTextValue>().value->as<ColorValue>(), (ColorValue{1, 0x800000FF}));

  // Not a whole word: the colour parser gets the text as it is.
  EXPECT_FALSE(parse_value(P::BorderColor, S::str("currentcolorx")).ok());
  EXPECT_EQ(parse_value(P::Filter, S::str("drop-shadow(0 0 2px currentcolor)")).kind,
            ValueKind::CurrentColorText);
}

TEST(ParseValue, CopiesOwnTheirInnerValue) {
  const DeclaredValue v = parse_value(P::TextShadow, S::str("1px 1px currentcolor"));
  ASSERT_EQ(v.kind, ValueKind::CurrentColorText);
  DeclaredValue copy = v;
  EXPECT_EQ(copy, v);
  EXPECT_NE(copy.as<CurrentColorTextValue>().value.get(), v.as<CurrentColorTextValue>().value.get());
}

TEST(ParseValue, OtherInputsPassThrough) {
  EXPECT_EQ(parse_value(P::Width, S::num(10)), parse_declaration(P::Width, S::num(10)));
  EXPECT_EQ(parse_value(P::Display, S::str("none")), parse_declaration(P::Display, S::str("none")));
  EXPECT_FALSE(parse_value(P::Display, S::str("currentcolor")).ok());
}

}  // namespace
}  // namespace qel_core::style
