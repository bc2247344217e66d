// The process's decoded images: a cache keyed by (source, decode size,
// still only) whose entries count their users through leases and stay idle,
// ordered by a stamp, until the memory budget evicts the oldest; the table
// of natural sizes of cached sources; and the decode service, which runs one
// decode per key on the decode threads, however many requests wait for it.
//
// Locks nest in one order only: the in-flight map, then the cache, then the
// decode queue. The removal hook, the decoder and every completion run with
// none of them held, and the budget is enforced after the cache's lock is
// released.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qel_core/image/budget.h"
#include "qel_core/image/decode_queue.h"
#include "qel_platform_windows/image/decode.h"

namespace qel_platform_windows::image {

struct DecodeKeyHash {
  size_t operator()(const DecodeKey& k) const;
};

class DecodedImageCache;

// The process-wide memory budget of the image caches: one sixteenth of the
// physical memory, at most 256 MiB (256 MiB when it cannot be read).
class BudgetRegistry : public qel_core::image::ImageBudget {
 public:
  explicit BudgetRegistry(uint64_t budget) : ImageBudget(budget) {}
  static std::shared_ptr<BudgetRegistry> process();
  static uint64_t default_budget();

  uint64_t total() const { return usage(); }
  uint64_t next_stamp() { return stamp_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Evicts the oldest idle entry across the caches until the total fits.
  void enforce() { qel_core::image::trim_to_budget(*this); }

 private:
  std::atomic<uint64_t> stamp_{0};
};

// One user of a cache entry. `release` gives the use back (once); dropping
// a lease without releasing it keeps the entry's user.
class CacheLease {
 public:
  CacheLease() = default;
  CacheLease(std::shared_ptr<DecodedImageCache> cache, DecodeKey key) : cache_(std::move(cache)), key_(std::move(key)) {}
  CacheLease(CacheLease&&) noexcept = default;
  CacheLease& operator=(CacheLease&&) noexcept = default;
  void release();
  CacheLease clone() const;
  explicit operator bool() const { return cache_ != nullptr; }
  const DecodeKey& key() const { return key_; }

 private:
  std::shared_ptr<DecodedImageCache> cache_;
  DecodeKey key_;
};

// A decoded image with its own use of the cache entry, given back when the
// hit is released.
struct CacheHit {
  std::shared_ptr<ImageFrame> frame;
  NaturalSize natural_size;
  CacheLease lease;
  std::shared_ptr<ImageAnimation> animation;  // none for still images

  CacheHit(std::shared_ptr<ImageFrame> f, NaturalSize n, CacheLease l)
      : frame(std::move(f)), natural_size(n), lease(std::move(l)) {}
  CacheHit(CacheHit&&) noexcept = default;
  CacheHit& operator=(CacheHit&& other) noexcept {
    if (this != &other) {
      lease.release();
      frame = std::move(other.frame);
      natural_size = other.natural_size;
      lease = std::move(other.lease);
      animation = std::move(other.animation);
    }
    return *this;
  }
  ~CacheHit() { lease.release(); }
};

// What an image request gets: the decoded image with its own lease, or the
// failure's message.
using ImageResult = std::variant<CacheHit, std::string>;

class DecodedImageCache : public std::enable_shared_from_this<DecodedImageCache>, public qel_core::image::BudgetedCache {
 public:
  using RemovalHook = std::function<void(const DecodeKey&, const std::shared_ptr<ImageFrame>&)>;
  static std::shared_ptr<DecodedImageCache> make(std::shared_ptr<BudgetRegistry> registry, RemovalHook on_remove);

  std::optional<CacheHit> get(const DecodeKey& key);
  CacheLease insert(const DecodeKey& key, const DecodedImage& image, uint64_t bytes, bool transient);
  void release_lease(const DecodeKey& key);
  // Adds the bytes of a drawing copy of one of the entry's frames to its
  // size and the budget's total, then enforces the budget; false (nothing
  // charged) when no entry has the key.
  bool charge(const DecodeKey& key, uint64_t bytes);
  void clone_lease(const DecodeKey& key);

  // For the budget registry.
  std::optional<uint64_t> oldest_idle_stamp();
  bool evict_oldest_idle();
  std::optional<uint64_t> oldest_stamp() override { return oldest_idle_stamp(); }
  bool evict_oldest() override { return evict_oldest_idle(); }
  void purge_idle();

  struct EntryState {
    uint32_t users = 0;
    bool idle = false;
    uint64_t bytes = 0;
  };
  std::optional<EntryState> entry_for_testing(const DecodeKey& key);
  size_t size_for_testing();

 private:
  struct Entry {
    uint64_t bytes = 0;
    uint64_t stamp = 0;
    std::shared_ptr<ImageFrame> frame;
    NaturalSize natural_size;
    uint32_t users = 0;
    bool transient = false;
    std::shared_ptr<ImageAnimation> animation;
  };
  DecodedImageCache(std::shared_ptr<BudgetRegistry> registry, RemovalHook on_remove)
      : registry_(std::move(registry)), on_remove_(std::move(on_remove)) {}
  void removed(const DecodeKey& key, Entry entry);

  std::shared_ptr<BudgetRegistry> registry_;
  RemovalHook on_remove_;
  std::mutex mutex_;
  std::unordered_map<DecodeKey, Entry, DecodeKeyHash> entries_;  // guarded by mutex_
  std::map<uint64_t, DecodeKey> idle_;                           // guarded by mutex_: stamp to key
};

// The natural size of every source with at least one cache entry.
class NaturalSizeTable {
 public:
  std::optional<NaturalSize> get(const std::string& source);
  void add_entry(const std::string& source, const NaturalSize& size);
  void remove_entry(const std::string& source);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<NaturalSize, uint64_t>> rows_;  // guarded by mutex_
};

using ImageCompletion = std::move_only_function<void(ImageResult)>;
using Decoder = std::function<std::expected<DecodedImage, std::string>(const DecodeInput&)>;

// The bytes a loaded source gives, with its preloaded pixels when it has them.
// The bytes are the loader's own buffer, shared rather than copied.
struct LoadedData {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::optional<PreloadedPixels> preloaded;
  std::span<const uint8_t> view() const { return bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>(); }
};

struct DecodeRequest {
  DecodeKey key;
  uint64_t sequence = 0;  // the request's number, from `next_request`
  uint8_t priority = 0;
  bool transient = false;  // remove the entry when its last user goes
  std::shared_ptr<const LoadedData> data;
};

// Decodes once per key on the decode queue and hands every waiting request
// its own lease.
class DecodeService : public std::enable_shared_from_this<DecodeService> {
 public:
  static std::shared_ptr<DecodeService> make(Decoder decoder, std::shared_ptr<DecodedImageCache> cache,
                                             std::shared_ptr<NaturalSizeTable> sizes,
                                             qel_core::image::DecodeQueue& queue);

  uint64_t next_request() { return requests_.fetch_add(1, std::memory_order_relaxed); }
  // A cache hit is answered at once (before returning); otherwise the
  // request waits for the key's decode, which is queued when it is the
  // first.
  void submit(DecodeRequest request, ImageCompletion completion);
  // Forgets a waiting request (its completion is dropped uncalled); the
  // decode is taken off the queue when no waiter is left.
  void withdraw(const DecodeKey& key, uint64_t sequence);

  size_t in_flight_for_testing();

 private:
  struct Waiter {
    uint64_t sequence;
    ImageCompletion completion;
  };
  struct InFlight {
    std::vector<Waiter> waiters;
    uint8_t priority;
    uint64_t queue_sequence;
  };
  DecodeService(Decoder decoder, std::shared_ptr<DecodedImageCache> cache, std::shared_ptr<NaturalSizeTable> sizes,
                qel_core::image::DecodeQueue& queue)
      : decoder_(std::move(decoder)), cache_(std::move(cache)), sizes_(std::move(sizes)), queue_(queue) {}
  void run_job(const DecodeRequest& request);
  std::vector<Waiter> take_waiters(const DecodeKey& key);

  Decoder decoder_;
  std::shared_ptr<DecodedImageCache> cache_;
  std::shared_ptr<NaturalSizeTable> sizes_;
  qel_core::image::DecodeQueue& queue_;
  std::mutex mutex_;
  std::unordered_map<DecodeKey, InFlight, DecodeKeyHash> in_flight_;  // guarded by mutex_
  std::atomic<uint64_t> requests_{0};
};

}  // namespace qel_platform_windows::image
