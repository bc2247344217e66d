/*
 * Checks sharing and replacement with a capacity of three, small enough to fill in a few calls.
 */
#include "qel_core/records/recent_records.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_core::records {
namespace {

struct RecentRecordsProbe {
  int value = 0;
  std::string name;
  friend bool operator==(const RecentRecordsProbe&, const RecentRecordsProbe&) = default;
};

TEST(RecentRecordsTest, EqualRecordsShareOneAndTheOldestLeavesWhenFull) {
  RecentRecords<RecentRecordsProbe, 3> recent;
  auto a = recent.share({1, "a"});
  auto b = recent.share({2, "b"});
  EXPECT_EQ(recent.share({1, "a"}), a) << "an equal record is the kept one";
  EXPECT_NE(recent.share({1, "A"}), a) << "every field counts";
  EXPECT_EQ(a->value, 1);
  EXPECT_EQ(b->name, "b");

  // Three kept: {1,a}, {2,b}, {1,A}. A fourth pushes the oldest out.
  (void)recent.share({3, "c"});
  // The earlier hit on {1, "a"} did not renew its place, so {3, "c"} took its slot. The variable a
  // keeps the old record alive, so the new one must have another address.
  auto again = recent.share({1, "a"});
  EXPECT_NE(again, a) << "the oldest was replaced";
  EXPECT_EQ(*again, *a);
  EXPECT_EQ(recent.share({3, "c"})->value, 3);
}

}  // namespace
}  // namespace qel_core::records
