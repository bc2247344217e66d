// Behaviour of the algorithms that the browser-recorded fixtures cannot
// show: scroll bar room, overflow extents, pending out-of-flow records and
// the requested-axis shortcut.
#include <gtest/gtest.h>

#include <cmath>

#include "qel_layout/block_formatting_context.h"
#include "qel_layout/flex_formatting_context.h"
#include "qel_layout/standalone_tree.h"
#include "qel_layout/test_support.h"

namespace qel_layout {
namespace {

using test_support::full_in;
using test_support::sized;

TEST(FormattingContexts, ScrollBarRoomComesOutOfTheContentBox) {
  for (Display d : {Display::block, Display::flex, Display::grid}) {
    StandaloneTree tree;
    LayoutStyle scroller = sized(100, 60);
    scroller.display = d;
    scroller.overflow = {Overflow::scroll, Overflow::scroll};
    scroller.scrollbar_width = 12;
    scroller.border = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
    NodeKey root = tree.add_node(scroller);
    LayoutStyle child;
    child.flex_grow = 1;
    child.align_self = AlignItems::stretch;
    NodeKey c = tree.add_node(child, root);
    tree.compute_layout(root, AxisSpace::definite(500), AxisSpace::definite(500));
    // A content-box width of 100 keeps its border outside and gives 12 to
    // the vertical bar.
    EXPECT_FLOAT_EQ(tree.layout_of(c).size.width, 100 - 12) << static_cast<int>(d);
    EXPECT_FLOAT_EQ(tree.layout_of(root).size.width, 100 + 2);
    EXPECT_EQ(tree.layout_of(root).scrollbar_size, (AxisPair<float>{12, 12}));
  }
}

TEST(FormattingContexts, OverflowExtentsCoverOverflowingChildren) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(sized(100, 50));
  LayoutStyle wide = sized(150, 80);
  wide.margin.left = Length::px(-10);
  tree.add_node(wide, root);
  LayoutOutput o = compute_block_layout(tree, root, full_in(500, 500), nullptr);
  EXPECT_FLOAT_EQ(o.overflow.x_start, -10);
  EXPECT_FLOAT_EQ(o.overflow.x_end, 140);
  EXPECT_FLOAT_EQ(o.overflow.y_end, 80);
}

TEST(FormattingContexts, ReversedMainAxisMarksItsOverflowEnd) {
  StandaloneTree tree;
  LayoutStyle row = sized(100, 20);
  row.display = Display::flex;
  row.flex_direction = FlexDirection::row_reverse;
  NodeKey root = tree.add_node(row);
  tree.add_node(sized(30, 10), root);
  LayoutOutput o = compute_flexbox_layout(tree, root, full_in(500, 500));
  EXPECT_TRUE(std::signbit(o.overflow.x_end));
  EXPECT_FALSE(std::signbit(o.overflow.y_end));
}

TEST(FormattingContexts, OutOfFlowChildrenWaitForTheirContainer) {
  StandaloneTree tree;
  LayoutStyle outer;
  outer.padding.top = Length::px(7);
  NodeKey root = tree.add_node(outer);
  NodeKey middle = tree.add_node(sized(100, 40), root);
  LayoutStyle abs = sized(10, 10);
  abs.position = Position::absolute;
  NodeKey a = tree.add_node(abs, middle);
  LayoutStyle fixed = abs;
  fixed.position = Position::fixed;
  fixed.inset.right = Length::px(0);
  NodeKey f = tree.add_node(fixed, middle);

  LayoutOutput o = tree.layout_child(middle, full_in(300, 300), nullptr);
  ASSERT_EQ(o.pending.size(), 2u) << "a static box places nothing";
  EXPECT_EQ(o.pending[0].node, a);
  EXPECT_EQ(o.pending[1].kind, OutOfFlowKind::fixed);

  LayoutStyle positioned = tree.style_of(middle);
  positioned.position = Position::relative;
  tree.set_style(middle, positioned);
  o = tree.layout_child(middle, full_in(300, 300), nullptr);
  ASSERT_EQ(o.pending.size(), 1u) << "a positioned box places its absolute children";
  EXPECT_EQ(o.pending[0].node, f);

  tree.compute_layout(root, AxisSpace::definite(300), AxisSpace::definite(200));
  EXPECT_FLOAT_EQ(tree.layout_of(a).x, 0);
  EXPECT_FLOAT_EQ(tree.layout_of(a).y, 0);
  // The fixed box is placed in the viewport, stored relative to its parent.
  Edges<float> fb = tree.absolute_box(f);
  EXPECT_FLOAT_EQ(fb.right, 300);
  EXPECT_FLOAT_EQ(fb.top, 7);
}

TEST(FormattingContexts, HorizontalRequestAgreesWithFullWidth) {
  StandaloneTree tree;
  LayoutStyle row;
  row.display = Display::flex;
  row.flex_wrap = FlexWrap::wrap;
  row.padding.left = Length::px(3);
  NodeKey root = tree.add_node(row);
  tree.add_node(sized(40, 10), root);
  tree.add_node(sized(25, 30), root);
  LayoutInputs in;
  in.available_width = AvailableSpace::max_content();
  in.available_height = AvailableSpace::max_content();
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  float width = compute_flexbox_layout(tree, root, in).size.width;
  in.run_mode = RunMode::full_layout;
  in.axis = RequestedAxis::both;
  LayoutOutput full = compute_flexbox_layout(tree, root, in);
  EXPECT_FLOAT_EQ(width, 68);
  EXPECT_FLOAT_EQ(full.size.width, 68);
  EXPECT_FLOAT_EQ(full.size.height, 30);
}

TEST(FormattingContexts, InvalidFlexFactorsDoNotFlex) {
  StandaloneTree tree;
  LayoutStyle row = sized(100, 10);
  row.display = Display::flex;
  NodeKey root = tree.add_node(row);
  LayoutStyle negative = sized(20, 10);
  negative.flex_grow = -1;
  negative.flex_shrink = -1;
  NodeKey a = tree.add_node(negative, root);
  LayoutStyle wide = sized(150, 10);
  wide.flex_shrink = -2;
  NodeKey b = tree.add_node(wide, root);
  tree.compute_layout(root, AxisSpace::definite(100), AxisSpace::definite(100));
  EXPECT_FLOAT_EQ(tree.layout_of(a).size.width, 20);
  EXPECT_FLOAT_EQ(tree.layout_of(b).size.width, 150);
}

}  // namespace
}  // namespace qel_layout
