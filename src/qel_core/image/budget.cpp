/*
 * Keeps image memory within a shared limit and hands out slots for background animation workers.
 * Caches register weakly and report their bytes through the budget's counter; a trim asks them for
 * their oldest stamps and evicts until the counter fits.
 */
#include "qel_core/image/budget.h"

#include <algorithm>

namespace qel_core::image {

void ImageBudget::register_cache(std::weak_ptr<BudgetedCache> cache) {
  std::lock_guard lock(mutex_);
  caches_.push_back(std::move(cache));
}

void trim_to_budget(ImageBudget& budget) {
  const std::uint64_t before = budget.usage();
  if (before <= budget.budget()) return;
  std::vector<std::shared_ptr<BudgetedCache>> caches;
  {
    std::lock_guard lock(budget.mutex_);
    std::erase_if(budget.caches_, [](const auto& weak) { return weak.expired(); });
    caches.reserve(budget.caches_.size());
    for (const auto& weak : budget.caches_) {
      // The strong references keep the caches alive during the evictions, which run after the lock
      // is released.
      if (auto cache = weak.lock()) caches.push_back(std::move(cache));
    }
  }
  while (budget.usage() > budget.budget()) {
    BudgetedCache* oldest = nullptr;
    std::uint64_t oldest_stamp = 0;
    for (const auto& cache : caches) {
      if (auto stamp = cache->oldest_stamp(); stamp && (!oldest || *stamp < oldest_stamp)) {
        oldest = cache.get();
        oldest_stamp = *stamp;
      }
    }
    if (!oldest || !oldest->evict_oldest()) break;
  }
  const std::uint64_t after = budget.usage();
  // Other threads may add bytes during the trim, so the usage can end higher than it began; that
  // counts as 0 freed instead of wrapping around.
  const std::uint64_t freed = before > after ? before - after : 0;
  std::uint64_t total = budget.freed_.load(std::memory_order_relaxed);
  // A failed exchange reloads `total`, so the new sum is worked out again from the current value.
  while (!budget.freed_.compare_exchange_weak(total, total + freed > kFreedWrap ? 0 : total + freed,
                                               std::memory_order_relaxed)) {
  }
}

std::uint64_t memory_budget_for(std::optional<std::uint64_t> total_physical_memory) {
  constexpr std::uint64_t kFourGiB = std::uint64_t{4} << 30;
  if (total_physical_memory && *total_physical_memory < kFourGiB) return *total_physical_memory / 16;
  return kMaxMemoryBudget;
}

bool WorkerBudget::reserve(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Comparing with the remainder avoids the overflow that `bytes_ + bytes` could have. The
  // subtraction cannot go below zero, because `bytes_` never passes the maximum.
  if (workers_ >= kMaxAnimationWorkers || bytes > kMaxAnimationWorkerBytes - bytes_) return false;
  bytes_ += bytes;
  ++workers_;
  return true;
}

void WorkerBudget::release(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  bytes_ -= std::min(bytes_, bytes);
  if (workers_ > 0) --workers_;
}

std::uint64_t WorkerBudget::bytes_in_use() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::uint32_t WorkerBudget::workers() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

WorkerBudget& image_stream_workers() {
  static WorkerBudget budget;
  return budget;
}

WorkerBudget& shader_animation_workers() {
  static WorkerBudget budget;
  return budget;
}

}  // namespace qel_core::image
