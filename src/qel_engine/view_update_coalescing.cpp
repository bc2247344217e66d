#include "qel_engine/view_update_coalescing.h"

namespace qel_engine {

namespace {
constexpr size_t kInitialSlots = 64;
}  // namespace

size_t UpdatePositions::hash(const ViewUpdateKey& key) {
  // One 64-bit word of the three fields, mixed (the finaliser of SplitMix64).
  uint64_t x = (static_cast<uint64_t>(key.node) << 32) ^ (static_cast<uint64_t>(key.segment) << 3) ^ key.kind;
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return static_cast<size_t>(x);
}

bool UpdatePositions::assign(const ViewUpdateKey& key, uint64_t position) {
  if (position > UINT32_MAX) qel_util::invariant_stop("a view-update batch of more than 2^32 records");
  // Keep the load at most one half so that probes stay short.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!live(slot)) {
      slot = Slot{key.node, key.segment, stamp_of(generation_, key.kind), static_cast<uint32_t>(position)};
      ++size_;
      return false;
    }
    if (holds(slot, key)) {
      slot.position = static_cast<uint32_t>(position);
      return true;
    }
  }
}

std::optional<uint64_t> UpdatePositions::find(const ViewUpdateKey& key) const {
  if (slots_.empty()) return std::nullopt;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!live(slot)) return std::nullopt;
    if (holds(slot, key)) return slot.position;
  }
}

void UpdatePositions::clear() {
  size_ = 0;
  // The generation has 24 bits in the stamp; when it wraps, old slots could
  // look live again, so they are wiped once.
  if (++generation_ == (1u << 24)) {
    for (Slot& slot : slots_) slot.stamp = 0;
    generation_ = 1;
  }
}

void UpdatePositions::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kInitialSlots : old.size() * 2, Slot{});
  const uint32_t old_generation = generation_;
  generation_ = 1;
  size_ = 0;
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if ((slot.stamp >> 8) != old_generation) continue;
    const ViewUpdateKey key{static_cast<uint8_t>(slot.stamp & 0xFF), slot.node, slot.segment};
    size_t i = hash(key) & mask;
    while (live(slots_[i])) i = (i + 1) & mask;
    slots_[i] = Slot{slot.node, slot.segment, stamp_of(generation_, key.kind), slot.position};
    ++size_;
  }
}

}  // namespace qel_engine
