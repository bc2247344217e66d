/*
 * Checks the position lookup on a tree built through dispatcher operations, and looks into the
 * cache to see what each lookup left there. Child i has the id 100 + 2 * i, so the expected
 * position follows from the id.
 */
#include "qel_core/tree/child_index.h"

#include <gtest/gtest.h>

#include "qel_core/commands/dispatcher.h"

namespace qel_core::core {
namespace {

// A parent (node 2) under the root with `count` children 100, 102, ...
class ChildIndex : public ::testing::Test {
 protected:
  void make(size_t count) {
    ASSERT_TRUE(d.apply_op({op_record::CreateElement{2, 0}}));
    for (size_t i = 0; i < count; ++i) {
      const node_id::NodeId id = static_cast<node_id::NodeId>(100 + 2 * i);
      ASSERT_TRUE(d.apply_op({op_record::CreateElement{id, 0}}));
      ASSERT_TRUE(d.apply_op({op_record::InsertChild{0, node_id::kNoNode, 2, id}}));
    }
    parent = *d.key_of(2);
  }
  commands::Dispatcher d;
  ChildIndexCache cache;
  uint32_t parent = 0;
};

TEST_F(ChildIndex, FindsEveryChildWithAndWithoutTheFullTable) {
  for (size_t count : {size_t{5}, size_t{64}, size_t{65}}) {
    d = commands::Dispatcher();
    cache = {};
    make(count);
    // Jumping about, so neither the neighbours nor the ends find them.
    for (size_t k = 0; k < count; ++k) {
      // 37 shares no factor with 5, 64 or 65, so each child is looked up exactly once; for 5
      // children the order is 2, 4, 1, 3, 0.
      const size_t i = (k * 37 + count / 2) % count;
      EXPECT_EQ(child_index(d.tree(), cache, parent, static_cast<node_id::NodeId>(100 + 2 * i)), i) << count;
    }
    EXPECT_EQ(cache.tables.contains(parent), count > kIndexTableChildren) << count;
  }
}

TEST_F(ChildIndex, AMovedChildIsFoundAgainAfterItsParentIsForgotten) {
  make(70);
  // 150 is 100 + 2 * 25. With nothing cached and the child at neither end of the 70, the full
  // table gets built.
  EXPECT_EQ(child_index(d.tree(), cache, parent, 150), 25u);
  ASSERT_TRUE(cache.tables.contains(parent));
  ASSERT_TRUE(d.apply_op({op_record::InsertChild{1, 100, 2, 150}}));
  forget_child_index(cache, parent);
  EXPECT_FALSE(cache.tables.contains(parent));
  EXPECT_FALSE(cache.last.has_value());
  // Found as the first child, without a new table; the last position becomes 0, and 100 is then
  // found at 0 + 1.
  EXPECT_EQ(child_index(d.tree(), cache, parent, 150), 0u);
  EXPECT_EQ(child_index(d.tree(), cache, parent, 100), 1u) << "the neighbour of the last position";
}

TEST_F(ChildIndex, ForgettingAParentWithoutTableClearsOnlyItsLastEntry) {
  make(3);
  (void)child_index(d.tree(), cache, parent, 102);
  forget_child_index(cache, parent + 1);
  EXPECT_TRUE(cache.last.has_value());
  forget_child_index(cache, parent);
  EXPECT_FALSE(cache.last.has_value());
}

}  // namespace
}  // namespace qel_core::core
