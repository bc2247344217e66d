/*
 * Checks the set's counts, its single spare page and the shrinking of its page vector, through the
 * public members alone. The ids are picked by page: a multiple of 1,024 is a page's first slot, so
 * the ids decide which pages exist and which is last.
 */
#include "qel_core/tree/id_set.h"

#include <gtest/gtest.h>

namespace qel_core::id_table {
namespace {

TEST(IdSet, PagesOf1024FlagsCountEachIdOnce) {
  IdSet s;
  s.insert(5);
  s.insert(5);
  s.insert(1023);
  s.insert(1024);
  EXPECT_EQ(s.len(), 3u) << "setting a set id changes no count";
  EXPECT_EQ(s.page_count(), 2u) << "1023 is the first page's last slot, 1024 the second's first";
  EXPECT_TRUE(s.contains(1023));
  EXPECT_FALSE(s.contains(6));
  EXPECT_FALSE(s.contains(900000));
  s.erase(6);
  s.erase(900000);
  EXPECT_EQ(s.len(), 3u) << "clearing a clear id changes no count";
  s.erase(1024);
  EXPECT_EQ(s.page_count(), 1u) << "the emptied last page goes";
  EXPECT_TRUE(s.has_spare());
}

TEST(IdSet, OneSparePageIsKeptAndComesBackClear) {
  IdSet s;
  s.insert(1);
  s.insert(2048);
  // Pages 0, 2 and 4 now hold an id; entries 1 and 3 are null.
  s.insert(4096);
  s.erase(2048);
  EXPECT_TRUE(s.has_spare());
  EXPECT_EQ(s.page_count(), 5u) << "page 2 emptied in the middle: the array keeps its length";
  s.erase(4096);  // a second emptied page is freed: one spare only
  // With page 4 gone, the null entries 3, 2 and 1 go too, back to page 0.
  EXPECT_EQ(s.page_count(), 1u);
  s.insert(9 * 1024 + 7);  // takes the spare
  EXPECT_FALSE(s.has_spare());
  EXPECT_FALSE(s.contains(9 * 1024)) << "the reused page holds no old flags";
  EXPECT_TRUE(s.contains(9 * 1024 + 7));
}

TEST(IdSet, AnEmptiedArrayIsFreedOnlyWhenItHadRoomForMoreThan128Pages) {
  struct Case {
    std::size_t room;
    std::size_t capacity_after;
  } cases[] = {{200, 0}, {100, 100}};
  for (const Case& c : cases) {
    IdSet s;
    s.reserve_pages(c.room);
    s.insert(3);
    ASSERT_EQ(s.page_capacity(), c.room);
    s.erase(3);
    EXPECT_EQ(s.page_count(), 0u);
    EXPECT_EQ(s.page_capacity(), c.capacity_after) << c.room;
  }
  // Room far beyond twice the length plus 128 is given back.
  IdSet s;
  s.insert(399 * 1024);
  s.insert(1);
  // The vector has room for at least 400 pages; one is left, and 400 exceeds 2 × 1 + 128 = 130.
  s.erase(399 * 1024);
  EXPECT_EQ(s.page_count(), 1u);
  EXPECT_EQ(s.page_capacity(), 1u);
}

}  // namespace
}  // namespace qel_core::id_table
