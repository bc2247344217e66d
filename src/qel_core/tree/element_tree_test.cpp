/*
 * Tests how a tree of elements keeps its bookkeeping right while elements are attached, detached,
 * removed and made again. An element is reached by a key, which is reused after removal, and
 * carries a separate id. Elements that take part in layout also own a node in a second tree, so
 * many tests check both child lists after one edit. Detaching the first child of a long list may
 * be deferred: the parent is marked stale and listed, and a later compaction, insert or drain
 * filters its list. The later groups cover insertion, dirty queues and the work lists that a
 * detachment fills for others to read.
 */
#include "qel_core/tree/element_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace qel_core::tree {
namespace {

// Ids start at 2 and go up by 2, so no element made here has the id 1 of the root scope. Tests
// that need the root scope build a tree of their own.
struct ElementFixture : ::testing::Test {
  ElementTree tree;
  records::NodeId next_id = 2;
  // The new element has no parent yet. With layout false the style stays empty and the element
  // gets no layout node, which is what the text cases rely on.
  std::uint32_t make(ElementKind kind = ElementKind::view, bool layout = true) {
    std::optional<layout::LayoutStyleRecord> style;
    if (layout) style.emplace();
    std::uint32_t k = tree.create_element(next_id, kind, style);
    next_id += 2;
    return k;
  }
  // The child is appended straight after it is made, with default fields. Tests whose z-index or
  // counts must be there at the append call make and append_child themselves.
  std::uint32_t child_of(std::uint32_t parent, ElementKind kind = ElementKind::view) {
    std::uint32_t k = make(kind);
    tree.append_child(parent, k);
    return k;
  }
  // The key must belong to an element with a layout node, as the optional is dereferenced
  // unchecked. The list is read as stored.
  std::size_t layout_children(std::uint32_t key) {
    return tree.layout_tree().node(*tree.element(key).layout).children.size();
  }
};

using ElementDetach = ElementFixture;

// Covers both ways out of a long list. Of 40 children the last is taken off at once, leaving 39;
// the first is then detached with its entry left in place, so the size stays 39 until compaction
// brings it to 38.
TEST_F(ElementDetach, TheLastOfManyChildrenGoesAtOnceAndTheFirstIsDeferred) {
  std::uint32_t p = make();
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(p));
  tree.detach_node(kids.back(), {.allow_deferred = true});
  EXPECT_EQ(tree.element(p).children.size(), 39u);
  EXPECT_FALSE(tree.element(p).children_stale);
  EXPECT_EQ(layout_children(p), 39u);

  // The child's own parent link is cleared at once while the parent's list still holds its key.
  // Code that walks a list marked stale can therefore meet children that have gone.
  tree.detach_node(kids.front(), {.allow_deferred = true});
  EXPECT_EQ(tree.element(p).children.size(), 39u);
  EXPECT_TRUE(tree.element(p).children_stale);
  EXPECT_EQ(tree.stale_parents(), (std::vector<std::uint32_t>{p}));
  EXPECT_EQ(tree.element(kids.front()).parent, layout::kNoNode);
  tree.compact_children(p);
  EXPECT_EQ(tree.element(p).children.size(), 38u);
  EXPECT_EQ(tree.element(p).children.front(), kids[1]);
  EXPECT_EQ(layout_children(p), 38u);
  // The compacted parent stays listed; the drain passes over it.
  EXPECT_FALSE(tree.element(p).children_stale);
  tree.drain_stale_parents();
  EXPECT_TRUE(tree.stale_parents().empty());
  EXPECT_EQ(tree.element(p).children.size(), 38u);
}

// Checks that being listed as stale and being stale are separate states. The insert clears the
// flag but not the listing, so the next deferred detachment has to set the flag again for the
// drain to act on.
TEST_F(ElementDetach, AParentStaleAgainAfterAnInsertIsCompactedByTheDrain) {
  std::uint32_t p = make();
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(p));
  tree.detach_node(kids[0], {.allow_deferred = true});
  // The insert compacts the stale list first; the parent stays listed.
  std::uint32_t added = child_of(p);
  // The count is 40 children, less the detached one, plus the added one.
  EXPECT_FALSE(tree.element(p).children_stale);
  EXPECT_EQ(tree.element(p).children.size(), 40u);
  tree.detach_node(kids[1], {.allow_deferred = true});
  EXPECT_TRUE(tree.element(p).children_stale);
  // A parent can be listed twice, since becoming stale adds it without a search for an earlier
  // entry. The drain has to cope with duplicates.
  EXPECT_EQ(tree.stale_parents(), (std::vector<std::uint32_t>{p, p}));
  tree.drain_stale_parents();
  EXPECT_TRUE(tree.stale_parents().empty());
  EXPECT_FALSE(tree.element(p).children_stale);
  EXPECT_EQ(tree.element(p).children.size(), 39u);
  EXPECT_EQ(tree.element(p).children.front(), kids[2]);
  EXPECT_EQ(tree.element(p).children.back(), added);
  EXPECT_EQ(layout_children(p), 39u);
}

// The split is one past the last child that stacks in the normal order. It depends on positions,
// so it must be worked out again when a compaction shifts them.
TEST_F(ElementDetach, ACompactionRecomputesTheNormalOrderLength) {
  std::uint32_t p = make();
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(p));
  // Children with stacking data: 5 stacks in the normal order, 20 above it.
  node_extra_mut(tree.element_mut(kids[5]));
  node_extra_mut(tree.element_mut(kids[20]));
  tree.element_mut(kids[20]).set_z_index(3);
  // Starting at the full length of 40 makes a recomputed value differ from one that was just cut
  // down to the new length.
  tree.element_mut(p).set_paint_split(40);
  tree.detach_node(kids[30], {.allow_deferred = true});
  tree.detach_node(kids[1], {.allow_deferred = true});
  ASSERT_TRUE(tree.element(p).children_stale);
  tree.compact_children(p);
  // Child 5 is now at position 5 (one earlier child left); a plain clamp
  // would have left 38.
  EXPECT_EQ(tree.element(p).paint_split(), 5u);
}

// Modals, header items and input accessories are laid out as roots of
// their own; canvases and shaders take their place in the parent's flow
// and leave it when they go.
TEST_F(ElementDetach, KindsLaidOutApartLeaveTheParentsLayoutChildren) {
  struct Case {
    ElementKind kind;
    // Layout children expected under the parent while the child is attached, sibling included: 1
    // means the child stayed out of the flow, 2 that it joined it.
    std::size_t in_flow;
  };
  for (const Case c : {Case{ElementKind::modal, 1}, Case{ElementKind::header_item, 1},
                       Case{ElementKind::input_accessory, 1}, Case{ElementKind::canvas, 2},
                       Case{ElementKind::shader, 2}}) {
    std::uint32_t p = make();
    std::uint32_t sibling = child_of(p);
    std::uint32_t child = make(c.kind);
    tree.append_child(p, child);
    ASSERT_EQ(layout_children(p), c.in_flow) << int(c.kind);
    // Deferral is allowed, but the child is the last entry of a list of two, so both lists are
    // expected to be right without a compaction.
    tree.detach_node(child, {.allow_deferred = true});
    EXPECT_EQ(layout_children(p), 1u) << int(c.kind);
    EXPECT_EQ(tree.element(p).children, (std::vector<std::uint32_t>{sibling}));
  }
}

// A long list of stacked children gives up its order for a cheap removal, while a short one closes
// the gap and stays sorted. With 65 children the last one moves into slot 1 and the sorted flag
// falls; with 3 children, removing the middle one leaves the first and third in order.
TEST_F(ElementDetach, StackedChildrenCloseTheGapOrTakeTheLastEntry) {
  for (int count : {65, 3}) {
    std::uint32_t p = make();
    std::vector<std::uint32_t> kids;
    for (int i = 0; i < count; ++i) {
      std::uint32_t c = make();
      // The z-index is set before the append so that the child enters the parent's stacked list
      // with it.
      tree.element_mut(c).set_z_index(i + 1);
      tree.append_child(p, c);
      kids.push_back(c);
    }
    // Set by hand so that the flag afterwards shows what the removal did to it.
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
  tree.element_mut(only).set_z_index(5);
  tree.append_child(p, only);
  // Starts unsorted: when the last stacked child leaves, the empty list must count as sorted
  // again.
  node_extra_mut(tree.element_mut(p)).stacked_sorted = false;
  tree.detach_node(only, {});
  EXPECT_TRUE(node_extra_or_default(tree.element(p)).stacked_sorted);
}

// An element's counts cover its whole subtree. Appending the leaf adds its 2 marks and its total
// of 3 to mid and root, and detaching it must take the same amounts off both.
TEST_F(ElementDetach, LayerCountsLeaveEveryAncestor) {
  std::uint32_t root = make();
  std::uint32_t mid = child_of(root);
  std::uint32_t leaf = make();
  tree.element_mut(leaf).subtree_counts_mut().marks = 2;
  tree.element_mut(leaf).subtree_counts_mut().totals[0] = 3;
  tree.append_child(mid, leaf);
  EXPECT_EQ(tree.element(root).subtree_marks(), 2);
  EXPECT_EQ(tree.element(root).subtree_totals(0), 3);
  tree.detach_node(leaf, {});
  EXPECT_EQ(tree.element(root).subtree_marks(), 0);
  EXPECT_EQ(tree.element(mid).subtree_marks(), 0);
  EXPECT_EQ(tree.element(root).subtree_totals(0), 0);
}

// The pair holds the stacking index and whether the element is in the top layer. The top layer
// yields the largest 32-bit value, so no z-index can exceed it; otherwise the z-index is used as
// it is.
TEST_F(ElementDetach, ATopLayerElementWithoutExtraStacksAboveEverything) {
  ElementNode n;
  n.top_layer = true;
  EXPECT_EQ(node_stacking(n), (std::pair{std::numeric_limits<std::int32_t>::max(), true}));
  n.top_layer = false;
  n.set_z_index(4);
  EXPECT_EQ(node_stacking(n), (std::pair{4, false}));
}

TEST_F(ElementDetach, RemovingAnElementForgetsItsIdAndLayoutNode) {
  std::uint32_t p = make();
  std::uint32_t c = child_of(p);
  // The id and layout key are copied before the removal, because the element's record cannot be
  // asked for them afterwards.
  records::NodeId id = tree.element(c).id;
  layout::NodeKey layout = *tree.element(c).layout;
  EXPECT_EQ(tree.find(id), c);
  tree.remove_element(c);
  EXPECT_FALSE(tree.contains(c));
  EXPECT_EQ(tree.find(id), std::nullopt);
  EXPECT_FALSE(tree.layout_tree().contains(layout));
  EXPECT_TRUE(tree.element(p).children.empty());
}

// A removed child's key can come back for a new child of the same parent while the stale list
// still holds the old entry. That entry must be dropped before the new child's parent is set;
// after that the two would look alike and the child would be listed twice.
TEST_F(ElementDetach, AReusedKeyUnderAStaleParentIsListedOnce) {
  std::uint32_t p = make();
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(p));
  tree.remove_element(kids[0]);  // deferred: p is stale
  ASSERT_TRUE(tree.element(p).children_stale);
  std::uint32_t reused = child_of(p);
  // The freed key is the next one handed out; without this the test would not reach the case it is
  // about.
  EXPECT_EQ(reused, kids[0]);
  tree.compact_children(p);
  EXPECT_EQ(std::count(tree.element(p).children.begin(), tree.element(p).children.end(), reused),
            1);
  // One child was removed and one added, so both lists are back at 40.
  EXPECT_EQ(tree.element(p).children.size(), 40u);
  EXPECT_EQ(layout_children(p), 40u);
}

// The search begins at the element itself and climbs. From inner it passes two elements without
// layout to reach root, root answers for itself, and an element with neither layout nor parent
// gives an empty result.
TEST_F(ElementDetach, TheNearestLaidOutElementSkipsElementsWithoutLayout) {
  std::uint32_t root = make();
  std::uint32_t text = make(ElementKind::text, false);
  tree.append_child(root, text);
  std::uint32_t inner = make(ElementKind::text, false);
  tree.append_child(text, inner);
  EXPECT_EQ(tree.nearest_laid_out(inner), root);
  EXPECT_EQ(tree.nearest_laid_out(root), root);
  std::uint32_t orphan = make(ElementKind::text, false);
  EXPECT_EQ(tree.nearest_laid_out(orphan), std::nullopt);
}

// The children list is one pointer to a block of its own: a node that never
// had a child holds none, and a slot reused after a parent's removal must
// start with no children rather than the removed parent's.
TEST_F(ElementDetach, ChildrenReadBackAfterTheFirstInsertTheSlotsReuseAndOnALeaf) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(ElementFixture&)> make;
    std::size_t children;
  };
  // The slot of a removed parent of five children, made again.
  auto reused_parent_slot = [](ElementFixture& f) {
    // The five children give the removed parent a block of its own, so a slot that kept it would
    // show up as a non-empty list on the element made next.
    const std::uint32_t p = f.make();
    for (int i = 0; i < 5; ++i) f.child_of(p);
    f.tree.remove_element(p);
    const std::uint32_t reused = f.make();
    EXPECT_EQ(reused, p);
    return reused;
  };
  const std::vector<Case> cases = {
      {"a leaf that never had a child", [](ElementFixture& f) { return f.make(); }, 0},
      {"after its first child",
       [](ElementFixture& f) {
         const std::uint32_t p = f.make();
         f.child_of(p);
         return p;
       },
       1},
      {"a parent's slot reused after its removal", reused_parent_slot, 0},
      {"a reused slot given children of its own",
       [&](ElementFixture& f) {
         const std::uint32_t reused = reused_parent_slot(f);
         f.child_of(reused), f.child_of(reused);
         return reused;
       },
       2},
  };
  // A fresh tree a case.
  struct Fresh : ElementFixture {
    // The base test class is abstract until TestBody is defined. The empty body lets a fixture be
    // created by hand for each case.
    void TestBody() override {}
  };
  for (const Case& c : cases) {
    Fresh f;
    const std::uint32_t key = c.make(f);
    const ElementNode& n = f.tree.element(key);
    EXPECT_EQ(n.children.size(), c.children) << c.name;
    EXPECT_EQ(f.layout_children(key), c.children) << c.name;
    for (std::uint32_t child : n.children) EXPECT_EQ(f.tree.element(child).parent, key) << c.name;
    // An empty size is not enough here: a null data pointer shows that no block is held.
    if (c.children == 0) EXPECT_EQ(n.children.data(), nullptr) << c.name;
  }
}

// The parent link and the child list must agree. Clearing the list behind the tree's back breaks
// that, and detaching must then stop the process. The death test runs the call in a child process
// and matches the text it prints.
TEST(ElementDetachDeathTest, AChildMissingFromItsParentsListStops) {
  ElementTree tree;
  std::uint32_t p = tree.create_element(2, ElementKind::view, layout::LayoutStyleRecord{});
  std::uint32_t c = tree.create_element(4, ElementKind::view, layout::LayoutStyleRecord{});
  tree.append_child(p, c);
  tree.element_mut(p).children.clear();
  EXPECT_DEATH(tree.detach_node(c, {}), "child of parent");
}

}  // namespace
}  // namespace qel_core::tree

namespace qel_core::tree {
namespace {

// The root is made while the fixture is constructed, so it exists before any test body runs and is
// the first element of its tree.
struct ElementInsert : ElementFixture {
  std::uint32_t root = make();
  // Returns a copy, so the keys can be compared with a plain vector and do not change with later
  // edits.
  std::vector<layout::NodeKey> layout_keys(std::uint32_t key) {
    const layout::ChildKeys& children = tree.layout_tree().node(*tree.element(key).layout).children;
    return {children.begin(), children.end()};
  }
  layout::NodeKey lk(std::uint32_t key) { return *tree.element(key).layout; }
};

TEST_F(ElementInsert, BeforeAnAnchorTheLayoutChildGoesBeforeTheNextSiblingInTheFlow) {
  std::uint32_t a = child_of(root);
  std::uint32_t modal = child_of(root, ElementKind::modal);
  std::uint32_t b = child_of(root);
  EXPECT_EQ(layout_keys(root), (std::vector<layout::NodeKey>{lk(a), lk(b)}));

  std::uint32_t c = make();
  // The modal is a sibling among the elements but has no place in the root's layout children, so
  // it cannot serve as the layout anchor. The search goes on to b, and the new child lands between
  // a and b in the layout list.
  tree.insert_child(root, c, modal);
  EXPECT_EQ(tree.element(root).children, (std::vector<std::uint32_t>{a, c, modal, b}));
  EXPECT_EQ(layout_keys(root), (std::vector<layout::NodeKey>{lk(a), lk(c), lk(b)}));

  std::uint32_t first = make();
  tree.insert_child(root, first, a);
  EXPECT_EQ(layout_keys(root), (std::vector<layout::NodeKey>{lk(first), lk(a), lk(c), lk(b)}));
}

// The layout position must be counted among children still attached. Before kids[2] only kids[1]
// remains, so the new child goes to index 1; counting the stale entry of kids[0] would put it at
// 2.
TEST_F(ElementInsert, AnInsertionCountsOnlyTheLayoutChildrenThatStayed) {
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(root));
  tree.detach_node(kids[0], {.allow_deferred = true});
  ASSERT_TRUE(tree.layout_tree().node(lk(root)).children_stale);
  std::uint32_t c = make();
  tree.insert_child(root, c, kids[2]);
  std::vector<layout::NodeKey> keys = layout_keys(root);
  ASSERT_EQ(keys.size(), 40u);
  EXPECT_EQ(keys[0], lk(kids[1]));
  EXPECT_EQ(keys[1], lk(c));
  EXPECT_EQ(keys[2], lk(kids[2]));
}

TEST_F(ElementInsert, AnInsertionMarksTheChildAndEveryAncestorChanged) {
  std::uint32_t mid = child_of(root);
  std::uint32_t leaf = make();
  // The flags are cleared first so that those found set afterwards come from this insertion.
  for (std::uint32_t k : {root, mid, leaf}) tree.layout_tree().node_mut(lk(k)).changed = false;
  tree.insert_child(mid, leaf, std::nullopt);
  for (std::uint32_t k : {root, mid, leaf}) EXPECT_TRUE(tree.layout_tree().node(lk(k)).changed);
}

// Text under text is not laid out by itself: the span is marked inline, the outer text has no
// layout children, and the block of anything inside is found by climbing to the outermost text
// element.
TEST_F(ElementInsert, ChildrenOfATextElementAreSpansOfItsTextBlock) {
  std::uint32_t text = child_of(root);
  tree.element_mut(text).node_kind = NodeKind::Text;
  std::uint32_t span = make();
  tree.element_mut(span).node_kind = NodeKind::Text;
  tree.insert_child(text, span, std::nullopt);
  std::uint32_t inner = make();
  tree.insert_child(span, inner, std::nullopt);
  EXPECT_TRUE(tree.element(span).inline_text);
  EXPECT_TRUE(layout_keys(text).empty());
  EXPECT_EQ(tree.text_block_of(inner), text);
  // Both insertions touched the same block, which is queued once.
  EXPECT_EQ(tree.dirty_text_blocks(), std::vector<std::uint32_t>{text});

  // Moved under a view, the span is a block of its own again.
  (void)tree.take_dirty_text_blocks();
  // Detaching a span changes the text it leaves, so the old block is queued although the span is
  // no longer in it.
  tree.detach_node(span, {});
  EXPECT_EQ(tree.dirty_text_blocks(), std::vector<std::uint32_t>{text});
  tree.insert_child(root, span, std::nullopt);
  EXPECT_FALSE(tree.element(span).inline_text);
  // The span now starts its own block, so inner resolves to it without having been moved itself.
  EXPECT_EQ(tree.text_block_of(inner), span);
  EXPECT_FALSE(tree.text_block_of(root));
}

// Follows one queue through several states: flags add up on the element, the element is queued
// once however often it is invalidated, and a frame is asked for only under the pacing conditions
// below.
TEST_F(ElementInsert, DirtyNodesAreQueuedOnceAndAskForAFrameOnlyWhenPaced) {
  std::uint32_t shown = child_of(root);
  std::uint32_t loose = make();
  // Mounting marked the element under the root for its paint and a new
  // view's transform.
  EXPECT_EQ(tree.element(shown).dirty, 0x800u | tree::dirty::kNewViewTransform);
  EXPECT_FALSE(tree.frame_needed()) << "a displayed node that nothing paces";
  // Clearing the flags removes what mounting left, so the next check sees just the two masks
  // joined: 0x2 and 0x800 give 0x802.
  for (std::uint32_t k : tree.take_dirty_nodes()) tree.element_mut(k).dirty = 0;
  tree.invalidate_node(shown, 0x2);
  tree.invalidate_node(shown, 0x800);
  EXPECT_EQ(tree.element(shown).dirty, 0x802u);
  EXPECT_FALSE(tree.frame_needed());
  tree.invalidate_node(shown, 0x81);
  EXPECT_FALSE(tree.frame_needed());
  // While something paces, a node with transform steps asks for a frame;
  // one without does not.
  tree.pacing_list().push_back(root);
  tree.invalidate_node(loose, 0x81);
  EXPECT_FALSE(tree.frame_needed());
  style::ComputedStyle moving = style::make_computed_style();
  moving.transform_runs[0] = 1;
  tree.element_mut(loose).computed_style = std::make_shared<const style::ComputedStyle>(moving);
  // The same element asked for nothing a moment ago; the transform run in its style is what has
  // changed.
  tree.invalidate_node(loose, 0x1);
  EXPECT_TRUE(tree.frame_needed());
  // The flag is reset between cases, or a request from an earlier case would hide a missing one.
  tree.set_frame_needed(false);
  // So does one that animated values drive, with no transform step; the
  // same node asks for nothing once nothing paces.
  std::uint32_t driven = make();
  node_extra_mut(tree.element_mut(driven)).animated = true;
  tree.invalidate_node(driven, 0x80);
  EXPECT_TRUE(tree.frame_needed());
  tree.set_frame_needed(false);
  tree.pacing_list().clear();
  tree.invalidate_node(driven, 0x1);
  EXPECT_FALSE(tree.frame_needed());
  // An element that is paced itself asks for a frame even though the pacing list is empty.
  tree.element_mut(shown).paced = true;
  tree.invalidate_node(shown, 0x81);
  EXPECT_TRUE(tree.frame_needed());
  // The order is that of the first invalidation since the last take; the repeated calls for the
  // same elements add nothing.
  EXPECT_EQ(tree.take_dirty_nodes(), (std::vector<std::uint32_t>{shown, loose, driven}));
  tree.invalidate_node(shown, 0x1);
  EXPECT_EQ(tree.dirty_nodes(), std::vector<std::uint32_t>{shown});
  // A removed element is not handed out, even when its key is reused and
  // queued again.
  tree.remove_element(shown);
  std::uint32_t reused = make();
  ASSERT_EQ(reused, shown);
  EXPECT_TRUE(tree.take_dirty_nodes().empty());
  // Here the key is queued for the old element and again for the new one, yet it must come out
  // once.
  tree.invalidate_node(loose, 0x1);
  tree.remove_element(loose);
  std::uint32_t again = make();
  ASSERT_EQ(again, loose);
  tree.invalidate_node(again, 0x2);
  EXPECT_EQ(tree.take_dirty_nodes(), std::vector<std::uint32_t>{again});
}

TEST_F(ElementInsert, DrainingFiltersEveryStaleParent) {
  std::uint32_t p = child_of(root);
  std::uint32_t q = child_of(root);
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 34; ++i) kids.push_back(child_of(p));
  for (int i = 0; i < 34; ++i) kids.push_back(child_of(q));
  tree.detach_node(kids[0], {.allow_deferred = true});
  // Index 34 is the first child of q, so both parents lose their first child and go stale, each
  // going from 34 to 33 children at the drain.
  tree.detach_node(kids[34], {.allow_deferred = true});
  ASSERT_EQ(tree.stale_parents().size(), 2u);
  tree.drain_stale_parents();
  EXPECT_TRUE(tree.stale_parents().empty());
  EXPECT_EQ(tree.element(p).children.size(), 33u);
  EXPECT_EQ(tree.element(q).children.size(), 33u);
  EXPECT_FALSE(tree.element(q).children_stale);
}

}  // namespace
}  // namespace qel_core::tree

namespace qel_core::tree {
namespace {

// The bookkeeping steps of a detachment: what it leaves in the side records
// and work lists of the tree.
struct DetachBookkeeping : ElementFixture {
  std::uint32_t root = 0, parent = 0, child = 0;
  void SetUp() override {
    root = make();
    parent = child_of(root);
    child = child_of(parent);
  }
};

// A scroll state refers to children by key, so a detached child must leave it at once. In entries
// the key is erased and the list shrinks; child_slots has a fixed size, so its places are blanked
// instead.
TEST_F(DetachBookkeeping, AScrollingParentForgetsTheChildAndNeverDefers) {
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(parent));
  tree::ScrollState& s = tree.viewports().scroll[parent];
  s.entries = {child, 900, child};
  s.child_slots = {child, kids[0], child};
  tree.detach_node(child, {.allow_deferred = true});
  // With a scroll state the list is edited at once even though it is long.
  EXPECT_FALSE(tree.element(parent).children_stale);
  EXPECT_EQ(tree.element(parent).children.size(), 40u);
  EXPECT_EQ(s.entries, (std::vector<std::uint32_t>{900}));
  EXPECT_EQ(s.child_slots, (std::array<std::uint32_t, 3>{layout::kNoNode, kids[0], layout::kNoNode}));
  EXPECT_TRUE(s.dirty);
  // A child the state does not name leaves it clean.
  s.dirty = false;
  tree.detach_node(kids[5], {.allow_deferred = true});
  EXPECT_FALSE(s.dirty);
}

TEST_F(DetachBookkeeping, ParentsJoinTheParentWorkListOnce) {
  ElementNode& p = tree.element_mut(parent);
  // The flag and the list below state the same membership, so they are set together.
  p.work_flags = kWorkInParentSet;
  tree.work().parent_set = {parent};
  p.scope = ScopeRecord{.handler = 3};
  std::uint32_t second = child_of(parent);
  tree.detach_node(child, {});
  EXPECT_TRUE(tree.work().parent_set.empty());
  // Leaving the parent set turns into the children-changed flag, and having a scope adds the
  // scope-changed flag.
  EXPECT_EQ(tree.element(parent).work_flags, kWorkChildrenChanged | kWorkScopeChanged);
  EXPECT_EQ(tree.work().parent_work, (std::vector<std::uint32_t>{parent}));
  // The parent already has its work flags, so a second detachment does not list it again.
  tree.detach_node(second, {});
  EXPECT_EQ(tree.work().parent_work, (std::vector<std::uint32_t>{parent}));
  // A deferred removal leaves the scope work alone.
  std::uint32_t other = child_of(root);
  tree.element_mut(other).scope = ScopeRecord{.handler = 1};
  std::vector<std::uint32_t> kids;
  for (int i = 0; i < 40; ++i) kids.push_back(child_of(other));
  tree.detach_node(kids[0], {.allow_deferred = true});
  EXPECT_TRUE(tree.element(other).children_stale);
  EXPECT_EQ(tree.element(other).work_flags, 0);
  // This detachment does not allow deferral, so the scope work is recorded now. The flags hold the
  // scope change alone, as this parent was not in the parent set.
  tree.detach_node(kids[1], {});
  EXPECT_EQ(tree.element(other).work_flags, kWorkScopeChanged);
  EXPECT_EQ(tree.work().parent_work, (std::vector<std::uint32_t>{parent, other}));
}

TEST_F(DetachBookkeeping, FocusScopesParentIdsAndTheLayerThatLostAVisibleChild) {
  // root > a (marker 1) > b (marker 1) > c (none) > parent > child
  std::uint32_t a = child_of(root);
  std::uint32_t b = child_of(a);
  std::uint32_t c = child_of(b);
  std::uint32_t p = child_of(c);
  std::uint32_t leaf = child_of(p);
  tree.element_mut(a).scope = ScopeRecord{.marker = 1};
  tree.element_mut(b).scope = ScopeRecord{.marker = 1};
  // These switches turn on the recording of focus scopes, parent ids and layer parents that the
  // checks below read.
  tree.work().tracks_focus_scopes = true;
  tree.work().records_parent_ids = true;
  tree.work().tracks_layer_parents = true;
  for (std::uint32_t k : {p, leaf}) tree.element_mut(k).visible = true;
  tree.detach_node(leaf, {.refresh_layer = true});
  // The climb from the leaf passes p and c, which have no marker, meets b and goes on to the top
  // of the run of marker 1, which is a.
  EXPECT_EQ(tree.work().focus_list, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{leaf, a}}));
  EXPECT_EQ(tree.work().parent_ids, (std::vector<records::NodeId>{tree.element(p).id}));
  EXPECT_EQ(tree.work().visual_changes,
            (std::vector<std::pair<std::uint8_t, records::NodeId>>{{kVisualLayerLeft, tree.element(leaf).id}}));
  EXPECT_EQ(tree.work().layer_parents, (std::vector<std::uint32_t>{p}));

  // A pending placement change repaints the layer itself, and is taken.
  tree.append_child(p, leaf);
  tree.element_mut(leaf).placement_pending = true;
  // The count stays at 1 because the pending placement stands in for the report, and the
  // detachment clears the flag as it uses it.
  tree.detach_node(leaf, {.refresh_layer = true});
  EXPECT_EQ(tree.work().visual_changes.size(), 1u);
  EXPECT_FALSE(tree.element(leaf).placement_pending);
  // Without the refresh flag, or under an invisible parent, nothing is
  // reported; an element outside any marker-1 run adds no focus entry.
  tree.append_child(p, leaf);
  tree.detach_node(leaf, {});
  tree.element_mut(p).visible = false;
  tree.append_child(p, leaf);
  tree.detach_node(leaf, {.refresh_layer = true});
  EXPECT_EQ(tree.work().visual_changes.size(), 1u);
  tree.detach_node(child, {});
  // The leaf was detached four times and gave an entry each time, whatever the refresh flag or
  // visibility; child has no marker above it and gave none.
  EXPECT_EQ(tree.work().focus_list.size(), 4u);
}

TEST_F(DetachBookkeeping, HeaderItemsAndScopes) {
  std::uint32_t header = make(ElementKind::header_item);
  tree.append_child(parent, header);
  tree.element_mut(header).visible = true;
  EXPECT_EQ(tree.work().header_items, 1u);
  tree.detach_node(header, {});
  EXPECT_TRUE(tree.work().header_changed);
  EXPECT_TRUE(tree.work().header_flag);
  EXPECT_TRUE(tree.work().frame_requested);
  EXPECT_FALSE(tree.work().scope_changed) << "the parent is not the root scope";

  // The root scope (id 1) is noted as changed.
  ElementTree rooted;
  // Uses the root id itself, which the fixture's numbering cannot produce, so that the parent here
  // is the root scope.
  std::uint32_t r = rooted.create_element(records::kRootNode, ElementKind::view, kDefaultLayoutStyle);
  std::uint32_t k = rooted.create_element(4, ElementKind::view, kDefaultLayoutStyle);
  rooted.append_child(r, k);
  rooted.detach_node(k, {});
  EXPECT_TRUE(rooted.work().scope_changed);

  // A header item's scope: itself when registered, else the nearest
  // registered header item above it, else the root scope.
  std::uint32_t outer = make(ElementKind::header_item);
  std::uint32_t inner = make(ElementKind::header_item);
  tree.append_child(outer, inner);
  // Neither header item is registered yet, so the climb finds nothing and falls back to the root
  // scope.
  EXPECT_EQ(tree.note_scope_change(inner), records::kRootNode);
  tree.work().header_item_table.insert(tree.element(outer).id);
  EXPECT_EQ(tree.note_scope_change(inner), tree.element(outer).id);
  tree.work().scope_changed = false;
  EXPECT_EQ(tree.note_scope_change(outer), tree.element(outer).id);
  EXPECT_TRUE(tree.work().scope_changed);
  // An element that is not a header item is its own scope.
  EXPECT_EQ(tree.note_scope_change(child), tree.element(child).id);

  // Removing outer also takes its id out of the table, so inner, which still exists, falls back to
  // the root scope again.
  tree.remove_element(outer);
  EXPECT_TRUE(tree.work().header_item_table.empty());
  EXPECT_EQ(tree.note_scope_change(inner), records::kRootNode);
  // Of the three header items made in this tree, outer was removed; header is merely detached and
  // still counts.
  EXPECT_EQ(tree.work().header_items, 2u);
}

// Dependents are stored under the id of the element they depend on, as a list of keys. Removing an
// element takes its key out of these lists and out of the queued work.
TEST_F(DetachBookkeeping, DependentsAreQueuedOnceAndForgottenWithTheirElement) {
  const records::NodeId target = tree.element(child).id;
  tree.work().dependents[target] = {parent, root};
  tree.queue_dependents(99, true);
  EXPECT_FALSE(tree.work().frame_requested) << "an id without dependents";
  // With false a frame is requested but nothing is queued.
  tree.queue_dependents(target, false);
  EXPECT_TRUE(tree.work().frame_requested);
  EXPECT_TRUE(tree.work().dependent_work.empty());
  tree.queue_dependents(target, true);
  tree.queue_dependents(target, true);
  EXPECT_EQ(tree.work().dependent_work, (std::vector<std::uint32_t>{parent, root}));
  tree.remove_element(child);
  tree.remove_element(parent);
  EXPECT_EQ(tree.work().dependent_work, (std::vector<std::uint32_t>{root}));
  // The list stays under the target's id after the target itself is removed; just the removed
  // dependent, parent, has left it.
  EXPECT_EQ(tree.work().dependents.at(target), (std::vector<std::uint32_t>{root}));
}

TEST_F(DetachBookkeeping, OutOfFlowLayersAreListedAndOverlaysOfASubtreeWithdrawn) {
  // A subtree holding an overlay: detaching it takes the overlay out of
  // the overlay lists and removes its hosting root; its record stays.
  std::uint32_t holder = child_of(parent);
  std::uint32_t overlay_element = child_of(holder);
  tree::OverlayRecord r;
  r.layout = tree.layout_tree().new_default_node();
  // The index must match the overlay's place in the ordered list set up next, which is 0.
  r.ordered_index = 0;
  tree.overlays().ordered = {overlay_element};
  tree.overlays().records[overlay_element] = r;
  // The elements are already attached, so the mark is written by hand on the whole chain.
  // Detaching holder takes its 1 off parent and root, which brings root to 0.
  tree.element_mut(overlay_element).subtree_counts_mut().marks = 1;
  tree.element_mut(holder).subtree_counts_mut().marks = 1;
  for (std::uint32_t k : {parent, root}) tree.element_mut(k).subtree_counts_mut().marks = 1;
  tree.detach_node(holder, {});
  ASSERT_TRUE(tree.overlays().records.contains(overlay_element));
  EXPECT_EQ(tree.overlays().records.at(overlay_element).layout, layout::kNoNode);
  EXPECT_TRUE(tree.overlays().ordered.empty());
  // The local record is a copy, so it still has the key of the hosting root that the tree has
  // dropped.
  EXPECT_FALSE(tree.layout_tree().contains(r.layout));
  EXPECT_EQ(tree.element(root).subtree_marks(), 0);
  EXPECT_TRUE(tree.work().detached_layers.empty());
  // A shader with layers of its own is listed instead.
  std::uint32_t shader = make(ElementKind::shader);
  tree.append_child(parent, shader);
  tree.element_mut(shader).subtree_counts_mut().marks = 1;
  tree.detach_node(shader, {});
  EXPECT_EQ(tree.work().detached_layers, (std::vector<std::uint32_t>{shader}));
  tree.remove_element(shader);
  EXPECT_TRUE(tree.work().detached_layers.empty());
}

// Goes by id rather than key. An unknown id and an element without a parent are both passed over
// quietly, so the third call is the one that changes the tree.
TEST_F(DetachBookkeeping, DetachingByIdNeedsALiveElementWithAParent) {
  tree.detach_node_by_id(12345);
  tree.detach_node_by_id(tree.element(root).id);
  tree.detach_node_by_id(tree.element(child).id);
  EXPECT_EQ(tree.element(child).parent, layout::kNoNode);
  EXPECT_TRUE(tree.element(parent).children.empty());
}

}  // namespace
}  // namespace qel_core::tree
