/*
 * Checks both halves of apply_current_color: texts parsed again with a real colour, and masked
 * filters recoloured in a fresh block. Each test passes a zero mask or an empty list to keep the
 * other half idle.
 */
#include "qel_core/style/current_color.h"

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

TEST(ApplyCurrentColor, ReparsesEachTextWithTheColour) {
  std::vector<CurrentColorEntry> texts = {
      {PropertyId::BoxShadow, "0 1px 2px currentColor"},
      {PropertyId::BorderColor, "color-mix(in srgb, currentcolor, white)"},
      {PropertyId::TextShadow, "1px 1px nonsense currentcolor"},  // refused: not applied
  };
  const std::vector<CurrentColorEntry> original = texts;
  SharedStyleRef shared;
  std::vector<std::pair<PropertyId, DeclaredValue>> applied;
  // With a null block and a zero mask, recolor_filters returns at once.
  apply_current_color(texts, shared, 0, 0x0000FFFFu, [&](PropertyId p, const DeclaredValue& v) {
    applied.emplace_back(p, v);
  });
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0].second,
            parse_declaration(PropertyId::BoxShadow, StyleInput::str("0 1px 2px #0000ffff")));
  // Half blue, half white: red and green are 255 / 2 = 127.5, rounded up to 0x80; blue and alpha
  // stay 0xFF.
  EXPECT_EQ(applied[1].second.as<ColorValue>(), (ColorValue{1, 0x8080FFFF}));
  EXPECT_EQ(texts, original);  // kept for the next re-colouring
}

TEST(ApplyCurrentColor, RecoloursMaskedDropShadowsCopyOnWrite) {
  SharedStyleRef shared;
  set_filters(shared, {{css::FilterKind::DropShadow, 1, 1, 2, 0x000000FF},
                       {css::FilterKind::DropShadow, 1, 1, 2, 0x00FF00FF},
                       {css::FilterKind::Blur, 3, 0, 0, 0}});
  // A second reference keeps the first block alive, so its address stays distinct and its old
  // colour can still be read.
  const SharedStyleRef holder = shared;
  std::vector<CurrentColorEntry> none;
  // 0b101 selects filters 0 and 2.
  apply_current_color(none, shared, 0b101, 0xFF0000FFu, [](PropertyId, const DeclaredValue&) {});
  ASSERT_TRUE(shared);
  EXPECT_NE(shared.get(), holder.get());
  EXPECT_EQ(shared->filters[0].color, 0xFF0000FFu);
  EXPECT_EQ(shared->filters[1].color, 0x00FF00FFu);  // not masked
  EXPECT_EQ(shared->filters[2].color, 0u);           // masked, but not a shadow
  EXPECT_EQ(holder->filters[0].color, 0x000000FFu);
  // The same colour again changes nothing and publishes nothing.
  const SharedStyle* before = shared.get();
  recolor_filters(shared, 0b101, 0xFF0000FFu);
  EXPECT_EQ(shared.get(), before);
}

}  // namespace
}  // namespace qel_core::style
