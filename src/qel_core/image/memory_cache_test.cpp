/*
 * Checks the size limit, the eviction order and the expiry of failures; times are passed in, so
 * nothing waits.
 */
#include "qel_core/image/memory_cache.h"

#include <gtest/gtest.h>

namespace qel_core::image {
namespace {

MemoryCache::Bytes bytes(size_t n) { return std::make_shared<const std::vector<uint8_t>>(n, 7); }

TEST(MemoryCache, AQuarterOfTheBudgetIsTheLargestKept) {
  MemoryCache cache;
  // 33,554,432 / 4 = 8,388,608 is still taken; one byte more is refused and leaves the total
  // alone.
  cache.put("quarter", bytes(8'388'608));
  cache.put("over", bytes(8'388'609));
  EXPECT_TRUE(cache.get("quarter"));
  EXPECT_FALSE(cache.get("over"));
  EXPECT_EQ(cache.used(), 8'388'608u);
}

TEST(MemoryCache, EvictsTheLeastRecentlyStoredOrUsed) {
  // With a budget of 100, 25 is the largest size taken, so four entries fill it exactly.
  MemoryCache cache(100);
  cache.put("a", bytes(25));
  cache.put("b", bytes(25));
  cache.put("c", bytes(25));
  cache.put("d", bytes(25));
  EXPECT_TRUE(cache.get("a"));  // a is now the most recently used
  cache.put("e", bytes(25));     // 125 > 100: b goes
  EXPECT_TRUE(cache.get("a"));
  EXPECT_FALSE(cache.get("b"));
  EXPECT_EQ(cache.used(), 100u);
  cache.put("a", bytes(10));  // a replacement counts its new size only
  // 100 - 25 + 10 = 85.
  EXPECT_EQ(cache.used(), 85u);
}

TEST(FailureRecord, AnsweredForThirtySeconds) {
  FailureRecord record;
  const auto t0 = FailureRecord::Clock::now();
  record.record("k", "gone", t0);
  EXPECT_EQ(record.lookup("k", t0 + std::chrono::milliseconds(29'999)), "gone");
  EXPECT_EQ(record.lookup("k", t0 + std::chrono::seconds(30)), std::nullopt);
  // At t0 the record would still be young, so an empty answer proves that the lookup before erased
  // it.
  EXPECT_EQ(record.lookup("k", t0), std::nullopt) << "an expired record is forgotten";
}

}  // namespace
}  // namespace qel_core::image
