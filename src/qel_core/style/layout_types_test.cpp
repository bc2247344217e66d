#include "qel_core/style/layout_types.h"

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

TEST(ToLayoutLength, HandsDeclaredLengthsToTheEngine) {
  using qel_layout::Length;
  // A declared 50% resolves to half of its basis in the engine.
  const DeclaredValue half = parse_declaration(PropertyId::MaxWidth, StyleInput::str("50%"));
  const Length l = to_layout_length(half.as<LengthPercentageAuto>());
  EXPECT_EQ(l.resolve(200.0f), 100.0f);
  EXPECT_EQ(to_layout_length(LengthPercentageAuto::length(12)), Length::px(12));
  EXPECT_EQ(to_layout_length(LengthPercentageAuto::automatic()), Length::automatic());
  EXPECT_EQ(to_layout_length(LengthPercentage::percent(0.25f)).resolve(40.0f), 10.0f);
  EXPECT_EQ(to_layout_length(Dimension::length(3)), Length::px(3));
  EXPECT_FLOAT_EQ(*to_layout_length(Dimension::percent(0.1f))->resolve(50.0f), 5.0f);
  EXPECT_EQ(to_layout_length(Dimension::automatic()), Length::automatic());
  EXPECT_FALSE(to_layout_length(Dimension::min_content()));
  EXPECT_FALSE(to_layout_length(Dimension::fit_content()));
}

}  // namespace
}  // namespace qel_core::style
