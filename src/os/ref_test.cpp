#include "os/ref.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/handle_table.h"

namespace os {
namespace {

class Counted final : public RefCounted {
 public:
  explicit Counted(std::atomic<int>& deleted) : deleted_(deleted) {}
  ~Counted() override { deleted_.fetch_add(1); }

 private:
  std::atomic<int>& deleted_;
};

TEST(Ref, TheLastReferenceDeletesAcrossThreads) {
  std::atomic<int> deleted{0};
  for (int round = 0; round < 200; ++round) {
    Ref<Counted> first = make_ref<Counted>(deleted);
    EXPECT_EQ(first->ref_count_for_testing(), 1u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([copy = first] {
        for (int i = 0; i < 50; ++i) {
          Ref<Counted> again = copy;
          Ref<Counted> moved = std::move(again);
          EXPECT_FALSE(again);
        }
      });
    }
    first.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(deleted.load(), round + 1);
  }
}

TEST(Ref, AdoptTakesTheCreatorsReferenceAndRetainAddsOne) {
  std::atomic<int> deleted{0};
  auto* raw = new Counted(deleted);
  Ref<Counted> adopted = Ref<Counted>::adopt(raw);
  EXPECT_EQ(raw->ref_count_for_testing(), 1u);
  {
    Ref<Counted> retained = Ref<Counted>::retain(raw);
    EXPECT_EQ(raw->ref_count_for_testing(), 2u);
    Ref<RefCounted> base = retained;  // upcast keeps the count
    EXPECT_EQ(raw->ref_count_for_testing(), 3u);
  }
  EXPECT_EQ(deleted.load(), 0);
  adopted = Ref<Counted>();
  EXPECT_EQ(deleted.load(), 1);
}

TEST(HandleTable, AStaleHandleNeverNamesTheObjectThatReusesItsSlot) {
  HandleTable<int> table;
  const uint64_t first = table.insert(std::make_unique<int>(1));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(*table.find(first), 1);
  EXPECT_EQ(*table.remove(first), 1);
  EXPECT_EQ(table.find(first), nullptr);
  const uint64_t second = table.insert(std::make_unique<int>(2));
  EXPECT_EQ(handle_index(second), handle_index(first));  // the slot is reused
  EXPECT_NE(second, first);                              // under a new generation
  EXPECT_EQ(table.find(first), nullptr);
  EXPECT_EQ(table.remove(first), nullptr);
  EXPECT_EQ(*table.find(second), 2);
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.find(make_handle_value(99, 1)), nullptr);
}

}  // namespace
}  // namespace os
