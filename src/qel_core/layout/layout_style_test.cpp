/*
 * Checks the style predicates on hand-built styles, without a layout tree: the size class limits,
 * the percentage flags of each axis and the rule for flex items of fixed size. Each test changes
 * one property at a time, so that a failure points at one condition.
 */
#include "qel_core/layout/layout_style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::layout {
namespace {

using qel_layout::Length;
using qel_layout::LayoutStyle;

TEST(LayoutStylePredicates, SmallFixedBoxesMeetTheirSizeClassesLimit) {
  const float nan = std::nanf("");
  struct Case {
    Length first, second;
    std::uint8_t size_class;
    bool meets;
  };
  // Each limit is tried at its exact value and just above it, on either side of the box; the other
  // rows hold lengths that are not pixels, and NaN, which fails every comparison.
  const Case cases[] = {
      {Length::px(48), Length::px(48), kLargeSizeClass, true},
      {Length::px(48.5f), Length::px(48), kLargeSizeClass, false},
      {Length::px(10), Length::px(48.5f), kLargeSizeClass, false},
      {Length::percent(0.1f), Length::px(10), kLargeSizeClass, false},
      {Length::px(10), Length::automatic(), kLargeSizeClass, false},
      {Length::px(20), Length::px(20), kSmallSizeClass, true},
      {Length::px(21), Length::px(20), kSmallSizeClass, false},
      {Length::px(1), Length::px(1), kNoSizeClass, false},
      {Length::px(nan), Length::px(1), kLargeSizeClass, false},
      {Length::fit_content(), Length::px(1), kLargeSizeClass, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meets_min_hit_size(c.first, c.second, c.size_class), c.meets)
        << c.first.value << " x " << c.second.value << " class " << int{c.size_class};
  }
}

TEST(LayoutStylePredicates, ParentSizeDependenceFollowsEachAxissOwnLengths) {
  LayoutStyle s;
  s.size = {Length::px(100), Length::px(50)};
  s.padding.left = Length::percent(0.1f);
  RelativeFlags f = style_relative_flags(s);
  EXPECT_TRUE(f.width_relative) << "a percentage padding resolves against the parent's width";
  EXPECT_FALSE(f.height_relative);

  // The flag is not about percentages alone: a height taken from the content must set it too.
  LayoutStyle content;
  content.size.height = Length::fit_content();
  f = style_relative_flags(content);
  EXPECT_FALSE(f.width_relative);
  EXPECT_TRUE(f.height_relative) << "a size from the content is neither a length nor auto";
}

TEST(LayoutStylePredicates, ARowItemIsFixedOnlyWhenItCannotShrinkBelowItsWidth) {
  LayoutStyle row;
  row.display = qel_layout::Display::flex;
  row.flex_direction = qel_layout::FlexDirection::row;
  LayoutStyle item;
  item.size = {Length::px(100), Length::px(50)};
  // An automatic minimum makes the outcome hang on shrinking and overflow, the two properties
  // varied below.
  item.min_size.width = Length::automatic();
  item.flex_shrink = 1;
  EXPECT_FALSE(flex_item_size_is_fixed(item, row, FixedSizeMode::strict));
  LayoutStyle rigid = item;
  rigid.flex_shrink = 0;
  EXPECT_TRUE(flex_item_size_is_fixed(rigid, row, FixedSizeMode::strict));
  // Still shrinkable, but hidden overflow in the main axis lifts the content-based minimum.
  LayoutStyle clipped = item;
  clipped.overflow.width = qel_layout::Overflow::hidden;
  EXPECT_TRUE(flex_item_size_is_fixed(clipped, row, FixedSizeMode::strict));
}

}  // namespace
}  // namespace qel_core::layout
