#include "qel_core/style/layout_style.h"

#include <gtest/gtest.h>

#include "qel_core/style/style_object.h"

namespace qel_core::style {
namespace {

namespace L = qel_layout;

struct Built {
  ComputedStyle style = make_computed_style();
  StyleEntries entries;
  Built& put(std::string_view k, StyleInput v) {
    EXPECT_EQ(apply_object_property(entries, style, k, v), StyleObjectOutcome::Handled) << k;
    return *this;
  }
};

TEST(LayoutStyle, DefaultsAreAColumnFlexBox) {
  L::LayoutStyle l = to_layout_style(make_computed_style());
  EXPECT_EQ(l.display, L::Display::flex);
  EXPECT_EQ(l.flex_direction, L::FlexDirection::column);
  EXPECT_EQ(l.position, L::Position::relative);
  EXPECT_TRUE(layout_style_gaps(make_computed_style()).empty());
}

TEST(LayoutStyle, LengthsAndKeywordsReachTheEngine) {
  Built b;
  b.put("display", StyleInput::str("flex"))
      .put("width", StyleInput::str("50%"))
      .put("paddingHorizontal", StyleInput::num(12))
      .put("marginTop", StyleInput::str("auto"))
      .put("borderLeftWidth", StyleInput::num(2))
      .put("rowGap", StyleInput::num(3))
      .put("justifyContent", StyleInput::str("space-around"))
      .put("alignContent", StyleInput::str("space-evenly"))
      .put("alignItems", StyleInput::str("center"))
      .put("alignSelf", StyleInput::str("flex-end"))
      .put("position", StyleInput::str("absolute"))
      .put("boxSizing", StyleInput::str("content-box"))
      .put("flex", StyleInput::num(1));
  L::LayoutStyle l = to_layout_style(b.style);
  EXPECT_EQ(l.flex_direction, L::FlexDirection::row);
  EXPECT_EQ(l.size.width, L::Length::percent(0.5f));
  EXPECT_EQ(l.padding.left, L::Length::px(12));
  EXPECT_EQ(l.padding.right, L::Length::px(12));
  EXPECT_EQ(l.padding.top, L::Length::px(0));
  EXPECT_EQ(l.margin.top, L::Length::automatic());
  EXPECT_EQ(l.border.left, L::Length::px(2));
  EXPECT_EQ(l.gap.height, L::Length::px(3));
  EXPECT_EQ(l.justify_content, L::AlignContent::space_around);
  EXPECT_EQ(l.align_content, L::AlignContent::space_evenly);
  EXPECT_EQ(l.align_items, L::AlignItems::center);
  EXPECT_EQ(l.align_self, L::AlignItems::flex_end);
  EXPECT_EQ(l.position, L::Position::absolute);
  EXPECT_EQ(l.box_sizing, L::BoxSizing::content_box);
  EXPECT_EQ(l.flex_grow, b.style.flex_grow);
}

TEST(LayoutStyle, ValuesTheEngineLacksAreNamed) {
  Built b;
  b.put("display", StyleInput::str("grid"))
      .put("width", StyleInput::str("min-content"))
      .put("position", StyleInput::str("sticky"))
      .put("marginStart", StyleInput::num(4));
  auto gaps = layout_style_gaps(b.style);
  EXPECT_EQ(gaps, (std::vector<std::string_view>{"display", "position", "width", "marginStart"}));
  L::LayoutStyle l = to_layout_style(b.style);
  EXPECT_EQ(l.size.width, L::Length::automatic());
}

}  // namespace
}  // namespace qel_core::style
