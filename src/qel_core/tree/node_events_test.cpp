// Pruning the outgoing node events: events of kinds 3 and 6 queued before
// their node's release are dropped, everything else keeps its order; the
// frame update prunes before the turn sends the list.
#include "qel_core/tree/node_events.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"

namespace qel_core::core::inline events {
namespace {

std::vector<std::pair<std::uint32_t, node_id::NodeId>> kinds_and_nodes(const NodeEventList& list) {
  std::vector<std::pair<std::uint32_t, node_id::NodeId>> out;
  for (const NodeEvent& e : list.events()) out.emplace_back(e.kind, e.node);
  return out;
}

TEST(NodeEvents, EventsQueuedBeforeTheReleaseAreDroppedAndLaterOnesKept) {
  NodeEventList list;
  list.push({.kind = kNodeEventAnnounce, .node = 2});
  list.push({.kind = kNodeEventPaintOrder, .node = 2});
  list.push({.kind = kNodeEventDirection, .node = 2});
  list.push({.kind = kNodeEventAnnounce, .node = 4});
  list.note_released(2);
  list.push({.kind = kNodeEventAnnounce, .node = 2});  // the id names a new node
  list.prune();
  using P = std::pair<std::uint32_t, node_id::NodeId>;
  EXPECT_EQ(kinds_and_nodes(list),
            (std::vector<P>{{kNodeEventDirection, 2}, {kNodeEventAnnounce, 4}, {kNodeEventAnnounce, 2}}));
  EXPECT_EQ(list.removed_log()->announced, (std::unordered_set<node_id::NodeId>{2, 4}));
  EXPECT_EQ(list.removed_log()->processed, 3u);

  // A second pruning without a new release changes nothing.
  list.prune();
  EXPECT_EQ(list.events().size(), 3u);
}

TEST(NodeEvents, AReleaseWhileTheListIsEmptyRecordsNothing) {
  NodeEventList list;
  list.note_released(2);
  EXPECT_FALSE(list.removed_log());
  list.push({.kind = kNodeEventAnnounce, .node = 2});
  list.prune();
  EXPECT_EQ(list.events().size(), 1u);
}

TEST(NodeEvents, AnnouncementsCountOnlyEventsAfterTheLastPruning) {
  NodeEventList list;
  list.push({.kind = kNodeEventAnnounce, .node = 6});
  list.push({.kind = kNodeEventAnnounce, .node = 8});
  list.note_released(8);
  list.prune();
  EXPECT_EQ(list.removed_log()->announced, (std::unordered_set<node_id::NodeId>{6}));
  // A taken list starts over: its first event is counted again.
  (void)list.take();
  list.push({.kind = kNodeEventAnnounce, .node = 10});
  list.note_released(12);
  list.prune();
  EXPECT_TRUE(list.removed_log()->announced.contains(10));
}

TEST(NodeEvents, TheFrameUpdatePrunesTheEventsOfNodesReleasedThisTurn) {
  frame::testing::CoreFixture f;
  f.create(2);
  f.insert(1, 2);
  NodeEventList& events = f.core.dispatcher.node_events();
  events.push({.kind = kNodeEventAnnounce, .node = 2});
  events.push({.kind = kNodeEventPaintOrder, .node = 2});
  f.remove(1, 2);
  f.release(2);
  events.push({.kind = kNodeEventPaintOrder, .node = 2});
  frame::frame_update(f.core);
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].kind, kNodeEventPaintOrder);
}

}  // namespace
}  // namespace qel_core::core::events
