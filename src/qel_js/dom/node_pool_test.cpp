#include "qel_js/dom/node_pool.h"

#include <malloc.h>
#include <sys/resource.h>

#include <string>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "qel_js/dom/dom.h"
#include "qel_util/page_warmer_cases.h"

namespace qel_js::dom {
namespace {

struct Record {
  uint64_t words[20];
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kIsAsan = true;
#else
constexpr bool kIsAsan = false;
#endif

TEST(NodePoolTest, SlotsAreDistinctAlignedAndTheLastFreedIsTakenFirst) {
  NodePool pool(sizeof(Record), alignof(Record));
  std::vector<void*> slots;
  std::set<uintptr_t> seen;
  for (int i = 0; i < 1000; ++i) {
    void* slot = pool.take();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % alignof(Record), 0u);
    // Writing the whole slot must not reach a neighbour's.
    new (slot) Record{{static_cast<uint64_t>(i)}};
    slots.push_back(slot);
    seen.insert(reinterpret_cast<uintptr_t>(slot));
  }
  EXPECT_EQ(seen.size(), slots.size());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(static_cast<Record*>(slots[i])->words[0], static_cast<uint64_t>(i));
  // Neighbouring slots are a record apart.
  std::vector<uintptr_t> sorted(seen.begin(), seen.end());
  for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], sizeof(Record));

  pool.give(slots[10]);
  pool.give(slots[20]);
  EXPECT_EQ(pool.take(), slots[20]);
  EXPECT_EQ(pool.take(), slots[10]);
  pool.give(nullptr);
  EXPECT_EQ(pool.free_slots(), pool.capacity() - 1000);
}

TEST(NodePoolTest, BlocksGrowToTheLargestSizeAndFreedSlotsAreTakenBeforeANewBlock) {
  NodePool pool(sizeof(Record), alignof(Record));
  EXPECT_EQ(pool.capacity(), 0u);
  std::vector<void*> slots;
  auto take = [&](size_t n) {
    for (size_t i = 0; i < n; ++i) slots.push_back(pool.take());
  };
  // Blocks of 64, 64, 128, 256, 512, 512, ... slots.
  const struct {
    size_t taken;
    size_t capacity;
  } steps[] = {{1, 64}, {64, 64}, {65, 128}, {129, 256}, {257, 512}, {513, 1024}, {1025, 1536}, {1537, 2048}};
  for (const auto& step : steps) {
    take(step.taken - slots.size());
    EXPECT_EQ(pool.capacity(), step.capacity) << step.taken << " slots taken";
  }
  for (void* slot : slots) pool.give(slot);
  EXPECT_EQ(pool.free_slots(), pool.capacity());
  const size_t capacity = pool.capacity();
  slots.clear();
  take(capacity);
  EXPECT_EQ(pool.capacity(), capacity);
  EXPECT_EQ(pool.free_slots(), 0u);
}

TEST(NodePoolTest, ThreadsTakingAndGivingNeverShareASlot) {
  NodePool pool(sizeof(Record), alignof(Record));
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<char> clean(kThreads, 1);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Record*> held;
      for (int round = 0; round < kRounds; ++round) {
        auto* record = new (pool.take()) Record{};
        for (uint64_t& w : record->words) w = static_cast<uint64_t>(t);
        held.push_back(record);
        if (held.size() == 8) {
          for (Record* r : held) {
            for (uint64_t w : r->words) if (w != static_cast<uint64_t>(t)) clean[t] = 0;
            pool.give(r);
          }
          held.clear();
        }
      }
      for (Record* r : held) pool.give(r);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(clean[t], 1) << "thread " << t;
  EXPECT_EQ(pool.free_slots(), pool.capacity());
}

// Under AddressSanitizer a record used after its slot went back to the pool
// must be reported: every byte of a free slot, its link included, is
// poisoned, and a slot taken again is open whole.
TEST(NodePoolTest, FreeSlotsArePoisonedUnderTheAddressSanitizer) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "poisoning is a sanitizer build's";
#else
  NodePool pool(sizeof(Record), alignof(Record));
  auto poisoned = [](void* slot, size_t offset) {
    return __asan_address_is_poisoned(static_cast<std::byte*>(slot) + offset) != 0;
  };
  void* first = pool.take();
  void* second = pool.take();
  for (size_t offset : {size_t{0}, sizeof(Record) - 1}) {
    EXPECT_FALSE(poisoned(first, offset)) << offset;
    // The next slot of the block, not yet taken.
    EXPECT_TRUE(poisoned(static_cast<std::byte*>(second) + sizeof(Record), offset)) << offset;
  }
  pool.give(first);
  for (size_t offset : {size_t{0}, sizeof(void*), sizeof(Record) - 1}) EXPECT_TRUE(poisoned(first, offset)) << offset;
  EXPECT_FALSE(poisoned(second, 0));
  void* again = pool.take();
  ASSERT_EQ(again, first);
  for (size_t offset : {size_t{0}, sizeof(Record) - 1}) EXPECT_FALSE(poisoned(again, offset)) << offset;
  pool.give(again);
  pool.give(second);
#endif
}

// The faults the calling thread has taken so far, populate requests
// included.
long thread_minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// After the first block of kPrefaultedBlock bytes or more, each new block
// is the one taken ahead and populated by the warmer: the take that makes
// it (its slots listed, a write to each) faults nothing in on the taking
// thread. Without the warmer (its thread refused) the take populates the
// block itself. Slots of 1 KiB make every block a fresh mapping of 64 KiB
// or more, in a fresh process for each case.
TEST(NodePoolTest, BlocksAfterTheFirstPopulatedOneArePopulatedAheadByTheWarmer) {
  if (kIsAsan) GTEST_SKIP() << "the sanitizer's allocator maps no fresh blocks";
  struct Wide {
    uint64_t words[128];
  };
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const bool warmer : qel_util::page_warmer::cases_for_tests()) {
    EXPECT_EXIT(
        {
          if (!qel_util::page_warmer::enter_case_for_tests(warmer)) std::_Exit(10);
          if (mallopt(M_MMAP_THRESHOLD, 64 << 10) != 1) std::_Exit(11);
          NodePool pool(sizeof(Wide), alignof(Wide));
          // Blocks of 64, 64, 128, 256, 512 and 512 slots.
          for (int block = 0; block < 6; ++block) {
            const size_t capacity = pool.capacity();
            while (pool.free_slots() > 0) (void)pool.take();
            qel_util::page_warmer::wait_until_idle();
            const long before = thread_minor_faults();
            (void)pool.take();
            const long faults = thread_minor_faults() - before;
            const long pages = static_cast<long>((pool.capacity() - capacity) * sizeof(Wide) / 4096);
            if (warmer && block >= 1 && faults > 2) std::_Exit(1 + block);
            // The first block's own faults are bounded only without the
            // warmer: with it, the block taken ahead is populated while
            // this thread writes the first one, and on a busy machine that
            // adds a few faults here.
            if ((!warmer || block >= 1) && faults > pages + 2) std::_Exit(20 + block);
            if (!warmer && faults < pages) std::_Exit(30 + block);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << (warmer ? "with the warmer" : "without it");
  }
}

TEST(SparseListTest, AnEmptyListHoldsNoBlockAndEraseKeepsTheOrderOfTheRest) {
  SparseList<std::pair<std::string, int>> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.capacity(), 0u);
  EXPECT_EQ(list.begin(), list.end());
  for (const auto& entry : list) ADD_FAILURE() << entry.first;
  EXPECT_EQ(sizeof list, sizeof(void*));

  for (int i = 0; i < 5; ++i) list.emplace_back(std::to_string(i), i);
  ASSERT_EQ(list.size(), 5u);
  // Erasing answers the entry after the erased one, as a vector's erase does.
  auto* next = list.erase(list.begin() + 1);
  ASSERT_NE(next, list.end());
  EXPECT_EQ(next->second, 2);
  auto* after_last = list.erase(list.begin() + 3);
  EXPECT_EQ(after_last, list.end());
  std::string order;
  for (const auto& [name, value] : list) order += name;
  EXPECT_EQ(order, "023");
  // The swap-removal the style values use.
  list[0] = std::move(list.back());
  list.pop_back();
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, "3");
  EXPECT_EQ(list[1].first, "2");
}

}  // namespace
}  // namespace qel_js::dom
