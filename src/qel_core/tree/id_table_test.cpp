#include "qel_core/tree/id_table.h"

#include <gtest/gtest.h>

namespace qel_core::tree {
namespace {

TEST(IdTable, MapsIdsAcrossPagesAndRemovingTwiceChangesNothing) {
  IdTable t;
  t.insert(2, 10);
  t.insert(5000, 11);
  EXPECT_EQ(t.get(2), 10u);
  EXPECT_EQ(t.get(5000), 11u);
  EXPECT_EQ(t.get(4), std::nullopt);
  EXPECT_EQ(t.get(900000), std::nullopt);
  EXPECT_EQ(t.page_count(), 5u);
  t.insert(2, 12);
  EXPECT_EQ(t.len(), 2u);
  t.remove(2);
  EXPECT_EQ(t.len(), 1u);
  t.remove(2);
  t.remove(123456);
  EXPECT_EQ(t.len(), 1u);
  EXPECT_EQ(t.get(5000), 11u);
}

// An entry holds the key alone: every key below the all-ones word reads back
// (0 and the largest included, which a fresh page's entries must not be
// mistaken for), an entry's neighbours stay unused, and the all-ones word
// itself is refused.
TEST(IdTable, EveryKeyBelowTheReservedWordReadsBackAndTheWordIsRefused) {
  for (const std::uint32_t value : {0u, 1u, 0xFFFFFFFEu}) {
    IdTable t;
    t.insert(1030, value);
    EXPECT_EQ(t.get(1030), value) << value;
    EXPECT_EQ(t.get(1029), std::nullopt) << value;
    EXPECT_EQ(t.get(1031), std::nullopt) << value;
    t.remove(1030);
    EXPECT_EQ(t.get(1030), std::nullopt) << value;
    EXPECT_EQ(t.len(), 0u) << value;
  }
  IdTable t;
  EXPECT_DEATH(t.insert(3, 0xFFFFFFFFu), kReservedIdValue);
}

TEST(IdTable, AnEmptiedPageBecomesTheSpareAndTrailingPagesGo) {
  IdTable t;
  t.insert(10, 1);
  t.insert(3 * 1024 + 1, 2);
  t.remove(3 * 1024 + 1);
  EXPECT_TRUE(t.has_spare());
  EXPECT_EQ(t.page_count(), 1u);  // pages 1 and 2 were never there, page 3 left
  t.insert(7 * 1024, 3);          // takes the spare
  EXPECT_FALSE(t.has_spare());
  EXPECT_EQ(t.get(7 * 1024), 3u);
  EXPECT_EQ(t.get(7 * 1024 + 1), std::nullopt);  // the reused page holds no old ids
}

TEST(IdTable, ThePageTableShrinksWhenMostlyUnused) {
  IdTable t;
  t.insert(300 * 1024, 1);
  std::size_t cap = t.page_capacity();
  ASSERT_GE(cap, 301u);
  t.insert(5, 2);
  t.remove(300 * 1024);
  EXPECT_EQ(t.page_count(), 1u);
  EXPECT_EQ(t.page_capacity(), 1u);
  t.remove(5);
  EXPECT_EQ(t.page_count(), 0u);
  EXPECT_EQ(t.len(), 0u);
}

// A non-empty list shrinks only when its capacity exceeds twice its length
// plus 128; an emptied one keeps storage of up to 128 records.
TEST(IdTable, ShrinkingEdges) {
  struct Case {
    std::size_t low_page;  // kept (none: the list empties)
    std::size_t high_page;
    std::size_t capacity_after;
  };
  constexpr std::size_t kNone = ~std::size_t(0);
  const Case cases[] = {
      {0, 129, 130},    // capacity 130 = 2 × 1 + 128: kept
      {0, 130, 1},      // capacity 131: shrunk to the length
      {kNone, 127, 128},  // emptied with 128 records: kept
      {kNone, 128, 0},    // emptied with 129: freed
  };
  for (const Case& c : cases) {
    IdTable t;
    if (c.low_page != kNone) t.insert(records::NodeId(c.low_page * 1024 + 2), 1);
    records::NodeId high = records::NodeId(c.high_page * 1024 + 2);
    t.insert(high, 2);
    ASSERT_EQ(t.page_capacity(), c.high_page + 1) << c.high_page;
    t.remove(high);
    EXPECT_EQ(t.page_capacity(), c.capacity_after) << c.high_page;
  }
}

TEST(IdTable, ALargeEmptyPageTableIsFreed) {
  IdTable t;
  t.insert(200 * 1024, 1);
  t.remove(200 * 1024);
  EXPECT_EQ(t.page_capacity(), 0u);
}

}  // namespace
}  // namespace qel_core::tree
