/*
 * Keeps decoration bitmaps in a thread-local map with one slot per key hash. A caller builds a
 * CacheKey, tries cache_lookup and, on a miss, makes the bitmap and passes it to cache_insert
 * under the same key. Having no shared state, it needs no locks, but a bitmap stored on one thread
 * is not found on another. Every change to the entries must keep total_bytes equal to the sum of
 * their sizes.
 */
#include "qel_platform_windows/decor/cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/frame_counters.h"

namespace qel_platform_windows::decor {

namespace {

// The size is stored so that removal subtracts exactly what insertion added; a new slot's 0 makes
// the first insertion subtract nothing.
struct Entry {
  std::vector<std::uint32_t> inputs;
  CachedBitmap cached;
  std::uint64_t last_use = 0;
  std::uint64_t last_frame = 0;
  std::uint64_t bytes = 0;
};

struct Cache {
  std::unordered_map<std::uint64_t, Entry> entries;
  std::uint64_t generation = 0;
  std::uint64_t use_counter = 0;
  std::uint64_t total_bytes = 0;
};

thread_local std::optional<std::uint64_t> t_forced_hash;

Cache& cache() {
  thread_local Cache c;
  return c;
}

std::uint64_t mix(std::uint64_t h, std::uint32_t v) {
  // FNV-1a over the four bytes, then a final avalanche in hash().
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 0x100000001B3ull;
  }
  return h;
}

// The cache adopts the device generation of its first lookup after a
// change, dropping what it held.
void adopt_generation(Cache& c) {
  const std::uint64_t g = gfx::device_generation();
  if (c.generation == g) return;
  c.entries.clear();
  c.total_bytes = 0;
  c.generation = g;
}

}  // namespace

CacheKey& CacheKey::add(float v) { return add(std::bit_cast<std::uint32_t>(v)); }

// The 33rd value copies the 32 inline ones over first, so inputs() can always return one
// contiguous span.
CacheKey& CacheKey::add(std::uint32_t v) {
  if (count_ < kInline) {
    inline_[count_] = v;
  } else {
    if (count_ == kInline) more_.assign(inline_.begin(), inline_.end());
    more_.push_back(v);
  }
  ++count_;
  hash_ = t_forced_hash ? *t_forced_hash : mix(hash_, v);
  return *this;
}

std::optional<CachedBitmap> cache_lookup(const CacheKey& key) {
  Cache& c = cache();
  adopt_generation(c);
  // Misses count too, so an insertion right after one carries the newest stamp without raising the
  // counter itself.
  ++c.use_counter;
  auto it = c.entries.find(key.hash());
  if (it == c.entries.end() || !std::ranges::equal(it->second.inputs, key.inputs())) return std::nullopt;
  it->second.last_use = c.use_counter;
  it->second.last_frame = render::frame_serial();
  return it->second.cached;
}

void cache_insert(const CacheKey& key, CachedBitmap entry) {
  if (!entry.bitmap) return;
  Cache& c = cache();
  adopt_generation(c);
  const os::draw::SizeU px = entry.bitmap->pixel_size();
  const std::uint64_t bytes = std::uint64_t{px.width} * px.height * 4;
  Entry& slot = c.entries[key.hash()];
  // A replaced entry's bytes must leave the total before the slot is overwritten.
  c.total_bytes -= slot.bytes;
  const std::span<const std::uint32_t> inputs = key.inputs();
  slot = Entry{{inputs.begin(), inputs.end()}, std::move(entry), c.use_counter, render::frame_serial(), bytes};
  c.total_bytes += bytes;
  // The new entry can go as well: a single bitmap above the high mark is evicted at once.
  if (c.total_bytes > kCacheHighMark) cache_evict(render::frame_serial(), kCacheLowMark);
}

void cache_evict(std::uint64_t current_frame, std::uint64_t low_mark) {
  Cache& c = cache();
  std::vector<std::tuple<bool, std::uint64_t, std::uint64_t>> order;
  order.reserve(c.entries.size());
  for (const auto& [k, e] : c.entries) order.emplace_back(e.last_frame == current_frame, e.last_use, k);
  // false sorts before true, so entries not used in this frame lead, then the lowest use stamp.
  std::ranges::sort(order);
  for (const auto& [used_now, last_use, k] : order) {
    if (c.total_bytes <= low_mark) break;
    auto it = c.entries.find(k);
    c.total_bytes -= it->second.bytes;
    c.entries.erase(it);
  }
}

void purge_cache() {
  Cache& c = cache();
  // Swapping with an empty map also releases the bucket storage, which clear() may keep.
  std::unordered_map<std::uint64_t, Entry>().swap(c.entries);
  c.generation = 0;
  c.use_counter = 0;
  c.total_bytes = 0;
  layer::purge_pool();
}

std::uint64_t cache_bytes() { return cache().total_bytes; }
std::size_t cache_entries() { return cache().entries.size(); }
void force_hash_for_testing(std::optional<std::uint64_t> forced) { t_forced_hash = forced; }

std::uint32_t pixel_count(float length) {
  const double r = std::round(static_cast<double>(length));
  // The negated test also catches NaN, and the upper bound is checked first because casting an
  // out-of-range double is undefined.
  return !(r > 1) ? 1u : r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}


}  // namespace qel_platform_windows::decor
