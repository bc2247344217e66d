#include "qel_core/image/budget.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace qel_core::image {
namespace {

// Entries by stamp, each of `size` bytes; records the order of evictions.
class FakeCache final : public BudgetedCache {
 public:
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
  constexpr std::uint64_t kHalf = kFreedWrap / 2 + 1;
  ImageBudget budget(0);
  std::vector<std::string> evicted;
  auto first = std::make_shared<FakeCache>(budget, "x", std::deque<std::uint64_t>{1}, kHalf, evicted);
  budget.register_cache(first);
  trim_to_budget(budget);
  EXPECT_EQ(budget.freed(), kHalf);
  auto second = std::make_shared<FakeCache>(budget, "y", std::deque<std::uint64_t>{2}, kHalf, evicted);
  budget.register_cache(second);
  trim_to_budget(budget);
  EXPECT_EQ(evicted, (std::vector<std::string>{"x1", "y2"}));
  EXPECT_EQ(budget.freed(), 0u) << "the new total would pass the limit";
}

}  // namespace
}  // namespace qel_core::image
