// The decoration cache: bitmaps of blurred box shadows (outer and inset)
// and of conic gradients, kept per UI thread across frames and drawn again
// while nothing that shaped them changes.
//
// An entry is found by a 64-bit hash of its inputs, and the inputs
// themselves (their bit patterns, in order) are kept beside the bitmap and
// compared on every hit, so two shadows whose hashes collide never draw
// each other's bitmap: the second one replaces the first. Entries belong to
// one device generation and are dropped at the first lookup under a new
// one. The cache counts the bytes of its bitmaps; an insertion that takes
// the total above the high mark (96 MiB) evicts down to the low mark
// (64 MiB), first the entries not drawn in the current frame, each group
// least recently used first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/types.h"
#include "os/ref.h"

namespace qel_platform_windows::decor {

inline constexpr std::uint64_t kCacheHighMark = 100663296;  // 96 MiB
inline constexpr std::uint64_t kCacheLowMark = 67108864;    // 64 MiB

// The inputs of one cached decoration: each value by its bit pattern, in
// the order its maker lists them; the key is their hash.
// The first 32 values are kept inline, so a shadow's lookup allocates
// nothing.
class CacheKey {
 public:
  CacheKey& add(float v);
  CacheKey& add(std::uint32_t v);
  std::uint64_t hash() const { return hash_; }
  std::span<const std::uint32_t> inputs() const {
    return count_ <= kInline ? std::span<const std::uint32_t>(inline_.data(), count_) : std::span(more_);
  }

 private:
  static constexpr std::size_t kInline = 32;
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
  std::size_t count_ = 0;
  std::array<std::uint32_t, kInline> inline_{};
  std::vector<std::uint32_t> more_;  // all of them, once past kInline
};

struct CachedBitmap {
  os::Ref<os::draw::Bitmap> bitmap;
  os::draw::PointF offset;  // where its top-left corner goes, in the view's DIPs
  os::draw::SizeF size;     // its size in DIPs when drawn
};

// The entry made from exactly these inputs; its use stamps are refreshed.
std::optional<CachedBitmap> cache_lookup(const CacheKey& key);
// Stores (or replaces) the entry, then evicts when over the high mark.
void cache_insert(const CacheKey& key, CachedBitmap entry);
// Removes entries, those not drawn in `current_frame` first and each group
// least recently used first, until at most `low_mark` bytes remain.
void cache_evict(std::uint64_t current_frame, std::uint64_t low_mark);
// Empties the cache and the offscreen context pool.
void purge_cache();

std::uint64_t cache_bytes();
std::size_t cache_entries();
// Hashes as the lookups do, for a test that forces a collision: every key
// made while it is set hashes to `forced`.
void force_hash_for_testing(std::optional<std::uint64_t> forced);

// The smaller of v and q, keeping v when q is NaN (a limit from a
// quotient whose denominator was 0).
inline float min_known(float v, float q) { return q != q ? v : (q < v ? q : v); }
// A pixel count for `length` pixels: rounded half away from zero, at least
// 1 (NaN gives 1), saturated to the u32 range.
std::uint32_t pixel_count(float length);

}  // namespace qel_platform_windows::decor
