#include "qel_core/state/shared_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_core/executor/task.h"

namespace qel_core::state {
namespace {

// Ids count on from the counter, with the marked bits set and kept out of
// the count; after a wrap the id filed before is taken again and its
// record released.
TEST(FreshIds, IdsCountOnCarryTheirMarkAndReplaceARecordAfterAWrap) {
  struct Case {
    std::string name;
    std::uint32_t counter;
    std::uint32_t marked;
    std::uint32_t id;
    std::uint32_t counter_after;
  };
  constexpr std::uint32_t kTop = 0x80000000u;
  const Case cases[] = {
      {"the first id is 1", 0, 0, 1, 1},
      {"the next after 41", 41, 0, 42, 42},
      {"the counter wraps at 2^32", std::numeric_limits<std::uint32_t>::max(), 0, 0, 0},
      {"a marked id", 0, kTop, kTop | 1, 1},
      {"the mark stays out of the count", kTop - 1, kTop, kTop, kTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unordered_map<std::uint32_t, std::string> table;
    std::uint32_t counter = c.counter;
    EXPECT_EQ(insert_under_fresh_id(table, counter, std::string("asked"), c.marked), c.id);
    EXPECT_EQ(counter, c.counter_after);
    EXPECT_EQ(table.at(c.id), "asked");
  }

  std::unordered_map<std::uint32_t, std::shared_ptr<int>> table;
  std::uint32_t counter = std::numeric_limits<std::uint32_t>::max();
  auto before_wrap = std::make_shared<int>(1);
  table.emplace(1, before_wrap);
  std::weak_ptr<int> old = before_wrap;
  before_wrap.reset();
  EXPECT_EQ(insert_under_fresh_id(table, counter, std::make_shared<int>(0)), 0u);
  EXPECT_EQ(insert_under_fresh_id(table, counter, std::make_shared<int>(2)), 1u);
  EXPECT_EQ(*table.at(1), 2);
  EXPECT_TRUE(old.expired()) << "the record filed under the reused id is released";
}

// Only the records whose askers let go leave the table: an asker that
// still holds its share keeps its entry, an empty record goes, and a list
// keeps the order of what stays.
TEST(SharedRecordSweep, RemovesTheRecordsOnlyTheTableHolds) {
  using Reply = executor::ReplyRef<int>;
  std::unordered_map<std::uint64_t, Reply> calls;
  Reply held = executor::make_reply<int>();
  calls.emplace(1, held);
  calls.emplace(2, executor::make_reply<int>());
  calls.emplace(3, Reply{});
  calls.emplace(4, executor::make_reply<int>());
  EXPECT_EQ(sweep_shared_records(calls), 3u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls.contains(1));
  EXPECT_EQ(sweep_shared_records(calls), 0u) << "a held record stays through later sweeps";

  struct Waiter {
    std::string key;
    std::shared_ptr<int> slot;
  };
  auto first = std::make_shared<int>(1);
  auto third = std::make_shared<int>(3);
  std::vector<Waiter> waiters = {{"a", first}, {"b", std::make_shared<int>(2)}, {"c", third}, {"d", nullptr}};
  EXPECT_EQ(sweep_shared_records(waiters, [](const Waiter& w) -> const std::shared_ptr<int>& { return w.slot; }), 2u);
  ASSERT_EQ(waiters.size(), 2u);
  EXPECT_EQ(waiters[0].key, "a");
  EXPECT_EQ(waiters[1].key, "c");
}

}  // namespace
}  // namespace qel_core::state
