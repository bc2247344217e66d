/*
 * Follows three counted handlers through adding, moving and removal, checking list order and,
 * through a live counter, that no handler is lost or released early.
 */
#include "qel_core/records/handler_table.h"

#include <gtest/gtest.h>

namespace qel_core::handlers {
namespace {

// Counts its live instances in an int the test owns, which must outlive the table.
struct Counted : Handler {
  int* live;
  explicit Counted(int* l) : live(l) { ++*live; }
  ~Counted() override { --*live; }
};

HandlerEntry entry(int kind, int* live) {
  return HandlerEntry{kind, qel_util::Rc<Handler>(qel_util::Rc<Counted>::make(live)), {}};
}

TEST(HandlerTable, AddMoveAndRemove) {
  int live = 0;
  HandlerTable t;
  add(t, 1, entry(10, &live));
  add(t, 1, entry(11, &live));
  add(t, 2, entry(20, &live));
  move_node(t, 1, 1);
  EXPECT_EQ(t[1].size(), 2u);
  move_node(t, 1, 2);
  // Uses contains because t[1] would itself create an empty list and hide a failed removal.
  EXPECT_FALSE(t.contains(1));
  ASSERT_EQ(t[2].size(), 3u);
  EXPECT_EQ(t[2][0].kind, 20);
  EXPECT_EQ(t[2][1].kind, 10);
  EXPECT_EQ(t[2][2].kind, 11);
  move_node(t, 5, 2);  // nothing to move
  EXPECT_FALSE(t.contains(5));
  EXPECT_EQ(live, 3);
  // Into a node with no handlers the list moves whole, in order.
  move_node(t, 2, 3);
  EXPECT_FALSE(t.contains(2));
  ASSERT_EQ(t[3].size(), 3u);
  EXPECT_EQ(t[3][0].kind, 20);
  EXPECT_EQ(t[3][2].kind, 11);
  EXPECT_EQ(live, 3);
  remove_node(t, 3);
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace qel_core::handlers
