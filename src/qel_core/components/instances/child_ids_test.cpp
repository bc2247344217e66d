/*
 * Checks the list's insertion rules, the moment its hash set appears and goes, and the bounds of
 * slice comparison. Expected contents are compared through a plain vector copy, so a failure shows
 * the whole order.
 */
#include "qel_core/components/instances/child_ids.h"

#include <gtest/gtest.h>

namespace qel_core::element::child_ids {
namespace {

std::vector<uint32_t> ids(const ChildIdList& list) { return list.to_vec(); }

TEST(ChildIdListTest, InsertingPlacesOrMovesAnId) {
  struct Case {
    const char* what;
    uint32_t id;
    bool before;
    uint32_t anchor;
    std::vector<uint32_t> after;
    bool removed, before_anchor;
    size_t position;
  };
  const Case cases[] = {
      {"append a new id", 9, false, 0, {1, 2, 3, 9}, false, false, 0},
      {"before an anchor", 9, true, 2, {1, 9, 2, 3}, false, true, 1},
      {"an anchor not in the list appends", 9, true, 7, {1, 2, 3, 9}, false, false, 0},
      {"a present id moves", 3, true, 1, {3, 1, 2}, true, true, 0},
      {"before itself appends", 2, true, 2, {1, 3, 2}, true, false, 0},
  };
  for (const Case& tc : cases) {
    ChildIdList list({1, 2, 3});
    InsertOutcome out = list.insert(tc.id, tc.before, tc.anchor);
    EXPECT_EQ(ids(list), tc.after) << tc.what;
    EXPECT_EQ(out.removed, tc.removed) << tc.what;
    EXPECT_EQ(out.before_anchor, tc.before_anchor) << tc.what;
    // The position is set only when the id went in before its anchor, so the appending cases leave
    // it unchecked.
    if (tc.before_anchor) {
      EXPECT_EQ(out.position, tc.position) << tc.what;
    }
  }
}

TEST(ChildIdListTest, TheSeventeenthIdBuildsTheIndexAndAnEmptyListDropsIt) {
  ChildIdList list;
  // The second round reuses the emptied list, which shows that the set can be built anew after it
  // was dropped.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 1; i <= 16; ++i) list.insert(i, false, 0);
    EXPECT_FALSE(list.hashed()) << round;
    list.insert(17, true, 5);
    // The anchor 5 stands at index 4, so 17 takes that index and pushes 5 to the next one.
    EXPECT_TRUE(list.hashed()) << round;
    EXPECT_TRUE(list.contains(17));
    EXPECT_EQ(list.position(17), 4u);
    EXPECT_EQ(list.position(99), std::nullopt);
    // Moving an id keeps the index in step.
    list.insert(17, false, 0);
    EXPECT_EQ(list.position(17), 16u);
    for (uint32_t i = 1; i <= 17; ++i) list.remove(i);
    EXPECT_FALSE(list.hashed()) << round;
    EXPECT_EQ(list.size(), 0u);
  }
}

TEST(ChildIdListTest, SlicesCompareInOrderWithinTheList) {
  ChildIdList list({4, 5, 6});
  // Removing from the front and appending wraps the ring's storage.
  list.remove(4);
  list.insert(7, false, 0);
  const std::vector<uint32_t> run{6, 7};
  EXPECT_TRUE(list.slice_equals(1, run));
  EXPECT_FALSE(list.slice_equals(0, run));
  EXPECT_FALSE(list.slice_equals(2, run));
  // An empty run fits at the very end, where start equals the size of 3, but not one past it.
  EXPECT_TRUE(list.slice_equals(3, {}));
  EXPECT_FALSE(list.slice_equals(4, {}));
  // Adding the run's length of 2 to this start would wrap round to 1, where the run does match, so
  // a sum-based bounds check would wrongly pass.
  EXPECT_FALSE(list.slice_equals(SIZE_MAX, run));
  std::vector<uint32_t> out{1};
  list.append_to(out);
  EXPECT_EQ(out, (std::vector<uint32_t>{1, 5, 6, 7}));
}

}  // namespace
}  // namespace qel_core::element::child_ids
