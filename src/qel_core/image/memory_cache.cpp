/*
 * Two maps, each behind its own mutex: shared byte buffers with a running size total, and failure
 * messages with their times. A cache hit and a store each take a fresh tick, and put evicts by the
 * smallest tick. Failures have no such sweep: an expired one is erased when its key is looked up.
 */
#include "qel_core/image/memory_cache.h"

#include <algorithm>

namespace qel_core::image {

MemoryCache& MemoryCache::process() {
  static MemoryCache* cache = new MemoryCache();  // used by detached I/O threads until exit
  return *cache;
}

std::optional<MemoryCache::Bytes> MemoryCache::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  it->second.tick = ++tick_;
  return it->second.bytes;
}

void MemoryCache::put(const std::string& key, Bytes bytes) {
  if (!bytes) return;
  const uint64_t size = bytes->size();
  if (size > budget_ / 4) return;
  // Declared before the lock, so destroyed after it: freeing large buffers does not hold up other
  // threads.
  std::vector<Bytes> dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(key, Entry{nullptr, 0});
  if (!inserted) {
    // The old size must leave the total before its bytes are moved away.
    used_ -= it->second.bytes->size();
    dropped.push_back(std::move(it->second.bytes));
  }
  it->second = Entry{std::move(bytes), ++tick_};
  used_ += size;
  // The new entry has the highest tick and at most a quarter of the budget, so older entries bring
  // the total down before its turn comes.
  while (used_ > budget_ && !entries_.empty()) {
    auto oldest = std::ranges::min_element(entries_, {}, [](const auto& e) { return e.second.tick; });
    used_ -= oldest->second.bytes->size();
    dropped.push_back(std::move(oldest->second.bytes));
    entries_.erase(oldest);
  }
}

uint64_t MemoryCache::used() {
  std::lock_guard lock(mutex_);
  return used_;
}

FailureRecord& FailureRecord::process() {
  static FailureRecord* record = new FailureRecord();
  return *record;
}

void FailureRecord::record(const std::string& key, std::string message, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  failures_.insert_or_assign(key, std::pair{now, std::move(message)});
}

std::optional<std::string> FailureRecord::lookup(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::nullopt;
  if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.first) < kKept) return it->second.second;
  failures_.erase(it);
  return std::nullopt;
}

}  // namespace qel_core::image
