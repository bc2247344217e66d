/*
 * Exercises StandaloneTree through whole layout passes: a test adds nodes parent first, since each
 * child needs its parent's key, sets styles or content, calls compute_layout and then reads back
 * the placed boxes. Two of the tests also read layouts_computed, a running total that lets them
 * check how much work the cache saves.
 */
#include "qel_layout/standalone_tree.h"

#include <gtest/gtest.h>

namespace qel_layout {
namespace {

// Box sizing stays at its content_box default, so w and h are also the border box as long as no
// padding or border is added.
LayoutStyle sized(float w, float h) {
  LayoutStyle s;
  s.size = {Length::px(w), Length::px(h)};
  return s;
}

// Only display is set; the row direction comes from LayoutStyle's default, which lets callers turn
// the result into a column.
LayoutStyle flex_row() {
  LayoutStyle s;
  s.display = Display::flex;
  return s;
}

TEST(StandaloneTree, RelayoutAfterOneLeafChangeRecomputesOnlyItsPath) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(flex_row());
  NodeKey left = tree.add_node(flex_row(), root);
  NodeKey right = tree.add_node(flex_row(), root);
  NodeKey a = tree.add_node(sized(10, 10), left);
  tree.add_node(sized(20, 10), left);
  tree.add_node(sized(30, 10), right);
  tree.compute_layout(root, AxisSpace::definite(500), AxisSpace::definite(500));
  std::uint64_t first = tree.layouts_computed();

  tree.compute_layout(root, AxisSpace::definite(500), AxisSpace::definite(500));
  EXPECT_EQ(tree.layouts_computed(), first) << "an unchanged tree is answered from the cache";

  // No mark_dirty call follows, so set_style itself has to drop the cached results of the leaf and
  // its ancestors.
  tree.set_style(a, sized(15, 10));
  tree.compute_layout(root, AxisSpace::definite(500), AxisSpace::definite(500));
  // The counter is never reset here; first still serves as the baseline because the second pass
  // added nothing.
  std::uint64_t relayout = tree.layouts_computed() - first;
  EXPECT_GT(relayout, 0u);
  EXPECT_LT(relayout, first) << "siblings off the changed path are not laid out again";
  EXPECT_FLOAT_EQ(tree.layout_of(a).size.width, 15);
  // The left row is now 15 + 20 = 35 wide, which pushes the right one along although its own
  // subtree did not change.
  EXPECT_FLOAT_EQ(tree.layout_of(right).x, 35);
}

TEST(StandaloneTree, HiddenSubtreeGetsEmptyLayouts) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(LayoutStyle{});
  LayoutStyle none;
  none.display = Display::none;
  NodeKey hidden = tree.add_node(none, root);
  NodeKey inner = tree.add_node(sized(40, 40), hidden);
  NodeKey after = tree.add_node(sized(10, 10), root);
  tree.compute_layout(root, AxisSpace::definite(100), AxisSpace::definite(100));
  EXPECT_EQ(tree.layout_of(inner), LayoutResult{});
  EXPECT_EQ(tree.layout_of(hidden), LayoutResult{});
  // If the hidden child took part in flow, its 40 pixel content would put this box at y 40 and
  // make the root 50 high.
  EXPECT_FLOAT_EQ(tree.layout_of(after).y, 0);
  EXPECT_FLOAT_EQ(tree.layout_of(root).size.height, 10);
}

TEST(StandaloneTree, LeafContentSizesAnAutoBox) {
  StandaloneTree tree;
  LayoutStyle col = flex_row();
  col.flex_direction = FlexDirection::column;
  // Without this the leaf would stretch across the column's 300 pixels and its width would say
  // nothing about its content.
  col.align_items = AlignItems::flex_start;
  NodeKey root = tree.add_node(col);
  LayoutStyle padded;
  // Edges run left, right, top, bottom, so the box is 50 + 2 + 3 = 55 wide and 20 + 4 + 5 = 29
  // high.
  padded.padding = {Length::px(2), Length::px(3), Length::px(4), Length::px(5)};
  NodeKey leaf = tree.add_node(padded, root);
  tree.set_content_size(leaf, {50, 20});
  tree.compute_layout(root, AxisSpace::definite(300), AxisSpace::definite(300));
  EXPECT_FLOAT_EQ(tree.layout_of(leaf).size.width, 55);
  EXPECT_FLOAT_EQ(tree.layout_of(leaf).size.height, 29);
}

TEST(StandaloneTree, MaxContentRootShrinksToItsContent) {
  StandaloneTree tree;
  NodeKey root = tree.add_node(flex_row());
  tree.add_node(sized(30, 10), root);
  tree.add_node(sized(45, 20), root);
  tree.compute_layout(root, AxisSpace::max_content(), AxisSpace::max_content());
  // Widths add along the row, 30 + 45, while the height is that of the tallest item.
  EXPECT_FLOAT_EQ(tree.layout_of(root).size.width, 75);
  EXPECT_FLOAT_EQ(tree.layout_of(root).size.height, 20);
}

// Nested content-sized flex containers probe each child under min-content,
// max-content and fit-content widths; the probes must stay a few per node
// at any depth rather than multiplying with it.
TEST(StandaloneTree, ProbesPerNodeDoNotGrowWithDepth) {
  for (FlexWrap wrap : {FlexWrap::nowrap, FlexWrap::wrap}) {
    StandaloneTree tree;
    NodeKey parent = StandaloneTree::kNoParent, root = 0;
    for (int i = 0; i < 200; ++i) {
      LayoutStyle s = flex_row();
      // Alternating directions make one level's main axis the next level's cross axis.
      s.flex_direction = i % 2 == 0 ? FlexDirection::row : FlexDirection::column;
      s.flex_wrap = wrap;
      s.padding = {Length::px(1), Length::px(1), Length::px(1), Length::px(1)};
      s.flex_grow = 1;
      s.flex_basis = Length::px(0);
      NodeKey k = tree.add_node(s, parent);
      if (i == 0) root = k;
      tree.add_node(sized(3, 3), k);
      parent = k;
    }
    tree.add_node(sized(10, 10), parent);
    tree.compute_layout(root, AxisSpace::definite(4000), AxisSpace::max_content());
    // Two nodes per level plus the last leaf give 401, so the limit is 6015; probes that
    // multiplied at each of 200 levels would far exceed it.
    EXPECT_LT(tree.layouts_computed(), 15 * tree.size()) << static_cast<int>(wrap);
  }
}

}  // namespace
}  // namespace qel_layout
