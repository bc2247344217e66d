/*
 * Exercises a LayoutTree through its public calls and the raw fields of its nodes: which nodes can
 * stop a relayout from spreading, how child lists change, and which style and layout records nodes
 * share. Most tests build a small tree with add(), lay it out from the root, set the changed flags
 * back, make one edit and then read flags, caches and relayout_roots(). That order matters,
 * because is_relayout_boundary() answers from a layout that has run, and a flag left over from
 * building the tree would hide what the edit did. Tests that loop over cases mostly assign a new
 * LayoutTree in each pass, so that no cache or key carries over. The death tests cover keys and
 * indexes that stop the process.
 */
#include "qel_core/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel_core::layout {
namespace {

using qel_layout::AlignItems;
using qel_layout::AvailableSpace;
using qel_layout::Display;
using qel_layout::Length;
using qel_layout::LayoutResult;
using qel_layout::LayoutStyle;
using qel_layout::Position;

// Makes a flex container with a definite size in both axes. Tests that need a percentage or a
// fixed item to resolve rely on this; one of them sets the width back to automatic to take it
// away.
LayoutStyle flex_row(float w, float h) {
  LayoutStyle s;
  s.display = Display::flex;
  s.size = {Length::px(w), Length::px(h)};
  return s;
}

// Gives the style that the boundary tests treat as the plain "yes" when shrink is 0. The relative
// position is part of that: the same sizes on a static item give no boundary. A shrink above 0
// lets the width depend on the automatic minimum, and so on the content.
LayoutStyle fixed_item(Length width, float height, float shrink) {
  LayoutStyle s;
  s.position = Position::relative;
  s.size = {width, Length::px(height)};
  s.flex_shrink = shrink;
  return s;
}

// Holds one tree per test, since gtest builds a new fixture object for every TEST_F. The aliases
// of this type further down only give suites their own names; they all run on this same class.
struct TreeFixture : ::testing::Test {
  LayoutTree tree;
  // Without a parent the node stays detached, which serves both for roots and for nodes that a
  // test links later. The style goes in before the node is linked, so append_child() already sees
  // the final style.
  NodeKey add(const LayoutStyle& style, std::optional<NodeKey> parent = std::nullopt,
              bool resets = false) {
    NodeKey k = tree.new_node(LayoutStyleRecord(style, resets));
    if (parent) tree.append_child(*parent, k);
    return k;
  }
  // The available space is definite in both axes by default and larger than the 400 by 100 rows
  // used as roots, so the root's own style decides its size.
  void layout(NodeKey root, float w = 800, float h = 600) {
    tree.layout_root(nullptr, root, AvailableSpace::definite(w), AvailableSpace::definite(h));
  }
  // Probes keys 0 to 4095 and skips those the tree doesn't hold, so it needs no list of nodes. A
  // node with a higher key would keep its flag. Only the changed flag is reset; caches, the
  // relayout queue and last layouts stay as they were.
  void clear_changed() {
    for (NodeKey k = 0; k < 4096; ++k)
      if (tree.contains(k)) tree.node_mut(k).changed = false;
  }
};

using LayoutTreeBoundary = TreeFixture;

// The item has the very style that makes a boundary in the next test, but no layout has run here.
// With nowhere to stop, the walk from the item goes up to the root and queues nothing.
TEST_F(LayoutTreeBoundary, AFreshNodeIsNeverABoundaryAndMarkingItQueuesNothing) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey item = add(fixed_item(Length::px(50), 50, 0), root);
  // From here on, only mark_dirty() can account for the two changed flags checked below.
  clear_changed();
  EXPECT_FALSE(tree.is_relayout_boundary(item));
  tree.mark_dirty(item);
  EXPECT_TRUE(tree.node(item).changed);
  EXPECT_TRUE(tree.node(root).changed);
  EXPECT_TRUE(tree.relayout_roots().empty());
}

// The mark starts at the leaf, climbs to the item and ends there as far as caches and the queue
// go. The root is no boundary although its size is fixed at 400 by 100.
TEST_F(LayoutTreeBoundary, AFixedFlexItemIsQueuedOnceAndARootNever) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey item = add(fixed_item(Length::px(50), 50, 0), root);
  NodeKey leaf = add(LayoutStyle{}, item);
  layout(root);
  EXPECT_FALSE(tree.is_relayout_boundary(root));
  EXPECT_TRUE(tree.is_relayout_boundary(item));
  tree.mark_dirty(leaf);
  // The second walk meets an item that is already queued. The queued flag on the node goes with
  // its single entry in relayout_roots(), so a repeat must not add another.
  tree.mark_dirty(leaf);
  ASSERT_EQ(tree.relayout_roots().size(), 1u);
  EXPECT_EQ(tree.relayout_roots()[0], item);
  EXPECT_TRUE(tree.node(item).queued);
  // The root's cache survives: the change stopped at the boundary.
  EXPECT_TRUE(tree.node(root).cache.final_valid);
  EXPECT_FALSE(tree.node(item).cache.final_valid);
}

// Root > mid > item > leaf, laid out: mid and item are fixed flex items
// (boundaries), the leaf is not.
struct NestedBoundaries : TreeFixture {
  // These initialisers run in order of declaration while the fixture is constructed, before
  // SetUp(). Each one needs the key above it, so the members can't be reordered.
  NodeKey root = add(flex_row(400, 100));
  NodeKey mid = add(flex_mid(), root);
  NodeKey item = add(fixed_item(Length::px(50), 50, 0), mid);
  NodeKey leaf = add(LayoutStyle{}, item);
  // Serves two roles at once: 200 by 80 without shrinking makes it a boundary in the root, and its
  // flex display makes its child a flex item. Under a block parent the child would not qualify. It
  // is static because it is called while members are still being initialised.
  static LayoutStyle flex_mid() {
    LayoutStyle s = fixed_item(Length::px(200), 80, 0);
    s.display = Display::flex;
    return s;
  }
  // Checks the premises that the tests stand on. A failed ASSERT here makes gtest skip the test
  // body, so no test runs on a tree whose boundaries are not where it expects them. Clearing the
  // flags comes last, after the layout that may set them.
  void SetUp() override {
    layout(root);
    ASSERT_TRUE(tree.is_relayout_boundary(mid));
    ASSERT_TRUE(tree.is_relayout_boundary(item));
    ASSERT_FALSE(tree.is_relayout_boundary(leaf));
    ASSERT_TRUE(tree.relayout_roots().empty());
    clear_changed();
  }
};

// A boundary's new style queues the boundary its parent's walk reaches,
// then the boundary itself; nothing above is touched.
TEST_F(NestedBoundaries, ABoundarysNewStyleQueuesItsParentsBoundaryThenItself) {
  // Only the width moves, from 50 to 60. The item's own size can shift its siblings, so its
  // parent's layout is in doubt too, and the item can't contain the change by itself.
  tree.set_style(item, LayoutStyleRecord(fixed_item(Length::px(60), 50, 0), false));
  // The comparison covers order as well as content: mid, the outer one, comes before the item
  // inside it.
  EXPECT_EQ(tree.relayout_roots(), (std::vector<NodeKey>{mid, item}));
  EXPECT_FALSE(tree.node(item).cache.final_valid);
  EXPECT_FALSE(tree.node(mid).cache.final_valid);
  EXPECT_TRUE(tree.node(root).cache.final_valid);
  // The changed flag climbs further than the invalidation does. It reaches the root, while the
  // root's cache stays valid because the dropping of caches ends at mid. Nothing travels downward,
  // so the leaf is untouched.
  for (NodeKey k : {root, mid, item}) EXPECT_TRUE(tree.node(k).changed) << k;
  EXPECT_FALSE(tree.node(leaf).changed);
}

// Below a boundary, a node's new style reaches that boundary alone.
TEST_F(NestedBoundaries, ANewStyleBelowABoundaryQueuesThatBoundaryOnly) {
  LayoutStyle wider;
  wider.size = {Length::px(10), Length::px(10)};
  tree.set_style(leaf, LayoutStyleRecord(wider, false));
  EXPECT_EQ(tree.relayout_roots(), (std::vector<NodeKey>{item}));
  EXPECT_FALSE(tree.node(item).cache.final_valid);
  // The leaf's parent is the item, itself a boundary, so the walk ends one level lower than in the
  // test above and mid keeps its cache.
  EXPECT_TRUE(tree.node(mid).cache.final_valid);
  for (NodeKey k : {root, mid, item, leaf}) EXPECT_TRUE(tree.node(k).changed) << k;
}

// Each row departs from the fixed item by one property, except the last, which adds hidden
// overflow to the shrinking one. Comparing a row with its neighbour shows which property decides.
TEST_F(LayoutTreeBoundary, ItemsWhoseSizeFollowsTheirContentAreNotBoundaries) {
  struct Case {
    const char* name;
    LayoutStyle item;
    bool boundary;
  };
  // A shrinkable flex item can't go below its automatic minimum, which comes from its content. The
  // 50 px width is therefore no guarantee, even though nothing has to shrink in a 400 px row.
  LayoutStyle shrinking = fixed_item(Length::px(50), 50, 1);
  LayoutStyle ratio = fixed_item(Length::px(50), 50, 0);
  ratio.aspect_ratio = 1.0f;
  LayoutStyle static_item = fixed_item(Length::px(50), 50, 0);
  static_item.position = Position::static_;
  LayoutStyle scrolling = shrinking;
  // For a scroll container the automatic minimum is zero instead of content-based, so the item may
  // shrink and still not depend on what is inside it. That turns the answer back to true.
  scrolling.overflow.width = qel_layout::Overflow::hidden;
  const Case cases[] = {
      {"fixed", fixed_item(Length::px(50), 50, 0), true},
      {"shrinks with an auto minimum", shrinking, false},
      {"aspect ratio", ratio, false},
      {"static", static_item, false},
      {"scroll container along the main axis", scrolling, true},
  };
  for (const Case& c : cases) {
    // A new tree for each case; add() and layout() work on the member, so they pick up the
    // replacement at once.
    tree = LayoutTree();
    NodeKey root = add(flex_row(400, 100));
    NodeKey item = add(c.item, root);
    layout(root);
    EXPECT_EQ(tree.is_relayout_boundary(item), c.boundary) << c.name;
  }
}

// Half of a 400 px row is 200 px whatever the item holds. With an automatic root width the
// percentage has no fixed base, and the item is no boundary even though layout() offers a definite
// 800.
TEST_F(LayoutTreeBoundary, APercentageItemIsABoundaryOnlyWhenItsContainerIsFixed) {
  for (bool definite_root : {true, false}) {
    tree = LayoutTree();
    LayoutStyle root_style = flex_row(400, 100);
    // Only the width is freed; the height of 100 stays, so the result turns on the axis that the
    // percentage uses.
    if (!definite_root) root_style.size.width = Length::automatic();
    NodeKey root = add(root_style);
    NodeKey item = add(fixed_item(Length::percent(0.5f), 50, 0), root);
    layout(root);
    EXPECT_EQ(tree.is_relayout_boundary(item), definite_root);
  }
}

// Sets three children in one block container: two absolute boxes that differ in a single inset,
// and an in-flow box with a pixel size.
TEST_F(LayoutTreeBoundary, AbsoluteBoxesAnswerByTheirOwnSizeAndBlockChildrenNever) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle abs;
  abs.position = Position::absolute;
  abs.inset.left = Length::px(10);
  abs.inset.right = Length::px(10);
  abs.size.height = Length::px(30);
  NodeKey a = add(abs, root);
  // With the right inset gone, the automatic width is no longer fixed by two edges and falls back
  // to the content. The first box keeps both insets and stays a boundary.
  abs.inset.right = Length::automatic();
  NodeKey b = add(abs, root);
  LayoutStyle rel;
  rel.position = Position::relative;
  // Both sizes are in pixels, yet the answer is false: what would do for a flex item does not do
  // for an in-flow child of a block.
  rel.size = {Length::px(10), Length::px(10)};
  NodeKey c = add(rel, root);
  layout(root);
  EXPECT_TRUE(tree.is_relayout_boundary(a));
  EXPECT_FALSE(tree.is_relayout_boundary(b));
  EXPECT_FALSE(tree.is_relayout_boundary(c));
}

TEST_F(LayoutTreeBoundary, AnAbsoluteBoxSizedOrLimitedByItsContentIsNoBoundary) {
  // A right-anchored box whose width follows its content moves when the
  // content grows, so its parent must be laid out again with it.
  struct Case {
    const char* name;
    // A plain function pointer is enough, as none of the lambdas captures anything. Each edit is
    // applied to a box anchored at right 0 with height 30 and automatic width, so a row states
    // only its difference from that.
    void (*edit)(LayoutStyle&);
    bool boundary;
  };
  const Case cases[] = {
      {"definite width", [](LayoutStyle& s) { s.size.width = Length::px(100); }, true},
      {"percentage width", [](LayoutStyle& s) { s.size.width = Length::percent(0.5f); }, true},
      {"auto width between two insets", [](LayoutStyle& s) { s.inset.left = Length::px(0); }, true},
      {"fit-content width", [](LayoutStyle& s) { s.size.width = Length::fit_content(); }, false},
      {"max-content width between two insets",
       [](LayoutStyle& s) {
         // Two insets alone would fix the width, as in the row "auto width between two insets". An
         // explicit max-content width overrides them and brings the content back in.
         s.inset.left = Length::px(0);
         s.size.width = Length::max_content();
       },
       false},
      {"max-content minimum width",
       [](LayoutStyle& s) {
         s.size.width = Length::px(100);
         // A definite width isn't enough when a limit follows the content: here a long content
         // could push the box past its 100 px.
         s.min_size.width = Length::max_content();
       },
       false},
      {"min-content maximum height",
       [](LayoutStyle& s) {
         s.size.width = Length::px(100);
         // The same rule in the other axis. The height is 30 px, but its maximum is measured from
         // the content and could cut it down.
         s.max_size.height = Length::min_content();
       },
       false},
  };
  for (const Case& c : cases) {
    tree = LayoutTree();
    NodeKey root = add(LayoutStyle{});
    LayoutStyle abs;
    abs.position = Position::absolute;
    abs.inset.right = Length::px(0);
    abs.size.height = Length::px(30);
    c.edit(abs);
    NodeKey box = add(abs, root);
    layout(root);
    EXPECT_EQ(tree.is_relayout_boundary(box), c.boundary) << c.name;
  }
}

// No layout runs in this test: boundary_eligible is settled as nodes are linked and unlinked,
// whereas is_relayout_boundary() needs a layout first.
TEST_F(LayoutTreeBoundary, BaselineItemsAndTheirSubtreesLoseEligibilityUntilAReset) {
  LayoutStyle row = flex_row(400, 100);
  row.align_items = AlignItems::baseline;
  NodeKey root = add(LayoutStyle{});
  NodeKey container = add(row, root);
  NodeKey item = add(LayoutStyle{}, container);
  NodeKey below = add(LayoutStyle{}, item);
  // A resetting node doesn't free itself. It still hangs inside the baseline item and stays
  // ineligible; only the nodes beneath it start afresh, which is why past_reset is eligible and
  // reset is not.
  NodeKey reset = add(LayoutStyle{}, item, /*resets=*/true);
  NodeKey past_reset = add(LayoutStyle{}, reset);
  // One container in the tree aligns by baseline, so the count is 1, and it returns to 0 once that
  // container is removed.
  EXPECT_EQ(tree.baseline_count(), 1u);
  EXPECT_FALSE(tree.node(item).boundary_eligible);
  EXPECT_FALSE(tree.node(below).boundary_eligible);
  EXPECT_FALSE(tree.node(reset).boundary_eligible);
  EXPECT_TRUE(tree.node(past_reset).boundary_eligible);
  // The container may still be a boundary: its own parent is a plain block, and the baseline
  // alignment concerns the items inside it.
  EXPECT_TRUE(tree.node(container).boundary_eligible);
  // Removing the container orphans the item, whose flag is updated with the
  // checks now off: it and its subtree are eligible again.
  tree.remove_node(container);
  EXPECT_EQ(tree.baseline_count(), 0u);
  EXPECT_TRUE(tree.node(item).boundary_eligible);
  EXPECT_TRUE(tree.node(below).boundary_eligible);
}

// A grid places a baseline-aligned item by its content in either axis, so
// the item cannot be a relayout boundary; a stretched grid item can.
TEST_F(LayoutTreeBoundary, BaselineAlignedGridItemsAreIneligibleInEitherAxis) {
  struct Case {
    const char* name;
    bool align_baseline;
    bool justify_baseline;
    bool eligible;
  };
  const Case cases[] = {
      {"align-self baseline", true, false, false},
      {"justify-self baseline", false, true, false},
      {"no baseline", false, false, true},
  };
  for (const Case& c : cases) {
    tree = LayoutTree();
    LayoutStyle grid;
    grid.display = qel_layout::Display::grid;
    NodeKey root = add(LayoutStyle{});
    NodeKey container = add(grid, root);
    LayoutStyle item_style;
    // Here the baseline is asked for on the item itself, while the flex test above set it on the
    // container through align_items. Both routes must clear the flag.
    if (c.align_baseline) item_style.align_self = AlignItems::baseline;
    if (c.justify_baseline) item_style.justify_self = AlignItems::baseline;
    NodeKey item = add(item_style, container);
    EXPECT_EQ(tree.node(item).boundary_eligible, c.eligible) << c.name;
  }
}

using LayoutTreeChildren = TreeFixture;

// The children outlive their parent. They stay in the tree under their own keys with no parent,
// and are not handed up to the root, whose list ends up empty.
TEST_F(LayoutTreeChildren, RemovingANodeOrphansItsChildren) {
  NodeKey root = add(LayoutStyle{});
  NodeKey mid = add(LayoutStyle{}, root);
  NodeKey a = add(LayoutStyle{}, mid);
  NodeKey b = add(LayoutStyle{}, mid);
  tree.remove_node(mid);
  EXPECT_FALSE(tree.contains(mid));
  EXPECT_EQ(tree.node(a).parent, kNoNode);
  EXPECT_EQ(tree.node(b).parent, kNoNode);
  EXPECT_TRUE(tree.node(root).children.empty());
}

// Three kinds of removal meet one stale list. Child 1 is detached, child 3 removed from the list
// and child 4 removed from the tree, yet the list holds all five until compact_children() cuts it
// to 0 and 2 in a single pass.
TEST_F(LayoutTreeChildren, DeferredRemovalsAreFilteredByOneRebuild) {
  NodeKey root = add(LayoutStyle{});
  std::vector<NodeKey> kids;
  for (int i = 0; i < 5; ++i) kids.push_back(add(LayoutStyle{}, root));
  tree.detach_child_for_rebuild(root, kids[1]);
  EXPECT_TRUE(tree.node(root).children_stale);
  tree.remove_child(root, kids[3]);  // the list is stale: deferred too
  tree.remove_node(kids[4]);         // a removed node under a stale parent
  // Until the rebuild, the stored list overstates the children and even names a key that the tree
  // no longer contains, so its size can't be taken as the number of children.
  EXPECT_EQ(tree.node(root).children.size(), 5u);
  tree.compact_children(root);
  EXPECT_FALSE(tree.node(root).children_stale);
  EXPECT_EQ(tree.node(root).children, (std::vector<NodeKey>{kids[0], kids[2]}));
}

// The expected list, 0, 2, 3, 5, rules out filling a gap with the last child: that would be
// quicker but would change the layout order. The indexes refer to the local vector, so the first
// removal doesn't shift the second.
TEST_F(LayoutTreeChildren, RemoveChildKeepsTheOrderOfTheOthers) {
  NodeKey root = add(LayoutStyle{});
  std::vector<NodeKey> kids;
  for (int i = 0; i < 6; ++i) kids.push_back(add(LayoutStyle{}, root));
  tree.remove_child(root, kids[4]);
  tree.remove_child(root, kids[1]);
  EXPECT_EQ(tree.node(root).children,
            (std::vector<NodeKey>{kids[0], kids[2], kids[3], kids[5]}));
  EXPECT_EQ(tree.node(kids[4]).parent, kNoNode);
}

// Four rules on one tree. An absolute box climbs past plain parents to the nearest positioned
// ancestor, or to the root if there is none; a fixed box goes to the root even past a positioned
// ancestor; other boxes use their parent; the root has none.
TEST_F(LayoutTreeChildren, ContainingBlocksFollowPosition) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle rel;
  rel.position = Position::relative;
  NodeKey positioned = add(rel, root);
  NodeKey plain = add(LayoutStyle{}, positioned);
  LayoutStyle abs;
  abs.position = Position::absolute;
  NodeKey a = add(abs, plain);
  LayoutStyle fixed;
  fixed.position = Position::fixed;
  NodeKey f = add(fixed, plain);
  NodeKey s = add(LayoutStyle{}, plain);
  // The inner add() puts an unpositioned node under the root first, so this absolute box meets no
  // positioned ancestor on its way up.
  NodeKey lone = add(abs, add(LayoutStyle{}, root));
  EXPECT_EQ(tree.containing_block(root), std::nullopt);
  EXPECT_EQ(tree.containing_block(a), positioned);
  EXPECT_EQ(tree.containing_block(f), root);
  EXPECT_EQ(tree.containing_block(s), plain);
  EXPECT_EQ(tree.containing_block(lone), root);
}

using LayoutTreeWrappers = TreeFixture;

// Two nested wrappers stand between the root and the child, so the test covers a chain and not
// just a single step.
TEST_F(LayoutTreeWrappers, AWrapperChainIsInvisibleAndReceivesTheChildsLayout) {
  LayoutStyle row = flex_row(400, 100);
  row.padding.left = Length::px(7);
  NodeKey root = add(row);
  NodeKey first = add(fixed_item(Length::px(20), 20, 0), root);
  NodeKey outer = add(default_layout_style(), root);
  NodeKey inner = add(default_layout_style(), outer);
  NodeKey child = add(fixed_item(Length::px(50), 30, 0), inner);
  tree.set_pass_through(outer, true, false);
  tree.set_pass_through(inner, true, false);
  // Index 1 of the root is the outer wrapper in the stored list, but the lookup passes through
  // both wrappers and returns the child that the flex layout really sizes.
  EXPECT_EQ(tree.child_at(root, 1), child);
  layout(root);
  EXPECT_EQ(tree.node(first).layout.x, 7);
  const LayoutResult o = tree.node(outer).result();
  // 7 px of padding plus the 20 px first item gives 27. The outermost wrapper carries this offset.
  EXPECT_EQ(o.x, 27);
  EXPECT_EQ(o.size, (qel_layout::AxisPair<float>{50, 30}));
  const LayoutResult i = tree.node(inner).result();
  EXPECT_EQ(i.x, 0);
  EXPECT_EQ(i.y, 0);
  EXPECT_EQ(i.size, (qel_layout::AxisPair<float>{50, 30}));
  // The child sits at 0 inside its wrapper, like the inner wrapper in the outer one. If each node
  // in the chain kept the 27, positions summed from the root would count it three times.
  EXPECT_EQ(tree.node(child).layout.x, 0);
  EXPECT_EQ(tree.node(child).layout.size.width, 50);

  // Blocking makes the outer view an ordinary block again.
  tree.set_pass_through(outer, true, true);
  EXPECT_EQ(tree.child_at(root, 1), outer);
  layout(root);
  EXPECT_EQ(tree.node(outer).layout.x, 27);
  EXPECT_EQ(tree.node(outer).layout.size.width, 50);
}

// Passing through depends on the number of children as well as on the flag. Adding a second child
// ends it although set_pass_through() isn't called again, so an earlier answer of child_at()
// doesn't hold across an append.
TEST_F(LayoutTreeWrappers, AWrapperWithASecondChildIsLaidOutAsANode) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey w = add(default_layout_style(), root);
  NodeKey a = add(fixed_item(Length::px(10), 10, 0), w);
  tree.set_pass_through(w, true, false);
  EXPECT_EQ(tree.child_at(root, 0), a);
  add(fixed_item(Length::px(10), 10, 0), w);
  EXPECT_EQ(tree.child_at(root, 0), w);
}

// store_layout() compares before it marks. The same result leaves the flag alone; moving x from 3
// to 4 marks the child and also its parent.
TEST_F(LayoutTreeWrappers, StoringTheSameLayoutTwiceSetsChangedOnce) {
  NodeKey root = add(LayoutStyle{});
  NodeKey child = add(LayoutStyle{}, root);
  LayoutResult r;
  r.x = 3;
  r.size = {10, 10};
  tree.store_layout(child, r);
  clear_changed();
  tree.store_layout(child, r);
  EXPECT_FALSE(tree.node(child).changed);
  r.x = 4;
  tree.store_layout(child, r);
  EXPECT_TRUE(tree.node(child).changed);
  EXPECT_TRUE(tree.node(root).changed);
}

// Looks at which record a node holds rather than at the style's values. The default_style field is
// a number, 1 when the node holds the tree's default record and 0 otherwise, and has to change
// together with the record.
TEST(LayoutTreeStyles, TheDefaultRecordIsHandedOutAndOtherStylesAreInterned) {
  LayoutTree tree;
  const NodeKey plain = tree.new_default_node();
  EXPECT_EQ(tree.node(plain).style, tree.default_style());
  EXPECT_EQ(tree.node(plain).default_style, 1);
  // A style equal to the default, made apart, is the same record.
  const NodeKey equal = tree.new_node(LayoutStyleRecord{default_layout_style()});
  EXPECT_EQ(tree.node(equal).style, tree.default_style());
  EXPECT_EQ(tree.node(equal).default_style, 1);
  // Equal non-default styles share one record; a different one is its own.
  const NodeKey a = tree.new_node(LayoutStyleRecord(flex_row(10, 20)));
  const NodeKey b = tree.new_node(LayoutStyleRecord(flex_row(10, 20)));
  // One pixel of height, 21 against 20, is enough to need a separate record.
  const NodeKey c = tree.new_node(LayoutStyleRecord(flex_row(10, 21)));
  EXPECT_EQ(tree.node(a).style, tree.node(b).style);
  EXPECT_NE(tree.node(a).style, tree.node(c).style);
  EXPECT_EQ(tree.node(a).default_style, 0);
  // The default record's relative flags are those of its style.
  LayoutStyle percent;
  percent.size.width = Length::percent(0.5f);
  const NodeKey relative = tree.new_node(LayoutStyleRecord(percent));
  EXPECT_TRUE(tree.node(relative).width_relative);
  EXPECT_FALSE(tree.node(plain).width_relative);
  EXPECT_FALSE(tree.node(plain).height_relative);
  // Going back to the default has to reset the relative flag as well as the record; a flag left at
  // true would still describe the percentage width that is gone.
  tree.set_style(relative, LayoutStyleRecord{default_layout_style()});
  EXPECT_EQ(tree.node(relative).style, tree.default_style());
  EXPECT_FALSE(tree.node(relative).width_relative);
}

using LayoutTreeEdits = TreeFixture;

// A record the tree interned goes onto the node as it is, and the node
// ends as the same style given by value leaves it: the default flag and the
// relative flags follow the record, and the node and its parent are marked.
TEST_F(LayoutTreeEdits, AnInternedRecordIsSetAsItIsWithTheFlagsOfItsStyle) {
  LayoutStyle percent;
  percent.size.width = Length::percent(0.5f);
  // The height itself stays automatic. A percentage in the maximum alone has to make
  // height_relative true, as the last check of this test confirms.
  percent.max_size.height = Length::percent(0.25f);
  const struct {
    const char* name;
    LayoutStyle style;
  } cases[] = {{"default", default_layout_style()}, {"fixed", flex_row(10, 20)}, {"relative", percent}};
  const NodeKey root = add(flex_row(100, 100));
  const NodeKey by_value = add(flex_row(5, 5), root);
  const NodeKey interned = add(flex_row(5, 5), root);
  for (const auto& c : cases) {
    layout(root);
    // The flags are cleared in each pass, after the layout, so the changed checks speak of this
    // pass's edits and not of an earlier case.
    clear_changed();
    const SharedLayoutStyle record = tree.intern(LayoutStyleRecord(c.style));
    tree.set_style(by_value, LayoutStyleRecord(c.style));
    tree.set_style(interned, record);
    EXPECT_EQ(tree.node(interned).style, record) << c.name;
    EXPECT_EQ(tree.node(by_value).style, record) << c.name;
    EXPECT_EQ(tree.node(interned).default_style, record == tree.default_style() ? 1 : 0) << c.name;
    EXPECT_EQ(tree.node(interned).default_style, tree.node(by_value).default_style) << c.name;
    EXPECT_EQ(tree.node(interned).width_relative, tree.node(by_value).width_relative) << c.name;
    EXPECT_EQ(tree.node(interned).height_relative, tree.node(by_value).height_relative) << c.name;
    EXPECT_TRUE(tree.node(interned).changed) << c.name;
    EXPECT_TRUE(tree.node(root).changed) << c.name;
  }
  // The loop compares the flags of the two nodes only with each other, which would also hold if
  // both were wrong. The last case, with its percentages, is still set here, so the expected
  // values are checked outright.
  EXPECT_TRUE(tree.node(interned).width_relative);
  EXPECT_TRUE(tree.node(interned).height_relative);
}

// Passing the list that is already there still marks the parent and its ancestors, so a caller who
// wants no relayout has to compare first.
TEST_F(LayoutTreeEdits, SetChildrenReordersAndAlwaysMarks) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey parent = add(LayoutStyle{}, root);
  std::vector<NodeKey> kids;
  for (int i = 0; i < 3; ++i) kids.push_back(add(LayoutStyle{}, parent));
  clear_changed();
  tree.set_children(parent, kids);  // the current order
  EXPECT_EQ(tree.node(parent).children, kids);
  EXPECT_TRUE(tree.node(parent).changed);
  EXPECT_TRUE(tree.node(root).changed);
  EXPECT_FALSE(tree.node(kids[0]).changed);  // children keep their state

  std::vector<NodeKey> reversed(kids.rbegin(), kids.rend());
  // Makes the list stale before it is replaced, with a child that the new list names again. The
  // replacement then has to settle the stale state itself, without a call to compact_children().
  tree.detach_child_for_rebuild(parent, kids[0]);
  tree.set_children(parent, reversed);
  EXPECT_FALSE(tree.node(parent).children_stale);  // the new list is exact
  EXPECT_EQ(std::vector<NodeKey>(tree.children(parent).begin(), tree.children(parent).end()), reversed);

  clear_changed();
  // Empties the parent's list only. The children still name this parent, so the two directions
  // disagree until a caller deals with each child it left out.
  tree.set_children(parent, {});
  EXPECT_TRUE(tree.children(parent).empty());
  EXPECT_TRUE(tree.node(parent).changed);
  EXPECT_EQ(tree.node(kids[1]).parent, parent);  // left out, not unlinked
}

// The replaced node is unlinked but stays in the tree with its own subtree. Its sibling is not
// marked.
TEST_F(LayoutTreeEdits, ReplaceChildAtSwapsOneChild) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey parent = add(LayoutStyle{}, root);
  NodeKey a = add(LayoutStyle{}, parent);
  NodeKey b = add(LayoutStyle{}, parent);
  NodeKey grandchild = add(LayoutStyle{}, b);
  NodeKey fresh = add(LayoutStyle{});
  // Forced to false by hand, since nothing in this tree would make it so. Only a real
  // recomputation in replace_child_at() can turn it back to true.
  tree.node_mut(b).boundary_eligible = false;
  clear_changed();
  tree.replace_child_at(parent, 1, b, fresh);
  EXPECT_EQ(tree.node(parent).children, (std::vector<NodeKey>{a, fresh}));
  EXPECT_EQ(tree.node(b).parent, kNoNode);
  EXPECT_TRUE(tree.node(b).boundary_eligible);  // recomputed, detached
  EXPECT_EQ(tree.node(b).children, (std::vector<NodeKey>{grandchild}));
  EXPECT_EQ(tree.node(fresh).parent, parent);
  for (NodeKey k : {fresh, parent, root}) EXPECT_TRUE(tree.node(k).changed);
  EXPECT_FALSE(tree.node(a).changed);
}

// The tree is one where mark_dirty() would stop at the item and queue it. mark_path_dirty() sets
// changed up to the root but leaves the queue empty and the last layout in place.
TEST_F(LayoutTreeEdits, MarkPathDirtyTouchesOnlyTheFlags) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey item = add(fixed_item(Length::px(50), 50, 0), root);
  layout(root);
  clear_changed();
  tree.mark_path_dirty(item);
  EXPECT_TRUE(tree.node(item).changed);
  EXPECT_TRUE(tree.node(root).changed);
  EXPECT_TRUE(tree.relayout_roots().empty());
  EXPECT_TRUE(tree.node(item).has_last_layout);
  clear_changed();
  // The walk goes upward only: marking the root leaves its child unmarked.
  tree.mark_path_dirty(root);
  EXPECT_TRUE(tree.node(root).changed);
  EXPECT_FALSE(tree.node(item).changed);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against what that
// process prints. The tree here is therefore unchanged after each check, and the same keys serve
// for the next one.
TEST(LayoutTreeDeathTest, EditsCheckTheirKeys) {
  LayoutTree tree;
  NodeKey parent = tree.new_node(LayoutStyleRecord{});
  NodeKey child = tree.new_node(LayoutStyleRecord{});
  // The lowest value that needs more than 32 bits. Cut down to 32 bits it would become 0 and could
  // pass for an ordinary key, so the check has to look at the full value.
  const NodeKey too_large = NodeKey(1) << 32;
  EXPECT_DEATH(tree.set_children(too_large, std::vector<NodeKey>{child}), "fewer layout nodes than u32::MAX");
  EXPECT_DEATH(tree.set_children(kNoNode, std::vector<NodeKey>{child}), "fewer layout nodes than u32::MAX");
  // Both keys are live; the parent simply has no children, so index 0 is already past the end.
  EXPECT_DEATH(tree.replace_child_at(parent, 0, child, child), "index out of bounds");
  // Unlike the calls inside EXPECT_DEATH, this removal happens in the test's own process, so the
  // key is dead for both checks that follow: once as a member of a new list, once as the node to
  // mark.
  tree.remove_node(child);
  EXPECT_DEATH(tree.set_children(parent, std::vector<NodeKey>{child}), "invalid key");
  EXPECT_DEATH(tree.mark_path_dirty(child), "invalid key");
}

TEST(LayoutTreeDeathTest, DeadKeysStop) {
  LayoutTree tree;
  NodeKey k = tree.new_node(LayoutStyleRecord{});
  tree.remove_node(k);
  EXPECT_DEATH(tree.mark_dirty(k), "invalid key");
  NodeKey p = tree.new_node(LayoutStyleRecord{});
  // The node is live but childless, so the message must be about the index and not about the key.
  EXPECT_DEATH(tree.child_at(p, 0), "index out of bounds");
}

// A stale child list may still name a node that was removed since; clearing
// the subtree's layouts walks only the children that are still there.
TEST_F(LayoutTreeChildren, ClearLayoutsSkipsChildrenThatLeftAStaleList) {
  NodeKey root = add(LayoutStyle{});
  NodeKey kept = add(LayoutStyle{}, root);
  NodeKey gone = add(LayoutStyle{}, root);
  NodeKey moved = add(LayoutStyle{}, root);
  NodeKey other = add(LayoutStyle{});
  layout(root);
  layout(other);
  tree.detach_child_for_rebuild(root, gone);
  tree.remove_node(gone);
  tree.detach_child_for_rebuild(root, moved);
  tree.append_child(other, moved);
  // Gives the moved node a last layout under its new parent. If clearing the first root followed
  // its old list entry, it would wipe exactly this.
  layout(other);
  // Guards the premise: had one of the calls above rebuilt the list, it would no longer name the
  // two children that left, and the test would prove nothing.
  ASSERT_TRUE(tree.node(root).children_stale);
  tree.clear_layouts(root);
  EXPECT_FALSE(tree.node(kept).has_last_layout);
  EXPECT_TRUE(tree.node(moved).has_last_layout);
}

// A style is stored only when it differs: the very record or an equal one
// leaves the node and its parent's layout alone; a NaN never equals, so a
// style holding one is stored every time.
TEST_F(TreeFixture, StoreStyleStoresOnlyADifferentStyle) {
  NodeKey root = add(flex_row(400, 100));
  NodeKey item = add(fixed_item(Length::px(50), 50, 0), root);
  layout(root);
  // Reads the root's cache anew at each call. It works as the sign of a stored style because a
  // change to the item's own style drops the parent's final layout.
  const auto laid_out = [&] { return tree.node(root).cache.final_valid; };
  ASSERT_TRUE(laid_out());
  EXPECT_FALSE(tree.store_style(item, tree.node(item).style));
  EXPECT_FALSE(tree.store_style(item, tree.intern(LayoutStyleRecord(fixed_item(Length::px(50), 50, 0)))));
  EXPECT_TRUE(laid_out()) << "an equal style dirties nothing";
  EXPECT_TRUE(tree.store_style(item, tree.intern(LayoutStyleRecord(fixed_item(Length::px(60), 50, 0)))));
  EXPECT_FALSE(laid_out());
  const float nan = std::nanf("");
  // The first pass replaces a shrink of 0 with a NaN, which differs in any case. Only the second
  // pass sets a NaN over the same NaN and shows that it is stored again; the layout in between
  // makes the root's cache valid first.
  for (int i = 0; i < 2; ++i) {
    layout(root);
    EXPECT_TRUE(tree.store_style(item, tree.intern(LayoutStyleRecord(fixed_item(Length::px(60), 50, nan))))) << i;
    EXPECT_FALSE(laid_out()) << i;
  }
}

}  // namespace
}  // namespace qel_core::layout

namespace qel_core::layout {
namespace {

using LayoutTreeLastLayouts = TreeFixture;

// Items laid out alike share one last-layout record; one that changes gets
// a record of its own, and the others keep theirs; a node laid out alone
// again keeps its values, whether its block is shared or its own.
TEST_F(LayoutTreeLastLayouts, ItemsLaidOutAlikeShareTheRecordAndAChangedOneGetsItsOwn) {
  NodeKey root = add(flex_row(400, 100));
  std::vector<NodeKey> items;
  // Twelve items of 20 px take 240 of the 400 px, so none is resized. Their x positions all
  // differ, yet they share one record, so placement can't be part of it.
  for (int i = 0; i < 12; ++i) items.push_back(add(fixed_item(Length::px(20), 10, 0), root));
  layout(root);
  for (NodeKey k : items) {
    ASSERT_TRUE(tree.node(k).has_last_layout);
    // Compares addresses, not values: equal contents in separate records would fail here.
    EXPECT_EQ(&tree.node(k).last_layout.get(), &tree.node(items[0]).last_layout.get()) << "node " << k;
    EXPECT_EQ(tree.node(k).last_layout->output.size.width, 20.0f);
  }
  // One item is wider: its record is its own, the others' is unchanged.
  tree.set_style(items[5], LayoutStyleRecord(fixed_item(Length::px(30), 10, 0)));
  layout(root);
  EXPECT_NE(&tree.node(items[5]).last_layout.get(), &tree.node(items[0]).last_layout.get());
  EXPECT_EQ(tree.node(items[5]).last_layout->output.size.width, 30.0f);
  for (NodeKey k : items) {
    if (k == items[5]) continue;
    EXPECT_EQ(tree.node(k).last_layout->output.size.width, 20.0f) << "node " << k;
  }
  // Twelve more widths, each once: more records than the tree keeps to
  // share, so the changed item's block is written in place while the others
  // still read their own values.
  for (int w = 31; w < 44; ++w) {
    // Even at the widest, 43 px, the row needs 11 times 20 plus 43, or 263 px. Everything still
    // fits, and each output width is the one that the style asks for.
    tree.set_style(items[5], LayoutStyleRecord(fixed_item(Length::px(static_cast<float>(w)), 10, 0)));
    layout(root);
    EXPECT_EQ(tree.node(items[5]).last_layout->output.size.width, static_cast<float>(w));
    EXPECT_EQ(tree.node(items[4]).last_layout->output.size.width, 20.0f);
  }
  tree.clear_layouts(root);
  EXPECT_FALSE(tree.node(items[0]).has_last_layout);
  // After clearing, last_layout can still be read and gives default inputs. Whether a node has a
  // layout is told by has_last_layout, not by the record.
  EXPECT_EQ(tree.node(items[0]).last_layout->inputs, qel_layout::LayoutInputs{});
}

// A stored layout reads back as it was given, bit for bit, whichever of
// its parts the node keeps in its shared extents block: nodes given equal
// extents hold one block, and storing other extents into one of them
// leaves the others' as they were.
using LayoutTreeStoredResult = TreeFixture;

TEST_F(LayoutTreeStoredResult, EachNodeReadsBackItsOwnResultWhileEqualOnesShareABlock) {
  // Compares the raw words, because == takes -0.0 and 0.0 as equal and would miss a lost sign.
  auto bits = [](const LayoutResult& r) {
    std::array<std::uint32_t, sizeof(LayoutResult) / 4> words{};
    std::memcpy(words.data(), &r, sizeof(LayoutResult));
    return words;
  };
  LayoutResult plain;
  plain.order = 3;
  plain.x = 10;
  plain.y = 20;
  plain.size = {8, 8};
  // Content as large as the node needs no block when the other extents are zero, so the extents
  // pointer of this case stays null.
  plain.content_size = plain.size;
  LayoutResult margined = plain;
  margined.margin = {1, 1, 1, 1};
  LayoutResult overflowing = margined;
  overflowing.content_size = {40, 8};
  LayoutResult framed = plain;
  framed.border = {2, 0, 2, 0};
  framed.padding = {0, 3, 0, 3};
  framed.scrollbar_size = {0, 12};
  framed.reserved[1] = 5;
  LayoutResult signed_zero = plain;
  // A negative zero equals zero as a float but has its sign bit set. A test for "all zero" made
  // with == would skip the block and read back a positive zero.
  signed_zero.margin.left = -0.0f;
  signed_zero.content_size.width = -0.0f;
  struct Case {
    const char* name;
    LayoutResult result;
    bool block;
  };
  const Case cases[] = {
      {"all extents zero, content at the size", plain, false},
      {"margins", margined, true},
      {"content past the size", overflowing, true},
      {"border, padding, scroll bar and a reserved word", framed, true},
      {"a negative zero margin and content width", signed_zero, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeKey a = add(LayoutStyle{});
    const NodeKey b = add(LayoutStyle{});
    tree.store_layout(a, c.result);
    LayoutResult moved = c.result;
    moved.x = 90;
    moved.size = {16, 4};
    // Where the content size equals the size, it has to move with it, say from 8 by 8 to 16 by 4.
    // The two nodes then count as having equal extents and still share a block, though their
    // content sizes differ in value.
    if (c.result.content_size == c.result.size) moved.content_size = moved.size;
    tree.store_layout(b, moved);
    EXPECT_EQ(bits(tree.node(a).result()), bits(c.result));
    EXPECT_EQ(bits(tree.node(b).result()), bits(moved));
    EXPECT_EQ(tree.node(a).extents != nullptr, c.block);
    EXPECT_EQ(tree.node(a).extents.get(), tree.node(b).extents.get()) << "equal extents share one block";
    // Other extents stored into one node leave the other's block alone.
    LayoutResult other = c.result;
    // No case has a top margin of 7, so this always changes the extents. Were the shared block
    // written in place, the first node would read back the new margin.
    other.margin.top = 7;
    tree.store_layout(b, other);
    EXPECT_EQ(bits(tree.node(a).result()), bits(c.result));
    EXPECT_EQ(bits(tree.node(b).result()), bits(other));
    EXPECT_TRUE(tree.node(b).holds_result(other));
    EXPECT_FALSE(tree.node(b).holds_result(c.result));
  }
}

// Extents that differ from a kept block's in any one word, the first to
// the last, get a block of their own: a stored result never reads back
// another's extents, whichever word of them tells the two apart.
TEST_F(LayoutTreeStoredResult, ExtentsDifferingInAnyOneWordKeepTheirOwnBlock) {
  auto bits = [](const LayoutResult& r) {
    std::array<std::uint32_t, sizeof(LayoutResult) / 4> words{};
    std::memcpy(words.data(), &r, sizeof(LayoutResult));
    return words;
  };
  LayoutResult base;
  base.x = 4;
  base.y = 6;
  base.size = {30, 20};
  // Differs from the size of 30 by 20 in both axes and stays different after 0.5 is added, so no
  // step of the loop falls into the special case of content at the node's size.
  base.content_size = {45, 25};
  base.scrollbar_size = {3, 5};
  base.border = {1, 2, 3, 4};
  base.padding = {5, 6, 7, 8};
  base.margin = {9, 10, 11, 12};
  base.reserved[0] = 13;
  base.reserved[1] = 14;
  // The words from the content size to the last reserved one are kept in
  // the extents block.
  const std::size_t first = offsetof(LayoutResult, content_size) / 4;
  const std::size_t end = sizeof(LayoutResult) / 4;
  // Changes one word at a time, for example a content width of 45 to 45.5. A comparison of blocks
  // that skipped any word would give both nodes the same block in that step.
  for (std::size_t word = first; word < end; ++word) {
    SCOPED_TRACE(word);
    LayoutResult changed = base;
    float value;
    // Copies bytes instead of casting the pointer, since reading a word through an unrelated type
    // would be undefined behaviour.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&base) + word * 4, 4);
    value += 0.5f;
    std::memcpy(reinterpret_cast<unsigned char*>(&changed) + word * 4, &value, 4);
    const NodeKey a = add(LayoutStyle{});
    const NodeKey b = add(LayoutStyle{});
    tree.store_layout(a, base);
    tree.store_layout(b, changed);
    EXPECT_NE(tree.node(a).extents.get(), tree.node(b).extents.get());
    EXPECT_EQ(bits(tree.node(a).result()), bits(base));
    EXPECT_EQ(bits(tree.node(b).result()), bits(changed));
  }
  // A content size at the node's size (kept as zero, marked as the size)
  // and an empty one differ in the block's last bytes alone.
  LayoutResult at_size = base;
  at_size.content_size = at_size.size;
  const NodeKey a = add(LayoutStyle{});
  const NodeKey b = add(LayoutStyle{});
  tree.store_layout(a, at_size);
  LayoutResult empty = at_size;
  // If the mark were left out when blocks are compared, this node would share the other's block
  // and read back a content size of 30 by 20 instead of 0 by 0.
  empty.content_size = {0, 0};
  tree.store_layout(b, empty);
  EXPECT_NE(tree.node(a).extents.get(), tree.node(b).extents.get());
  EXPECT_EQ(bits(tree.node(a).result()), bits(at_size));
  EXPECT_EQ(bits(tree.node(b).result()), bits(empty));
}

}  // namespace
}  // namespace qel_core::layout
