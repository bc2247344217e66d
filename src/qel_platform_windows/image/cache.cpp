/*
 * Hands out, accounts for and evicts decoded images, and runs the decodes that fill the cache. A
 * request enters at `submit`, which answers from the cache, joins a decode under way or queues a
 * new one; `run_job` then inserts the result and gives each waiter a clone of its own lease. An
 * entry with users is absent from `idle_`, so eviction can't reach it; its last release files it
 * there under a fresh stamp or removes it. Code that takes an entry out of the map does so under
 * the lock and passes it to `removed` after unlocking.
 */
#include "qel_platform_windows/image/cache.h"

#include <algorithm>
#include <limits>

#include "os/env/env.h"
#include "qel_platform_windows/image/animation.h"
#include "qel_platform_windows/image/frame_bitmap.h"

namespace qel_platform_windows::image {

namespace {

// Calls `f` for the image's first frame and each frame of its animation's
// list (a stream's frames belong to no entry).
template <class F>
void for_each_frame(const std::shared_ptr<ImageFrame>& first, const std::shared_ptr<ImageAnimation>& animation, F f) {
  // The animation's list may hold the first frame again, so the loop below skips that pointer and
  // `f` sees it once. Null frames are skipped too.
  if (first) f(*first);
  if (!animation) return;
  if (const auto* list = std::get_if<std::vector<std::shared_ptr<ImageFrame>>>(&animation->frames)) {
    for (const auto& frame : *list) {
      if (frame && frame != first) f(*frame);
    }
  }
}
}  // namespace

size_t DecodeKeyHash::operator()(const DecodeKey& k) const {
  size_t h = std::hash<std::string>{}(k.source);
  // The shift leaves bit 0 free for the flag, so both fields fit in one number: decode size 64
  // gives 128, or 129 when still only.
  h ^= std::hash<uint64_t>{}((uint64_t{k.decode_size} << 1) | (k.still_only ? 1 : 0)) + 0x9e3779b97f4a7c15ull +
       (h << 6) + (h >> 2);
  return h;
}

// ---- Budget

uint64_t BudgetRegistry::default_budget() {
  return qel_core::image::memory_budget_for(os::env::total_physical_memory());
}

std::shared_ptr<BudgetRegistry> BudgetRegistry::process() {
  // Initialised on the first call, and only once even when several threads make it together.
  static const auto registry = std::make_shared<BudgetRegistry>(default_budget());
  return registry;
}

// ---- Leases

void CacheLease::release() {
  // The exchange empties the lease before the call, so a second `release` does nothing, and the
  // local pointer keeps the cache alive until the call returns.
  if (auto cache = std::exchange(cache_, nullptr)) cache->release_lease(key_);
}

// Cloning an empty or released lease gives an empty one. Otherwise the use is counted before the
// new lease exists, so each lease can be released on its own.
CacheLease CacheLease::clone() const {
  if (!cache_) return {};
  cache_->clone_lease(key_);
  return CacheLease(cache_, key_);
}

// ---- Cache

std::shared_ptr<DecodedImageCache> DecodedImageCache::make(std::shared_ptr<BudgetRegistry> registry,
                                                           RemovalHook on_remove) {
  // The constructor is private, which rules out `make_shared`. The registry is copied here because
  // the next line still needs it.
  std::shared_ptr<DecodedImageCache> cache(new DecodedImageCache(registry, std::move(on_remove)));
  registry->register_cache(cache);
  return cache;
}

std::optional<CacheHit> DecodedImageCache::get(const DecodeKey& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  Entry& e = it->second;
  // The first user takes the entry out of the idle order, where it was filed under this same
  // stamp. Until the last release it can't be evicted.
  if (e.users++ == 0) idle_.erase(e.stamp);
  CacheHit hit{e.frame, e.natural_size, CacheLease(shared_from_this(), key)};
  hit.animation = e.animation;
  return hit;
}

CacheLease DecodedImageCache::insert(const DecodeKey& key, const DecodedImage& image, uint64_t bytes,
                                     bool transient) {
  const uint64_t stamp = registry_->next_stamp();
  // The frames' drawing copies are charged to this entry.
  for_each_frame(image.first_frame, image.animation, [&key](ImageFrame& frame) {
    std::lock_guard lock(frame.bitmap_mutex);
    // A frame that already has an owner keeps it, so inserting it under a second key doesn't move
    // its charges. This loop ends before the cache's lock is taken, so the two locks don't nest
    // here.
    if (!frame.owner) frame.owner = key;
  });
  std::optional<Entry> old;
  {
    std::lock_guard lock(mutex_);
    uint32_t users = 1;
    if (auto it = entries_.find(key); it != entries_.end()) {
      if (it->second.users > 0) {
        // Leases refer to an entry by key alone, so those of the replaced image will be released
        // against the new one. Its count must include them: two old users plus this caller make
        // three.
        users = it->second.users + 1;
      } else {
        idle_.erase(it->second.stamp);
      }
      old = std::move(it->second);
      entries_.erase(it);
    }
    entries_.emplace(key, Entry{bytes, stamp, image.first_frame, image.natural_size, users, transient, image.animation});
  }
  registry_->add(bytes);
  // The old bytes are given back before the budget is enforced; otherwise both images would count
  // and idle entries could be evicted needlessly. The new entry has a user, so enforcing can't
  // evict it, even when it is larger than the budget.
  if (old) removed(key, std::move(*old));
  registry_->enforce();
  return CacheLease(shared_from_this(), key);
}

// Call this without `mutex_`, once the entry has left the map, because the hook is outside code.
// `entry.bytes` includes whatever `charge` added, so one subtraction gives back all of it.
void DecodedImageCache::removed(const DecodeKey& key, Entry entry) {
  registry_->subtract(entry.bytes);
  for_each_frame(entry.frame, entry.animation, [](ImageFrame& frame) { release_frame_bitmaps(frame); });
  if (on_remove_) on_remove_(key, entry.frame);
}

bool DecodedImageCache::charge(const DecodeKey& key, uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const uint64_t old = it->second.bytes;
    // The sum stops at the largest value instead of wrapping round to a small one.
    const uint64_t now = old > std::numeric_limits<uint64_t>::max() - bytes ? std::numeric_limits<uint64_t>::max()
                                                                           : old + bytes;
    it->second.bytes = now;
    // The total changes by the difference: 400 bytes charged with 100 more adds 500, then
    // subtracts 400. Doing it under the lock means a removal, which subtracts the new size, can't
    // come before the addition.
    registry_->add(now);
    registry_->subtract(old);
  }
  registry_->enforce();
  return true;
}

void DecodedImageCache::release_lease(const DecodeKey& key) {
  std::optional<Entry> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    // Leases of an entry that has gone, or that has no users left, end here without effect.
    if (e.users == 0 || --e.users > 0) return;
    // An entry larger than the whole budget could never stay idle within it, so it goes at once,
    // as a transient one does.
    if (e.transient || e.bytes > registry_->budget()) {
      gone = std::move(e);
      entries_.erase(it);
    } else {
      // The fresh stamp orders idle entries by when their last user left, not by when they were
      // decoded.
      e.stamp = registry_->next_stamp();
      idle_.emplace(e.stamp, key);
    }
  }
  if (gone) removed(key, std::move(*gone));
  registry_->enforce();
}

void DecodedImageCache::clone_lease(const DecodeKey& key) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    if (it->second.users++ == 0) idle_.erase(it->second.stamp);
  }
}

std::optional<uint64_t> DecodedImageCache::oldest_idle_stamp() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::nullopt;
  return idle_.begin()->first;
}

bool DecodedImageCache::evict_oldest_idle() {
  std::optional<Entry> gone;
  DecodeKey key;
  {
    std::lock_guard lock(mutex_);
    // False means that nothing was idle, so there is nothing more to evict here.
    if (idle_.empty()) return false;
    key = std::move(idle_.begin()->second);
    idle_.erase(idle_.begin());
    if (auto it = entries_.find(key); it != entries_.end()) {
      gone = std::move(it->second);
      entries_.erase(it);
    }
  }
  if (gone) removed(key, std::move(*gone));
  return true;
}

void DecodedImageCache::purge_idle() {
  std::vector<std::pair<DecodeKey, Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto& [stamp, key] : idle_) {
      if (auto it = entries_.find(key); it != entries_.end()) {
        gone.emplace_back(key, std::move(it->second));
        entries_.erase(it);
      }
    }
    idle_.clear();
  }
  // Removal waits until the lock is released because the hook runs in it. Entries in use were not
  // in `idle_` and stay cached.
  for (auto& [key, entry] : gone) removed(key, std::move(entry));
}

std::optional<DecodedImageCache::EntryState> DecodedImageCache::entry_for_testing(const DecodeKey& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return EntryState{it->second.users, idle_.contains(it->second.stamp) && it->second.users == 0, it->second.bytes};
}

size_t DecodedImageCache::size_for_testing() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// ---- Natural sizes

std::optional<NaturalSize> NaturalSizeTable::get(const std::string& source) {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(source);
  if (it == rows_.end()) return std::nullopt;
  return it->second.first;
}

void NaturalSizeTable::add_entry(const std::string& source, const NaturalSize& size) {
  std::lock_guard lock(mutex_);
  auto& row = rows_[source];
  row.first = size;
  // The count is per source, not per key: one source decoded at two sizes counts two, and its row
  // goes with the second removal.
  ++row.second;
}

void NaturalSizeTable::remove_entry(const std::string& source) {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(source);
  if (it != rows_.end() && --it->second.second == 0) rows_.erase(it);
}

// ---- Decode service

std::shared_ptr<DecodeService> DecodeService::make(Decoder decoder, std::shared_ptr<DecodedImageCache> cache,
                                                   std::shared_ptr<NaturalSizeTable> sizes,
                                                   qel_core::image::DecodeQueue& queue) {
  return std::shared_ptr<DecodeService>(new DecodeService(std::move(decoder), std::move(cache), std::move(sizes), queue));
}

void DecodeService::submit(DecodeRequest request, ImageCompletion completion) {
  std::unique_lock lock(mutex_);
  // The lookup runs under `mutex_`, and `run_job` inserts before it takes the waiters. A request
  // that misses here while a decode is finishing therefore still finds the in-flight entry and
  // joins it.
  if (std::optional<CacheHit> hit = cache_->get(request.key)) {
    lock.unlock();
    completion(std::move(*hit));
    return;
  }
  if (auto it = in_flight_.find(request.key); it != in_flight_.end()) {
    // The job keeps the first request's data, priority and transient flag; those of a joining
    // request are not used.
    it->second.waiters.push_back({request.sequence, std::move(completion)});
    return;
  }
  const uint64_t queue_sequence = queue_.next_sequence();
  const DecodeKey key = request.key;
  const uint8_t priority = request.priority;
  InFlight& entry = in_flight_[key];
  entry.waiters.push_back({request.sequence, std::move(completion)});
  entry.priority = priority;
  entry.queue_sequence = queue_sequence;
  // Pushed under the lock, so that `withdraw` can't look for the ticket before it is in the queue.
  // The job holds the service alive.
  queue_.push(priority, queue_sequence, [self = shared_from_this(), request = std::move(request)] { self->run_job(request); });
}

// Empty when every waiter withdrew during the decode. If the key was submitted again since, the
// newer entry's waiters are served from this result.
std::vector<DecodeService::Waiter> DecodeService::take_waiters(const DecodeKey& key) {
  std::vector<Waiter> waiters;
  std::optional<InFlight> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = in_flight_.find(key);
    if (it == in_flight_.end()) return waiters;
    entry = std::move(it->second);
    in_flight_.erase(it);
  }
  // The ticket: the job has left the queue already, so this finds nothing.
  queue_.remove(entry->priority, entry->queue_sequence);
  return std::move(entry->waiters);
}

void DecodeService::withdraw(const DecodeKey& key, uint64_t sequence) {
  // Declared outside the locked block, so the dropped completions are destroyed after the lock is
  // released.
  std::vector<Waiter> dropped;
  std::optional<std::pair<uint8_t, uint64_t>> ticket;
  {
    std::lock_guard lock(mutex_);
    auto it = in_flight_.find(key);
    if (it == in_flight_.end()) return;
    auto& waiters = it->second.waiters;
    for (auto w = waiters.begin(); w != waiters.end();) {
      if (w->sequence == sequence) {
        dropped.push_back(std::move(*w));
        w = waiters.erase(w);
      } else {
        ++w;
      }
    }
    if (!waiters.empty()) return;
    ticket = {it->second.priority, it->second.queue_sequence};
    in_flight_.erase(it);
  }
  // A job a thread has already taken runs to its end and leaves its entry idle.
  queue_.remove(ticket->first, ticket->second);
}

void DecodeService::run_job(const DecodeRequest& request) {
  DecodeInput input{.bytes = request.data->view(),
                    .preloaded = request.data->preloaded ? &*request.data->preloaded : nullptr,
                    .decode_size = request.key.decode_size,
                    .still_only = request.key.still_only};
  std::expected<DecodedImage, std::string> decoded = decoder_(input);
  if (!decoded) {
    for (Waiter& w : take_waiters(request.key)) w.completion(decoded.error());
    return;
  }
  // Counted before the insert, which may replace an entry and run the removal hook. A hook that
  // calls `remove_entry` then takes the count from 2 to 1 rather than erasing the row.
  sizes_->add_entry(request.key.source, decoded->natural_size);
  CacheLease own = cache_->insert(request.key, *decoded, decoded->byte_estimate, request.transient);
  // `own` holds the entry while the clones are handed out. Without it, a first waiter that
  // released at once could remove a transient entry before the second got its lease.
  for (Waiter& w : take_waiters(request.key)) {
    CacheHit hit{decoded->first_frame, decoded->natural_size, own.clone()};
    hit.animation = decoded->animation;
    w.completion(std::move(hit));
  }
  own.release();
}

size_t DecodeService::in_flight_for_testing() {
  std::lock_guard lock(mutex_);
  return in_flight_.size();
}

}  // namespace qel_platform_windows::image
