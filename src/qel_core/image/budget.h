// The memory budget that the process's image caches share: what they hold
// in total, and the trim that evicts the least recently used entry across
// all of them until the total fits again. The caches may run on any
// thread; the trim takes the budget's lock only to collect them, and the
// evictions run outside it (a cache may take the lock while it evicts).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qel_core::image {

// A cache under the budget.
class BudgetedCache {
 public:
  virtual ~BudgetedCache() = default;
  // The stamp of its least recently used entry that may go; none without.
  virtual std::optional<std::uint64_t> oldest_stamp() = 0;
  // Evicts that entry (subtracting its bytes from the budget's usage);
  // false when nothing was freed.
  virtual bool evict_oldest() = 0;
};

// The freed total wraps to 0 past this amount.
inline constexpr std::uint64_t kFreedWrap = (std::uint64_t{1} << 26) - 1;

class ImageBudget {
 public:
  explicit ImageBudget(std::uint64_t budget) : budget_(budget) {}
  std::uint64_t budget() const { return budget_; }
  std::uint64_t usage() const { return usage_.load(std::memory_order_relaxed); }
  void add(std::uint64_t bytes) { usage_.fetch_add(bytes, std::memory_order_relaxed); }
  void subtract(std::uint64_t bytes) { usage_.fetch_sub(bytes, std::memory_order_relaxed); }
  // What the trims freed, in total (wrapping to 0 past kFreedWrap).
  std::uint64_t freed() const { return freed_.load(std::memory_order_relaxed); }
  void register_cache(std::weak_ptr<BudgetedCache> cache);

 private:
  friend void trim_to_budget(ImageBudget& budget);
  const std::uint64_t budget_;
  std::atomic<std::uint64_t> usage_{0};
  std::atomic<std::uint64_t> freed_{0};
  std::mutex mutex_;
  std::vector<std::weak_ptr<BudgetedCache>> caches_;  // guarded by mutex_
};

// While the usage is over the budget, the cache whose oldest entry has the
// smallest stamp (the first registered on equal stamps) evicts it; stops
// when no cache has an entry left or an eviction frees nothing. Caches that
// are gone leave the list.
void trim_to_budget(ImageBudget& budget);

}  // namespace qel_core::image
