#include "qel_core/layout/layout_cache.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace qel_core::layout {

using qel_layout::AvailableKind;
using qel_layout::LayoutInputs;
using qel_layout::LayoutOutput;
using qel_layout::RequestedAxis;
using qel_layout::RunMode;

void LayoutCache::clear() {
  measure_entries.clear();
  used_bits = 0;
  final_valid = false;
  next_victim = 0;
  leaf_log.emplace();
}

MeasureEntries::MeasureEntries(const MeasureEntries& other)
    : block_(other.block_ ? std::make_unique<Block>(*other.block_) : nullptr) {}

MeasureEntries& MeasureEntries::operator=(const MeasureEntries& other) {
  if (this != &other) block_ = other.block_ ? std::make_unique<Block>(*other.block_) : nullptr;
  return *this;
}

void MeasureEntries::push_back(const MeasureEntry& entry) {
  if (!block_) block_ = std::make_unique<Block>();
  block_->entries[block_->count++] = entry;
}

LeafLog::LeafLog(const LeafLog& other) : word_(other.has_value() ? kOnEmpty : kOff) {
  for (const Entry& e : other) emplace_back(e);
}

namespace {

// A log's first entry, held by every log whose first entry is equal to it:
// the leaves of a grid of equal boxes log the same inputs, and each would
// otherwise keep a block of its own for them. Logs are read on their
// tree's thread only, so the count needs no atomics.
struct alignas(8) SharedFirstEntry {
  LayoutInputs entry;
  std::uint32_t count = 0;
};

// A log's own entries: the count and capacity, then the entries.
struct alignas(8) OwnEntries {
  std::uint8_t size = 0;
  std::uint8_t capacity = 0;
  LayoutInputs* entries() { return reinterpret_cast<LayoutInputs*>(this + 1); }
};
static_assert(sizeof(OwnEntries) % alignof(LayoutInputs) == 0, "the entries follow the header aligned");

void drop(SharedFirstEntry* block) {
  if (--block->count == 0) delete block;
}

OwnEntries* make_own(std::size_t capacity) {
  auto* block = static_cast<OwnEntries*>(::operator new(sizeof(OwnEntries) + capacity * sizeof(LayoutInputs)));
  block->size = 0;
  block->capacity = static_cast<std::uint8_t>(capacity);
  return block;
}

void free_own(OwnEntries* block) {
  std::destroy(block->entries(), block->entries() + block->size);
  ::operator delete(block);
}

// The first entry this thread shared last, held while it is kept.
struct RecentFirstEntry {
  SharedFirstEntry* block = nullptr;
  ~RecentFirstEntry() {
    if (block) drop(block);
  }
};
thread_local RecentFirstEntry recent_first_entry;

}  // namespace

std::size_t LeafLog::size() const {
  if (!holds_block()) return 0;
  if (holds_shared()) return 1;
  return reinterpret_cast<const OwnEntries*>(word_ & ~kMarks)->size;
}

const LeafLog::Entry* LeafLog::begin() const {
  if (!holds_block()) return nullptr;
  if (holds_shared()) return &reinterpret_cast<const SharedFirstEntry*>(word_ & ~kMarks)->entry;
  return reinterpret_cast<OwnEntries*>(word_ & ~kMarks)->entries();
}

void LeafLog::emplace_back(const LayoutInputs& inputs) {
  if (!holds_block()) {
    SharedFirstEntry*& recent = recent_first_entry.block;
    if (recent == nullptr || !(recent->entry == inputs)) {
      if (recent) drop(recent);
      recent = new SharedFirstEntry{inputs, 1};
    }
    ++recent->count;
    word_ = reinterpret_cast<std::uintptr_t>(recent) | kSharedMark;
    return;
  }
  OwnEntries* own = nullptr;
  if (holds_shared()) {
    // A shared first entry: the log takes storage of its own to grow.
    auto* shared = reinterpret_cast<SharedFirstEntry*>(word_ & ~kMarks);
    own = make_own(2);
    std::construct_at(own->entries(), shared->entry);
    own->size = 1;
    drop(shared);
  } else {
    own = reinterpret_cast<OwnEntries*>(word_ & ~kMarks);
  }
  if (own->size == own->capacity) {
    // Doubling, as a vector grows.
    OwnEntries* grown = make_own(std::size_t{own->capacity} * 2);
    for (std::uint8_t i = 0; i < own->size; ++i) std::construct_at(grown->entries() + i, own->entries()[i]);
    grown->size = own->size;
    free_own(own);
    own = grown;
  }
  std::construct_at(own->entries() + own->size, inputs);
  ++own->size;
  word_ = reinterpret_cast<std::uintptr_t>(own);
}

bool LeafLog::share_entry_of(const LeafLog& one) {
  if (word_ != kOnEmpty || !one.holds_shared()) return false;
  word_ = one.word_;
  ++reinterpret_cast<SharedFirstEntry*>(word_ & ~kMarks)->count;
  return true;
}

void LeafLog::release() {
  if (!holds_block()) return;
  if (holds_shared()) {
    drop(reinterpret_cast<SharedFirstEntry*>(word_ & ~kMarks));
  } else {
    free_own(reinterpret_cast<OwnEntries*>(word_ & ~kMarks));
  }
  word_ = kOnEmpty;
}

void LeafLog::reset() {
  release();
  word_ = kOff;
}

void LeafLog::emplace() {
  release();
  word_ = kOnEmpty;
}

namespace {

constexpr std::uint32_t kSign = 0x80000000u;
constexpr std::uint64_t kUpperSign = std::uint64_t{kSign} << 32;
constexpr std::uint64_t kLowerSign = kSign;
constexpr std::uint64_t kNoAxisBits = ~(kUpperSign | kLowerSign);

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::uint8_t flag(std::optional<float> known, bool indefinite) {
  return !known || indefinite ? 1 : 0;
}

std::uint64_t size_key_of(const LayoutInputs& in) {
  return std::uint64_t{dimension_key(in.known_width, in.available_width)} << 32 |
         dimension_key(in.known_height, in.available_height);
}

std::uint64_t parent_key_of(const LayoutInputs& in) {
  return std::uint64_t{parent_dimension_key(in.parent_width) & ~kSign} << 32 |
         (parent_dimension_key(in.parent_height) & ~kSign);
}

}  // namespace

std::uint32_t dimension_key(std::optional<float> known, qel_layout::AvailableSpace available) {
  if (known) return bits(*known);
  switch (available.kind) {
    case AvailableKind::definite: return bits(available.value) ^ kSign;
    case AvailableKind::min_content: return kMinContentKey;
    case AvailableKind::max_content: return kMaxContentKey;
  }
  return kMaxContentKey;
}

std::uint32_t parent_dimension_key(std::optional<float> parent) {
  return parent ? bits(*parent) : kMaxContentKey;
}

std::uint8_t mode_key_of(const LayoutInputs& in) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(in.sizing_mode) |
                                   (in.top_margin_collapsible ? 2 : 0) |
                                   (in.bottom_margin_collapsible ? 4 : 0));
}

MeasureEntry entry_for(const LayoutInputs& in, qel_layout::AxisPair<float> size) {
  MeasureEntry e;
  e.size_key = size_key_of(in);
  e.parent_key = parent_key_of(in);
  if (in.axis != RequestedAxis::vertical) e.parent_key |= kUpperSign;
  if (in.axis != RequestedAxis::horizontal) e.parent_key |= kLowerSign;
  e.width_flag = flag(in.known_width, in.width_indefinite);
  e.height_flag = flag(in.known_height, in.height_indefinite);
  e.size = size;
  return e;
}

std::optional<LayoutOutput> lookup(LayoutCache& cache, const LayoutInputs* last_inputs,
                                   const LayoutInputs& in, const LayoutOutput* last_output) {
  switch (in.run_mode) {
    case RunMode::full_layout: {
      if (cache.final_mode_key != mode_key_of(in)) return std::nullopt;
      if (!cache.final_valid || !last_inputs || !last_output) return std::nullopt;
      const LayoutInputs& l = *last_inputs;
      if (size_key_of(l) != size_key_of(in)) return std::nullopt;
      if (flag(l.known_width, l.width_indefinite) != flag(in.known_width, in.width_indefinite) ||
          flag(l.known_height, l.height_indefinite) != flag(in.known_height, in.height_indefinite))
        return std::nullopt;
      if (parent_key_of(l) != parent_key_of(in) || l.axis != in.axis) return std::nullopt;
      return *last_output;
    }
    case RunMode::size_only: {
      if (cache.mode_key != mode_key_of(in)) return std::nullopt;
      MeasureEntry want = entry_for(in, {});
      for (std::size_t i = 0; i < cache.measure_entries.size(); ++i) {
        const MeasureEntry& e = cache.measure_entries[i];
        if (e.size_key != want.size_key || e.width_flag != want.width_flag ||
            e.height_flag != want.height_flag ||
            (e.parent_key & kNoAxisBits) != (want.parent_key & kNoAxisBits))
          continue;
        std::uint64_t axis = e.parent_key & ~kNoAxisBits;
        if (axis != (kUpperSign | kLowerSign) && axis != (want.parent_key & ~kNoAxisBits))
          continue;
        cache.used_bits = static_cast<std::uint16_t>(cache.used_bits | (1u << i));
        return LayoutOutput::from_size(e.size.width, e.size.height);
      }
      return std::nullopt;
    }
    case RunMode::hidden: return std::nullopt;
  }
  return std::nullopt;
}

void store(LayoutCache& cache, const LayoutInputs& in, const LayoutOutput& result) {
  if (in.run_mode == RunMode::hidden) return;
  std::uint8_t mode = mode_key_of(in);
  if (in.run_mode == RunMode::full_layout) {
    cache.final_valid = true;
    cache.final_mode_key = mode;
    return;
  }
  if (cache.mode_key != mode) {
    cache.measure_entries.clear();
    cache.used_bits = 0;
    cache.next_victim = 0;
    cache.mode_key = mode;
  }
  if (result.top_margin != qel_layout::CollapsibleMargin{} ||
      result.bottom_margin != qel_layout::CollapsibleMargin{} || result.margins_collapse_through)
    return;
  MeasureEntry entry = entry_for(in, result.size);
  auto& entries = cache.measure_entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    MeasureEntry& e = entries[i];
    if (e.size_key == entry.size_key && e.parent_key == entry.parent_key &&
        e.width_flag == entry.width_flag && e.height_flag == entry.height_flag) {
      e.size = entry.size;
      cache.used_bits = static_cast<std::uint16_t>(cache.used_bits | (1u << i));
      return;
    }
  }
  if (entries.size() < LayoutCache::kEntries) {
    entries.push_back(entry);
    cache.used_bits = static_cast<std::uint16_t>(cache.used_bits | (1u << (entries.size() - 1)));
    return;
  }
  // Clock replacement: clear the used bits in the hand's way and take the
  // first position whose bit is clear.
  std::size_t pos = cache.next_victim;
  while (cache.used_bits & (1u << pos)) {
    cache.used_bits = static_cast<std::uint16_t>(cache.used_bits & ~(1u << pos));
    pos = (pos + 1) % LayoutCache::kEntries;
  }
  entries[pos] = entry;
  cache.used_bits = static_cast<std::uint16_t>(cache.used_bits | (1u << pos));
  cache.next_victim = static_cast<std::uint8_t>((pos + 1) % LayoutCache::kEntries);
}

}  // namespace qel_core::layout
