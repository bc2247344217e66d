// What the image loader remembers between loads, by source key: the bytes
// of recent loads (a byte budget of 32 MiB, the least recently stored or
// used going first; a result above a quarter of the budget is never kept)
// and recent failures (answered again for 30 seconds, so that a missing
// image is not asked for on every frame). Each has its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel_core::image {

class MemoryCache {
 public:
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  static constexpr uint64_t kBudget = 33'554'432;

  explicit MemoryCache(uint64_t budget = kBudget) : budget_(budget) {}
  static MemoryCache& process();

  // The bytes under the key, stamped as just used.
  std::optional<Bytes> get(const std::string& key);
  // Stores (replacing) unless the bytes exceed a quarter of the budget,
  // then evicts the oldest stamps while the total exceeds the budget.
  void put(const std::string& key, Bytes bytes);
  uint64_t used();

 private:
  struct Entry {
    Bytes bytes;
    uint64_t tick;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mutex_
  uint64_t used_ = 0;                               // guarded by mutex_
  uint64_t tick_ = 0;                               // guarded by mutex_
  const uint64_t budget_;
};

class FailureRecord {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kKept{30};

  static FailureRecord& process();
  void record(const std::string& key, std::string message, Clock::time_point now = Clock::now());
  // The message of a failure younger than 30 whole seconds; an older one
  // is forgotten.
  std::optional<std::string> lookup(const std::string& key, Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<Clock::time_point, std::string>> failures_;  // guarded by mutex_
};

}  // namespace qel_core::image
