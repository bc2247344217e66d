/*
 * Checks how far the backward anchor scan reaches and which anchors it moves, then how a walk over
 * pending children picks the entries it hands out. The anchor tests give several anchors the same
 * old node, so an anchor that stays put shows where the scan ended or which filter held it back.
 * The child test tags its instances with numbers to tell them apart.
 */
#include "qel_core/components/views/anchors.h"

#include <gtest/gtest.h>

#include "qel_core/components/flow/pending_children.h"

namespace qel_core::core::views {
namespace {

namespace r = element::reactive;

ViewItem node_item(node_id::NodeId id) { return {0, 0, {}, id}; }
ViewItem slot_item(std::string name) { return {kItemSlot, 0, std::move(name), 0}; }

TEST(RetargetAnchors, ANamedSlotOfModeThreeFollowsAReplacedNode) {
  ListAnchorTable lists;
  ViewAnchors view;
  view.slots = {{"header", 3, {kBeforeNode, 7}}, {"header", 0, {kBeforeNode, 7}}, {"footer", 1, {kBeforeNode, 7}}};
  const std::vector<ViewItem> items{node_item(5), slot_item("header"), node_item(7)};
  // The scan starts at index 1, the slot item, and ends at node 5. Both "header" slots match by
  // name, so only their modes, 3 and 0, decide which one moves.
  retarget_anchors(lists, items, 2, 7, {kBeforeNode, 8}, view);
  EXPECT_EQ(view.slots[0].anchor, (Anchor{kBeforeNode, 8}));
  EXPECT_EQ(view.slots[1].anchor, (Anchor{kBeforeNode, 7}));  // mode 0 stays
  EXPECT_EQ(view.slots[2].anchor, (Anchor{kBeforeNode, 7}));  // another name
}

TEST(RetargetAnchors, ARegionHoldingNodesEndsTheScanAfterItsOwnAnchor) {
  ListAnchorTable lists{{40, {kBeforeNode, 7}}};
  ViewAnchors view{1, {kBeforeNode, 7}, 2, {{"s", 1, {kBeforeNode, 7}}}};
  const std::vector<ViewItem> items{{kItemList, 40, {}, 0}, slot_item("s"), {kItemRegion, 0, {}, 0}, node_item(7)};
  // Index 2 is the region. Its anchor moves first, then its two nodes end the scan before the slot
  // at index 1 and the list at index 0.
  retarget_anchors(lists, items, 3, 7, {kBeforeList, 41}, view);
  EXPECT_EQ(view.region_anchor, (Anchor{kBeforeList, 41}));
  EXPECT_EQ(view.slots[0].anchor, (Anchor{kBeforeNode, 7}));
  EXPECT_EQ(lists[40], (Anchor{kBeforeNode, 7}));
}

TEST(RetargetAnchors, AnEmptyNestedListBeforeTheNodeMovesAndEndsTheScan) {
  ListAnchorTable lists{{40, {kBeforeNode, 7}}, {41, {kBeforeNode, 7}}};
  ViewAnchors view{1, {kBeforeNode, 7}, 0, {}};
  // The slot item is passed over: the view has no named slots.
  const std::vector<ViewItem> items{{kItemRegion, 0, {}, 0}, {kItemList, 41, {}, 0}, slot_item("s"),
                                    {kItemList, 40, {}, 0}, node_item(7)};
  // Index 3, list 40, is the first item looked at and also the last, so list 41 and the region
  // keep node 7.
  retarget_anchors(lists, items, 4, 7, {kBeforeNode, 9}, view);
  EXPECT_EQ(lists[40], (Anchor{kBeforeNode, 9}));
  EXPECT_EQ(lists[41], (Anchor{kBeforeNode, 7}));
  EXPECT_EQ(view.region_anchor, (Anchor{kBeforeNode, 7}));
  // Position 0 does nothing; a position past the items stops.
  retarget_anchors(lists, items, 0, 9, {kBeforeNode, 1}, view);
  EXPECT_EQ(lists[40], (Anchor{kBeforeNode, 9}));
  // There are five items, so 5 would still be accepted and 6 is the first position that stops.
  EXPECT_DEATH(retarget_anchors(lists, items, 6, 9, {kBeforeNode, 1}, view), "out of range");
}

TEST(NextLiveChild, DropsInstancesWhoseOwnerWentAway) {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  const r::ReactiveHandle alive = r::create_signal(r::make_value<int>(1), r::Equality::Always, nullptr);
  const r::ReactiveHandle gone = r::create_signal(r::make_value<int>(2), r::Equality::Always, nullptr);
  // The handle keeps its index and generation, but its node is gone, so an entry that names it no
  // longer has a live owner.
  r::dispose_node(gone.index);
  auto instance = [&](int tag) {
    return components::BuiltInstance(new int(tag), [](void* p) { delete static_cast<int*>(p); });
  };
  std::vector<components::PendingChild> entries;
  entries.push_back({components::kKeepWhenAlive, alive, instance(1)});  // skipped
  entries.push_back({components::kKeepWhenAlive, gone, instance(2)});   // owner disposed
  entries.push_back({0, alive, instance(3)});                           // not kept
  entries.push_back({0, {}, r::make_value<int>(4)});                    // ready value
  entries.push_back({components::kKeepWhenAlive, alive, instance(5)});
  // The walk begins at index 1, which is why instance 1 never comes out although its owner lives.
  components::PendingChildren walk(runtime, std::move(entries), 1);
  auto first = walk.next_live_child();
  ASSERT_TRUE(first);
  // The ready value comes first: instances 2 and 3 are dropped on the way, while a ready value
  // needs neither the flag nor an owner.
  EXPECT_TRUE(std::holds_alternative<r::ValueRef>(first->content));
  auto second = walk.next_live_child();
  ASSERT_TRUE(second);
  EXPECT_EQ(*static_cast<int*>(std::get<components::BuiltInstance>(second->content).get()), 5);
  EXPECT_FALSE(walk.next_live_child());
}

}  // namespace
}  // namespace qel_core::core::views
