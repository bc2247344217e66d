/*
 * Checks the paged id map through its public counters: lookups, removal, reuse of an emptied page
 * and release of page table memory. The page numbers in the tests follow from 1024 ids to a page.
 */
#include "qel_core/id_table/id_table.h"

#include <gtest/gtest.h>

namespace qel_core::id_table {
namespace {

TEST(IdTable, MapsIdsAcrossPagesAndRemovingTwiceChangesNothing) {
  IdTable t;
  t.insert(2, 10);
  t.insert(5000, 11);
  EXPECT_EQ(t.get(2), 10u);
  EXPECT_EQ(t.get(5000), 11u);
  EXPECT_EQ(t.get(4), std::nullopt);
  EXPECT_EQ(t.get(900000), std::nullopt);
  // Id 5000 lies in page 4 (5000 / 1024), so the count is 5: pages 1 to 3 are counted although
  // nothing was inserted in them.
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
  // Id 300 * 1024 is the first of page 300, which needs slots 0 to 300.
  ASSERT_GE(cap, 301u);
  t.insert(5, 2);
  t.remove(300 * 1024);
  EXPECT_EQ(t.page_count(), 1u);
  EXPECT_EQ(t.page_capacity(), 1u);
  t.remove(5);
  EXPECT_EQ(t.page_count(), 0u);
  EXPECT_EQ(t.len(), 0u);
}

TEST(IdTable, ALargeEmptyPageTableIsFreed) {
  IdTable t;
  t.insert(200 * 1024, 1);
  t.remove(200 * 1024);
  EXPECT_EQ(t.page_capacity(), 0u);
}

}  // namespace
}  // namespace qel_core::id_table
