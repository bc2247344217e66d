/*
 * Tests the trim across several caches, the memory budget's size and the worker allowance. A fake
 * cache stands in for the real ones: it books its bytes in the budget when built, gives them back
 * on eviction and logs what went, so the tests can check both the order and the sums.
 */
#include "qel_core/image/budget.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace qel_core::image {
namespace {

// Entries by stamp, each of `size` bytes; records the order of evictions.
class FakeCache final : public BudgetedCache {
 public:
  // The stamps must be given in ascending order, because the front one is taken as the oldest. All
  // entries are booked at once: two stamps of 10 bytes add 20 to the usage.
  FakeCache(ImageBudget& budget, std::string name, std::deque<std::uint64_t> stamps, std::uint64_t size,
            std::vector<std::string>& evicted)
      : budget_(budget), name_(std::move(name)), stamps_(std::move(stamps)), size_(size), evicted_(evicted) {
    budget_.add(size_ * stamps_.size());
  }
  std::optional<std::uint64_t> oldest_stamp() override {
    if (stamps_.empty()) return std::nullopt;
    return stamps_.front();
  }
  bool evict_oldest() override {
    // A size of 0 makes a cache that offers a stamp but frees nothing, which is the case that must
    // end the trim and not loop forever.
    if (stamps_.empty() || size_ == 0) return false;
    evicted_.push_back(name_ + std::to_string(stamps_.front()));
    stamps_.pop_front();
    budget_.subtract(size_);
    return true;
  }

 private:
  ImageBudget& budget_;
  std::string name_;
  std::deque<std::uint64_t> stamps_;
  std::uint64_t size_;
  std::vector<std::string>& evicted_;
};

TEST(TrimToBudget, TheOldestEntryAcrossTheCachesGoesFirstUntilTheUsageFits) {
  // Four entries of 10 bytes make 40. Evicting stamp 3 leaves 30, still over 25; evicting stamp 5
  // leaves 20, which fits.
  ImageBudget budget(25);
  std::vector<std::string> evicted;
  auto a = std::make_shared<FakeCache>(budget, "a", std::deque<std::uint64_t>{5, 8}, 10, evicted);
  auto b = std::make_shared<FakeCache>(budget, "b", std::deque<std::uint64_t>{3, 9}, 10, evicted);
  budget.register_cache(a);
  budget.register_cache(b);
  trim_to_budget(budget);
  EXPECT_EQ(evicted, (std::vector<std::string>{"b3", "a5"}));
  EXPECT_EQ(budget.usage(), 20u);
  EXPECT_EQ(budget.freed(), 20u);

  evicted.clear();
  trim_to_budget(budget);
  EXPECT_TRUE(evicted.empty()) << "at or under the budget nothing goes";
}

TEST(TrimToBudget, StopsWhenNothingIsLeftOrNothingIsFreedAndForgetsGoneCaches) {
  ImageBudget budget(0);
  std::vector<std::string> evicted;
  auto stuck = std::make_shared<FakeCache>(budget, "s", std::deque<std::uint64_t>{1}, 0, evicted);
  budget.add(7);
  {
    // Its stamp 0 would be the smallest, so an eviction from this cache would show in the log if
    // the list still reached it. The fake does not give back its 5 bytes when destroyed, so the
    // usage checked below is 5 + 7 = 12.
    auto gone = std::make_shared<FakeCache>(budget, "g", std::deque<std::uint64_t>{0}, 5, evicted);
    budget.register_cache(gone);
  }
  budget.register_cache(stuck);
  trim_to_budget(budget);
  EXPECT_TRUE(evicted.empty()) << "an eviction that frees nothing ends the trim";
  EXPECT_EQ(budget.usage(), 12u);
  EXPECT_EQ(budget.freed(), 0u);
}

TEST(TrimToBudget, TheFreedTotalWrapsPastItsLimit) {
  // Half the limit rounded up is 2^25. One eviction of that size stays under the limit, while two
  // make 2^26, exactly one past kFreedWrap.
  constexpr std::uint64_t kHalf = kFreedWrap / 2 + 1;
  ImageBudget budget(0);
  std::vector<std::string> evicted;
  auto first = std::make_shared<FakeCache>(budget, "x", std::deque<std::uint64_t>{1}, kHalf, evicted);
  budget.register_cache(first);
  trim_to_budget(budget);
  EXPECT_EQ(budget.freed(), kHalf);
  // The first cache is empty by now and offers no stamp, so this trim frees from the second one
  // only.
  auto second = std::make_shared<FakeCache>(budget, "y", std::deque<std::uint64_t>{2}, kHalf, evicted);
  budget.register_cache(second);
  trim_to_budget(budget);
  EXPECT_EQ(evicted, (std::vector<std::string>{"x1", "y2"}));
  EXPECT_EQ(budget.freed(), 0u) << "the new total would pass the limit";
}

}  // namespace
}  // namespace qel_core::image

namespace qel_core::image {
namespace {

TEST(MemoryBudget, ASixteenthOfMemoryBelow4GiBElse256MiB) {
  // The third case sits just under the boundary: 4 GiB less 16 bytes, divided by 16, is one byte
  // short of 256 MiB. At exactly 4 GiB the fixed maximum takes over.
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {std::uint64_t{2} << 30, std::uint64_t{128} << 20},
      {std::uint64_t{16} << 30, std::uint64_t{256} << 20},
      {(std::uint64_t{4} << 30) - 16, (std::uint64_t{256} << 20) - 1},
      {std::uint64_t{4} << 30, std::uint64_t{256} << 20},
      {std::nullopt, std::uint64_t{256} << 20},  // the memory query failed
  };
  for (const auto& [memory, budget] : cases) EXPECT_EQ(memory_budget_for(memory), budget);
}

TEST(WorkerBudget, FourWorkersAnd128MiBInAllBothInclusive) {
  constexpr std::uint64_t kMiB = 1 << 20;
  WorkerBudget budget;
  // Four reservations of 1 MiB use little of the 128 MiB, so the refusal of the fifth comes from
  // the worker count alone.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(budget.reserve(kMiB)) << i;
  EXPECT_FALSE(budget.reserve(kMiB)) << "a fifth waits";
  EXPECT_EQ(budget.workers(), 4u);
  budget.release(kMiB);
  EXPECT_TRUE(budget.reserve(kMiB)) << "until one is given back";
  for (int i = 0; i < 4; ++i) budget.release(kMiB);
  EXPECT_EQ(budget.bytes_in_use(), 0u);

  EXPECT_TRUE(budget.reserve(kMaxAnimationWorkerBytes));
  EXPECT_FALSE(budget.reserve(1)) << "any further byte fails";
  budget.release(kMaxAnimationWorkerBytes);
  EXPECT_FALSE(budget.reserve(kMaxAnimationWorkerBytes + 1)) << "too much even alone";
  // The largest value would wrap around if it were added to the bytes in use; it must be refused
  // and leave both counters as they were.
  EXPECT_FALSE(budget.reserve(~std::uint64_t{0}));
  EXPECT_EQ(budget.workers(), 0u);
  EXPECT_EQ(budget.bytes_in_use(), 0u);
}

TEST(WorkerBudget, TheImageStreamsAndTheShaderWorkersAreTwoRecords) {
  WorkerBudget& images = image_stream_workers();
  WorkerBudget& shaders = shader_animation_workers();
  EXPECT_NE(&images, &shaders);
  ASSERT_TRUE(shaders.reserve(kMaxAnimationWorkerBytes));
  EXPECT_TRUE(images.reserve(1)) << "the shader workers' bytes are not the streams'";
  // Both records live as long as the process, so the test gives everything back for the tests that
  // run after it.
  images.release(1);
  shaders.release(kMaxAnimationWorkerBytes);
}

}  // namespace
}  // namespace qel_core::image
