#include "qel_base/avatar/group.h"

#include <gtest/gtest.h>

#include <optional>

namespace qel_base::avatar {
namespace {

TEST(AvatarGroupCut, ShowsUpToTheLimitAndTheOverflowWhileTheGroupStandsForMore) {
  struct Case {
    uint64_t children;
    uint32_t limit;
    std::optional<uint32_t> total;
    bool overflow_given;
    GroupCut expected;
  };
  const Case cases[] = {
      {5, 3, std::nullopt, true, {3, true}},    // five under the default limit
      {5, 3, std::nullopt, false, {3, false}},  // no overflow content, no item
      {3, 3, std::nullopt, true, {3, false}},
      {3, 3, 10, true, {3, true}},  // total 10 over three shown
      {5, 3, 2, true, {3, false}},  // total 2 is not above 3
      {5, 0, std::nullopt, true, {0, true}},  // only the overflow
      {0, 0, std::nullopt, true, {0, false}},
      {0, 3, 1, true, {0, true}},  // no children, a total above 0
      {5, 5, std::nullopt, true, {5, false}},  // a raised limit shows all
      {5, 4294967295u, 4294967295u, true, {5, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group_cut(c.children, c.limit, c.total, c.overflow_given), c.expected)
        << c.children << " children, limit " << c.limit << ", total " << c.total.value_or(0);
  }
}

}  // namespace
}  // namespace qel_base::avatar
