/*
 * Builds small trees with ElementTree and checks that the parent's child list, the layout tree's
 * child list, the stacked list and the subtree counts still agree after elements are added,
 * detached or removed. A detach can end in two ways: the child leaves the parent's list at once,
 * or the parent is marked stale and keeps the old entry until compact_children runs. The tests
 * that meet a stale parent therefore compact it before comparing final counts.
 */
#include "qel_core/core/element_tree.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel_core::core {
namespace {

struct ElementFixture : ::testing::Test {
  ElementTree tree;
  node_id::NodeId next_id = 2;
  // With layout false the optional style stays empty and the element gets no layout node, which
  // the nearest_laid_out test relies on.
  std::uint32_t make(ElementKind kind = ElementKind::view, bool layout = true) {
    std::optional<LayoutStyleRecord> style;
    if (layout) style.emplace();
    std::uint32_t k = tree.create_element(next_id, kind, style);
    next_id += 2;
    return k;
  }
  std::uint32_t child_of(std::uint32_t parent, ElementKind kind = ElementKind::view) {
    std::uint32_t k = make(kind);
    tree.append_child(parent, k);
    return k;
  }
  // Dereferences the element's layout key unchecked, so the element must have been made with a
  // layout.
  std::size_t layout_children(std::uint32_t key) {
    return tree.layout_tree().node(*tree.element(key).layout).children.size();
  }
};

using ElementDetach = ElementFixture;

TEST_F(ElementDetach, TheLastOfManyChildrenGoesAtOnceAndTheFirstIsDeferred) {
  std::uint32_t p = make();
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(p));
  tree.detach_node(kids.back(), {.allow_deferred = true});
  EXPECT_EQ(tree.element(p).children.size(), 39u);
  EXPECT_FALSE(tree.element(p).children_stale);
  EXPECT_EQ(layout_children(p), 39u);

  // The child's own parent link is cleared straight away, yet the parent still lists 39 entries.
  // While children_stale is set, the list alone does not tell who is a child.
  tree.detach_node(kids.front(), {.allow_deferred = true});
  EXPECT_EQ(tree.element(p).children.size(), 39u);
  EXPECT_TRUE(tree.element(p).children_stale);
  EXPECT_EQ(tree.stale_parents(), (std::vector<std::uint32_t>{p}));
  EXPECT_EQ(tree.element(kids.front()).parent, kNoNode);
  tree.compact_children(p);
  EXPECT_EQ(tree.element(p).children.size(), 38u);
  EXPECT_EQ(tree.element(p).children.front(), kids[1]);
  EXPECT_EQ(layout_children(p), 38u);
  EXPECT_TRUE(tree.stale_parents().empty());
}

TEST_F(ElementDetach, KindsLaidOutApartLeaveTheParentsLayoutChildren) {
  for (ElementKind kind : {ElementKind::modal, ElementKind::header_item,
                           ElementKind::input_accessory, ElementKind::canvas,
                           ElementKind::shader}) {
    std::uint32_t p = make();
    std::uint32_t sibling = child_of(p);
    std::uint32_t c = make(kind);
    tree.append_child(p, c);
    // Only the sibling counts here, as the other kind never joined the parent's layout children.
    // Its detach must therefore not take an entry away from the sibling.
    ASSERT_EQ(layout_children(p), 1u);
    tree.detach_node(c, {.allow_deferred = true});
    EXPECT_EQ(layout_children(p), 1u) << int(kind);
    EXPECT_EQ(tree.element(p).children, (std::vector<std::uint32_t>{sibling}));
  }
}

TEST_F(ElementDetach, StackedChildrenCloseTheGapOrTakeTheLastEntry) {
  // The two counts lie on either side of 64. With 65 entries the last one moves into the gap at
  // index 1, which breaks the order; with 3 the later entry shifts down and the order holds.
  for (int count : {65, 3}) {
    std::uint32_t p = make();
    std::vector<std::uint32_t> kids;
    for (int i = 0; i < count; ++i) {
      std::uint32_t c = make();
      tree.element_mut(c).z_index = i + 1;
      tree.append_child(p, c);
      kids.push_back(c);
    }
    // Set by hand so that the checks below show whether the detach itself cleared the flag.
    node_extra_mut(tree.element_mut(p)).stacked_sorted = true;
    tree.detach_node(kids[1], {});
    const NodeExtra& extra = node_extra_or_default(tree.element(p));
    ASSERT_EQ(extra.stacked_children.size(), std::size_t(count - 1));
    if (count > 64) {
      EXPECT_EQ(extra.stacked_children[1], kids.back());
      EXPECT_FALSE(extra.stacked_sorted);
    } else {
      EXPECT_EQ(extra.stacked_children, (std::vector<std::uint32_t>{kids[0], kids[2]}));
      EXPECT_TRUE(extra.stacked_sorted);
    }
  }
  std::uint32_t p = make();
  std::uint32_t only = make();
  tree.element_mut(only).z_index = 5;
  tree.append_child(p, only);
  // Starts out unsorted: once the only entry goes, the empty list counts as sorted again.
  node_extra_mut(tree.element_mut(p)).stacked_sorted = false;
  tree.detach_node(only, {});
  EXPECT_TRUE(node_extra_or_default(tree.element(p)).stacked_sorted);
}

TEST_F(ElementDetach, LayerCountsLeaveEveryAncestor) {
  std::uint32_t root = make();
  std::uint32_t mid = child_of(root);
  std::uint32_t leaf = make();
  // The counts are set before the append, so appending has to carry them up through mid to root.
  tree.element_mut(leaf).subtree_marks = 2;
  tree.element_mut(leaf).subtree_totals[0] = 3;
  tree.append_child(mid, leaf);
  EXPECT_EQ(tree.element(root).subtree_marks, 2);
  EXPECT_EQ(tree.element(root).subtree_totals[0], 3);
  tree.detach_node(leaf, {});
  EXPECT_EQ(tree.element(root).subtree_marks, 0);
  EXPECT_EQ(tree.element(mid).subtree_marks, 0);
  EXPECT_EQ(tree.element(root).subtree_totals[0], 0);
}

TEST_F(ElementDetach, ATopLayerElementWithoutExtraStacksAboveEverything) {
  ElementNode n;
  n.top_layer = true;
  EXPECT_EQ(node_stacking(n), (std::pair{std::numeric_limits<std::int32_t>::max(), true}));
  n.top_layer = false;
  n.z_index = 4;
  EXPECT_EQ(node_stacking(n), (std::pair{4, false}));
}

TEST_F(ElementDetach, RemovingAnElementForgetsItsIdAndLayoutNode) {
  std::uint32_t p = make();
  std::uint32_t c = child_of(p);
  // The id and layout key are copied first because the element is gone after the removal.
  node_id::NodeId id = tree.element(c).id;
  NodeKey layout = *tree.element(c).layout;
  EXPECT_EQ(tree.find(id), c);
  tree.remove_element(c);
  EXPECT_FALSE(tree.contains(c));
  EXPECT_EQ(tree.find(id), std::nullopt);
  EXPECT_FALSE(tree.layout_tree().contains(layout));
  EXPECT_TRUE(tree.element(p).children.empty());
}

TEST_F(ElementDetach, AReusedKeyUnderAStaleParentIsListedOnce) {
  std::uint32_t p = make();
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(p));
  tree.remove_element(kids[0]);  // deferred: p is stale
  ASSERT_TRUE(tree.element(p).children_stale);
  // The new child takes the key just freed while the parent is still stale, so an old entry and a
  // new one could both name it. Compaction must leave one: 40 children, less one, plus one.
  std::uint32_t reused = child_of(p);
  EXPECT_EQ(reused, kids[0]);
  tree.compact_children(p);
  EXPECT_EQ(std::count(tree.element(p).children.begin(), tree.element(p).children.end(), reused),
            1);
  EXPECT_EQ(tree.element(p).children.size(), 40u);
  EXPECT_EQ(layout_children(p), 40u);
}

TEST_F(ElementDetach, TheNearestLaidOutElementSkipsElementsWithoutLayout) {
  std::uint32_t root = make();
  std::uint32_t text = make(ElementKind::text, false);
  tree.append_child(root, text);
  std::uint32_t inner = make(ElementKind::text, false);
  tree.append_child(text, inner);
  EXPECT_EQ(tree.nearest_laid_out(inner), root);
  EXPECT_EQ(tree.nearest_laid_out(root), root);
  // Neither the orphan nor any ancestor has a layout, so there is no answer.
  std::uint32_t orphan = make(ElementKind::text, false);
  EXPECT_EQ(tree.nearest_laid_out(orphan), std::nullopt);
}

TEST(ElementDetachDeathTest, AChildMissingFromItsParentsListStops) {
  ElementTree tree;
  std::uint32_t p = tree.create_element(2, ElementKind::view, LayoutStyleRecord{});
  std::uint32_t c = tree.create_element(4, ElementKind::view, LayoutStyleRecord{});
  tree.append_child(p, c);
  // Emptying the list directly leaves the child's parent link pointing at a parent that no longer
  // lists it.
  tree.element_mut(p).children.clear();
  EXPECT_DEATH(tree.detach_node(c, {}), "child of parent");
}

}  // namespace
}  // namespace qel_core::core
