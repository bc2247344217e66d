#include "qel_js/ui/node_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_js::inline ui::node_table {
namespace {

// Records are only compared by address here; never dereferenced.
dom::NodeRecord* node_table_fake_record(uintptr_t n) { return reinterpret_cast<dom::NodeRecord*>(n * 16); }

// The first id of page `page` (ids are even; a page holds 1,024 of them).
uint32_t node_table_first_id(uint32_t page) { return page << 11; }

TEST(NodeTable, EmptiedPagesBecomeTheSpareOnceThenAreFreed) {
  NodeTable table;
  const uint32_t a = node_table_first_id(0) + 2;
  const uint32_t b = node_table_first_id(1);
  const uint32_t c = node_table_first_id(2);
  table.set(a, node_table_fake_record(1));
  table.set(b, node_table_fake_record(2));
  table.set(c, node_table_fake_record(3));
  ASSERT_EQ(table.page_count(), 3u);

  table.clear_if(a, node_table_fake_record(1));
  EXPECT_TRUE(table.has_spare());
  EXPECT_EQ(table.get(a), nullptr);
  // A page in the middle stays in the list (empty) while later pages live.
  EXPECT_EQ(table.page_count(), 3u);

  table.clear_if(c, node_table_fake_record(3));
  // The last page goes, and so does nothing before it while page 1 lives.
  EXPECT_EQ(table.page_count(), 2u);
  EXPECT_EQ(table.size(), 1u);

  table.clear_if(b, node_table_fake_record(2));
  // Every page emptied: the list is empty, and the spare is still the first.
  EXPECT_EQ(table.page_count(), 0u);
  EXPECT_TRUE(table.has_spare());
  EXPECT_EQ(table.size(), 0u);

  // The next page needed takes the spare.
  table.set(a, node_table_fake_record(4));
  EXPECT_FALSE(table.has_spare());
  EXPECT_EQ(table.get(a), node_table_fake_record(4));
}

TEST(NodeTable, ClearIfLeavesAnEntryThatHoldsAnotherRecord) {
  NodeTable table;
  table.set(4, node_table_fake_record(1));
  table.clear_if(4, node_table_fake_record(2));
  EXPECT_EQ(table.get(4), node_table_fake_record(1));
  EXPECT_EQ(table.size(), 1u);
  // Clearing an id that was never set does nothing.
  table.clear_if(node_table_first_id(9), node_table_fake_record(1));
  EXPECT_EQ(table.size(), 1u);
}

TEST(NodeTable, PageListShrinksAfterABurst) {
  NodeTable table;
  constexpr uint32_t kPages = 400;
  for (uint32_t page = 0; page < kPages; ++page) table.set(node_table_first_id(page), node_table_fake_record(page + 1));
  ASSERT_EQ(table.page_count(), kPages);
  ASSERT_GE(table.page_capacity(), kPages);
  // Drop all but the first 10 pages, from the end.
  for (uint32_t page = kPages; page-- > 10;) table.clear_if(node_table_first_id(page), node_table_fake_record(page + 1));
  EXPECT_EQ(table.page_count(), 10u);
  EXPECT_LE(table.page_capacity(), 2 * 10u + 128u);
}

TEST(NodeTable, PageListIsFreedWhenItsLastPageGoesAtOnce) {
  // Pages 0 and 399 only: emptying page 0 leaves a hole, emptying page 399
  // then drops every page at once, and the 400 reserved entries go too.
  NodeTable table;
  table.set(node_table_first_id(0), node_table_fake_record(1));
  table.set(node_table_first_id(399), node_table_fake_record(2));
  table.clear_if(node_table_first_id(0), node_table_fake_record(1));
  EXPECT_EQ(table.page_count(), 400u);
  table.clear_if(node_table_first_id(399), node_table_fake_record(2));
  EXPECT_EQ(table.page_count(), 0u);
  EXPECT_EQ(table.page_capacity(), 0u);
}

TEST(NodeTable, SmallListKeepsItsCapacity) {
  // Below the slack of 128 entries nothing is given back: a page list that
  // grows and empties again does not reallocate each time.
  NodeTable table;
  for (uint32_t page = 0; page < 20; ++page) table.set(node_table_first_id(page), node_table_fake_record(page + 1));
  const size_t capacity = table.page_capacity();
  for (uint32_t page = 20; page-- > 0;) table.clear_if(node_table_first_id(page), node_table_fake_record(page + 1));
  EXPECT_EQ(table.page_count(), 0u);
  EXPECT_EQ(table.page_capacity(), capacity);
}

}  // namespace
}  // namespace qel_js::ui::node_table
