/*
 * Checks what terminal mode changes in the layout tree's own bookkeeping. The fixture lays out a
 * chain of three nodes once, and the tests then switch the mode on or off and look at relayout
 * roots, changed marks and stored layouts. Others cover how placements and hints are kept on
 * nodes. The last test looks at the starting state of a layout context.
 */
#include <gtest/gtest.h>

#include "qel_core/layout/layout_tree.h"

namespace qel_core::layout::terminal {
namespace {

using qel_layout::AvailableSpace;
using qel_layout::Display;
using qel_layout::Length;
using qel_layout::LayoutStyle;
using qel_layout::Position;

constexpr TerminalSettings kCells{8.0f, 16.0f, 0x000000FFu};

// Builds root, item and leaf as a chain. The item has a fixed size and does not shrink, and
// outside terminal mode it is a relayout boundary, which the first two tests depend on.
struct TerminalModeFixture : ::testing::Test {
  LayoutTree tree;
  NodeKey root = 0;
  NodeKey item = 0;
  NodeKey leaf = 0;

  void SetUp() override {
    LayoutStyle row;
    row.display = Display::flex;
    row.size = {Length::px(400), Length::px(100)};
    LayoutStyle fixed;
    fixed.position = Position::relative;
    fixed.size = {Length::px(50), Length::px(50)};
    fixed.flex_shrink = 0;
    root = tree.new_node(LayoutStyleRecord(row, false));
    item = tree.new_node(LayoutStyleRecord(fixed, false));
    leaf = tree.new_node(LayoutStyleRecord(LayoutStyle{}, false));
    tree.append_child(root, item);
    tree.append_child(item, leaf);
    // This first layout fills the stored results that ClearLayoutsEmptiesTheSubtree expects to
    // find and then clears.
    tree.layout_root(nullptr, root, AvailableSpace::definite(800), AvailableSpace::definite(600));
  }
};

TEST_F(TerminalModeFixture, NoNodeIsABoundaryAndMarkingQueuesNothing) {
  ASSERT_TRUE(tree.is_relayout_boundary(item));
  tree.set_terminal(kCells);
  ASSERT_TRUE(tree.terminal().has_value());
  EXPECT_EQ(*tree.terminal(), kCells);
  EXPECT_FALSE(tree.is_relayout_boundary(item));
  // With no boundary to stop at, the mark travels from the leaf up to the root and no relayout
  // root is queued.
  tree.mark_dirty(leaf);
  EXPECT_TRUE(tree.relayout_roots().empty());
  EXPECT_TRUE(tree.node(root).changed);
  // Leaving the mode brings the boundary back without touching the node's style.
  tree.set_terminal(std::nullopt);
  EXPECT_TRUE(tree.is_relayout_boundary(item));
}

TEST_F(TerminalModeFixture, EnteringTheModeDropsRootsQueuedUnderTheOldRule) {
  // Marking the leaf before the switch queues one root. Entering the mode must empty the list and
  // also clear the item's `queued` mark, so the two stay in step.
  tree.mark_dirty(leaf);
  ASSERT_EQ(tree.relayout_roots().size(), 1u);
  tree.set_terminal(kCells);
  EXPECT_TRUE(tree.relayout_roots().empty());
  EXPECT_FALSE(tree.node(item).queued);
}

TEST_F(TerminalModeFixture, ClearLayoutsEmptiesTheSubtree) {
  ASSERT_TRUE(tree.node(item).has_last_layout);
  // The marks are cleared first, so finding them set afterwards on these two nodes shows that
  // clear_layouts set them.
  tree.node_mut(root).changed = tree.node_mut(item).changed = false;
  tree.clear_layouts(root);
  for (NodeKey k : {root, item, leaf}) {
    EXPECT_FALSE(tree.node(k).has_last_layout);
    EXPECT_FALSE(tree.node(k).cache.final_valid);
    EXPECT_TRUE(tree.node(k).changed);
  }
}

TEST_F(TerminalModeFixture, PlacementIsStoredOnlyWhenItSaysSomething) {
  // An all-zero placement on a node that has none creates no record, so the pointer stays null.
  tree.set_terminal_placement(leaf, TerminalPlacement{});
  EXPECT_EQ(tree.node(leaf).terminal_placement(), nullptr);
  TerminalPlacement framed;
  framed.border_left = 1;
  framed.padding_left = 2;
  tree.set_terminal_placement(leaf, framed);
  ASSERT_NE(tree.node(leaf).terminal_placement(), nullptr);
  EXPECT_EQ(*tree.node(leaf).terminal_placement(), framed);
  // A stored record is overwritten, also by zeros.
  tree.set_terminal_placement(leaf, TerminalPlacement{});
  ASSERT_NE(tree.node(leaf).terminal_placement(), nullptr);
  EXPECT_EQ(*tree.node(leaf).terminal_placement(), TerminalPlacement{});
}

TEST_F(TerminalModeFixture, NodesWithEqualHintsShareOneStoredBlock) {
  TerminalHints red;
  red.fill = 0xFF0000FFu;
  TerminalHints blue = red;
  blue.fill = 0x0000FFFFu;
  EXPECT_TRUE(tree.set_terminal_hints(item, red));
  EXPECT_TRUE(tree.set_terminal_hints(leaf, red));
  // Comparing addresses, not values, is what shows that the two nodes share one block.
  EXPECT_EQ(&tree.node(item).terminal_hints.get(), &tree.node(leaf).terminal_hints.get());
  // Changing one node's hints leaves the other's as they were.
  EXPECT_TRUE(tree.set_terminal_hints(leaf, blue));
  EXPECT_EQ(tree.node(item).terminal_hints->fill, 0xFF0000FFu);
  EXPECT_EQ(tree.node(leaf).terminal_hints->fill, 0x0000FFFFu);
  // Setting equal hints again reports no change.
  EXPECT_FALSE(tree.set_terminal_hints(leaf, blue));
  // The root takes the block the item holds; the default hints hold none.
  EXPECT_TRUE(tree.set_terminal_hints(root, red));
  EXPECT_EQ(&tree.node(root).terminal_hints.get(), &tree.node(item).terminal_hints.get());
  // Resetting the item must not disturb the root, which still uses the block they shared.
  EXPECT_TRUE(tree.set_terminal_hints(item, TerminalHints{}));
  EXPECT_EQ(tree.node(item).terminal_hints.get(), TerminalHints{});
  EXPECT_EQ(tree.node(root).terminal_hints->fill, 0xFF0000FFu);
}

TEST_F(TerminalModeFixture, NewHintsMarkTheNodeChangedInTerminalModeOnly) {
  // Marks left from building the tree would hide the result, so all three nodes start out
  // unchanged.
  tree.node_mut(root).changed = tree.node_mut(item).changed = tree.node_mut(leaf).changed = false;
  TerminalHints hints;
  EXPECT_FALSE(tree.set_terminal_hints(leaf, hints));  // same as at creation
  EXPECT_FALSE(tree.node(leaf).changed);
  // Outside terminal mode new hints are kept without a relayout.
  hints.fill = 0x00FF00FFu;
  EXPECT_TRUE(tree.set_terminal_hints(leaf, hints));
  EXPECT_FALSE(tree.node(leaf).changed);
  EXPECT_EQ(tree.node(leaf).terminal_hints->fill, 0x00FF00FFu);
  tree.set_terminal(kCells);
  // In terminal mode the new hints mark the leaf and also its ancestors up to the root.
  hints.flags[5] = 1;
  hints.fill = 0xFF0000FFu;
  EXPECT_TRUE(tree.set_terminal_hints(leaf, hints));
  EXPECT_TRUE(tree.node(leaf).changed);
  EXPECT_TRUE(tree.node(item).changed);
  EXPECT_TRUE(tree.node(root).changed);
  EXPECT_TRUE(tree.node(leaf).terminal_hints.is_text());
}

TEST(TerminalModeContext, InsideBorderStartsOff) {
  LayoutTree tree;
  LayoutContext context(tree, nullptr);
  EXPECT_FALSE(context.inside_border());
  context.set_inside_border(true);
  EXPECT_TRUE(context.inside_border());
}

}  // namespace
}  // namespace qel_core::layout::terminal
