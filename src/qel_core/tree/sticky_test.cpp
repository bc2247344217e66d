#include "qel_core/tree/sticky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel_core/state/viewport_lists.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::tree {
namespace {


struct StickyTest : ::testing::Test, frame::testing::CoreFixture {
  ElementNode& node(records::NodeId id) { return core.tree().element_mut(key(id)); }
  void at(records::NodeId id, float x, float y) {
    node(id).frame[0] = x;
    node(id).frame[1] = y;
  }
};

// Offsets sum the positions on the ancestor's axis from the element up to
// the ancestor, and stop at an element that is not laid out or at the root.
TEST_F(StickyTest, OffsetsSumThePositionsUpToTheAncestor) {
  create(2, messages::element_kind::kScroll);
  create(4);
  create(6);
  create(8);
  insert(1, 2);
  insert(2, 4);
  insert(4, 6);
  insert(1, 8);
  at(2, 5, 1000);
  at(4, 10, 40);
  at(6, 20, 30);
  at(8, 4, 7);
  EXPECT_EQ(tree::offset_in(core.tree(), key(6), key(2)), (std::pair{true, 70.0f}));
  EXPECT_EQ(tree::offset_in(core.tree(), key(2), key(2)), (std::pair{true, 0.0f}));
  node(2).scroll_view()->horizontal = true;
  EXPECT_EQ(tree::offset_in(core.tree(), key(6), key(2)), (std::pair{true, 30.0f}));
  // Not a descendant: the positions up to the root's child, not the root's.
  node(1).frame[0] = 99;
  EXPECT_EQ(tree::offset_in(core.tree(), key(8), key(2)), (std::pair{false, 4.0f}));
  node(2).scroll_view()->horizontal = false;
  node(4).frame[1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(tree::offset_in(core.tree(), key(6), key(2)), (std::pair{false, 30.0f}));
}

// A viewport's records: its nested lists' and its own, by script id, its
// front id last; a list in parent mode gathers nothing of its own.
TEST_F(StickyTest, AViewportGathersItsRecordsInOrder) {
  create(2, messages::element_kind::kScroll);
  create(4, messages::element_kind::kList);
  insert(1, 2);
  insert(2, 4);
  auto record = [](std::int32_t id) {
    list::StickyRecord r;
    r.node = id;
    r.stick_at = static_cast<float>(id);
    return r;
  };
  ScrollViewRecord& scroll = *node(2).scroll_view();
  scroll.sticky_records = {record(7), record(3)};
  scroll.nested_lists = {key(4)};
  scroll.front_sticky = 3;
  core.dispatcher.list_state(4)->window.sticky = {record(5)};
  std::vector<std::int32_t> ids;
  for (const list::StickyRecord& r : state::sticky_records(core, key(2))) ids.push_back(r.node);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 7, 3}));
  // A long list sorts the same way.
  scroll.sticky_records.clear();
  for (std::int32_t id = 40; id > 10; --id) scroll.sticky_records.push_back(record(id));
  scroll.sticky_records.push_back(record(3));
  std::vector<list::StickyRecord> sorted = state::sticky_records(core, key(2));
  ASSERT_EQ(sorted.size(), 32u);
  EXPECT_EQ(sorted.front().node, 5);
  EXPECT_EQ(sorted[1].node, 11);
  EXPECT_EQ(sorted.back().node, 3);

  core.dispatcher.list_state(4)->window.uses_parent_viewport = true;
  EXPECT_TRUE(state::sticky_records(core, key(4)).empty());
  create(6);
  EXPECT_TRUE(state::sticky_records(core, key(6)).empty());
}

}  // namespace
}  // namespace qel_core::tree
