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

// The byte budget of the drawing side's memory: a sixteenth of the
// machine's physical memory below 4 GiB, else (and when the memory is not
// known) 256 MiB.
inline constexpr std::uint64_t kMaxMemoryBudget = std::uint64_t{256} << 20;
std::uint64_t memory_budget_for(std::optional<std::uint64_t> total_physical_memory);

// A process-wide allowance of background animation workers: at most
// `kMaxAnimationWorkers` running and `kMaxAnimationWorkerBytes` of their
// expected memory in all, both inclusive. A worker reserves its slot and
// bytes before it starts and gives back exactly what it reserved (also when
// it could not start). Any thread; the mutex is the only synchronisation.
inline constexpr std::uint32_t kMaxAnimationWorkers = 4;
inline constexpr std::uint64_t kMaxAnimationWorkerBytes = 134'217'728;

class WorkerBudget {
 public:
  bool reserve(std::uint64_t bytes);
  void release(std::uint64_t bytes);
  std::uint64_t bytes_in_use() const;
  std::uint32_t workers() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t bytes_ = 0;    // guarded by mutex_
  std::uint32_t workers_ = 0;  // guarded by mutex_
};

// The two records of the process: the frame streams of animated images, and
// the animation workers of shader effects.
WorkerBudget& image_stream_workers();
WorkerBudget& shader_animation_workers();

// While the usage is over the budget, the cache whose oldest entry has the
// smallest stamp (the first registered on equal stamps) evicts it; stops
// when no cache has an entry left or an eviction frees nothing. Caches that
// are gone leave the list.
void trim_to_budget(ImageBudget& budget);

}  // namespace qel_core::image
