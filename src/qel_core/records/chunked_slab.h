// ChunkedSlab: the engine thread's storage of core nodes. Each stored value
// gets a key (chunk index * 256 + slot) and stays at one place for as long as
// it lives, so references into a chunk stay valid while the value does. Keys
// carry no generation: a removed key may be handed out by the next insert.
//
// Storage comes in blocks of 256 entries. Chunks with room are on a partial
// list, vacated slots on a per-chunk free list (last freed, first reused), so
// insert, remove and lookup are O(1). One emptied block is kept as a spare so
// that a chunk that empties and refills does not allocate; only the record
// vector ever reallocates, and it shrinks as chunks at its end empty.
//
// A slab of large values that keeps growing (a page of thousands of
// elements) takes its next block a step ahead as the spare and has the page
// warmer make it resident (qel_util/page_warmer.h) while the current block
// fills, so that the first writes into the next block find its pages in
// place instead of faulting them in one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "qel_util/page_warmer.h"
#include "qel_util/panic.h"

namespace qel_core::records {

inline constexpr std::uint32_t kNoChunk = 0xFFFFFFFF;
inline constexpr std::uint16_t kNoSlot = 0xFFFF;
inline constexpr std::size_t kChunkSize = 256;
// A slab takes its next block ahead once it holds this many chunks, when
// a block is at least kWarmedBlockBytes.
inline constexpr std::size_t kWarmAheadFromChunks = 8;
inline constexpr std::size_t kWarmedBlockBytes = 32 * 1024;

inline constexpr const char* kInvalidKey = "invalid key";
inline constexpr const char* kPartialWithoutEntries = "partial chunk has allocated entries";
inline constexpr const char* kVacantSlotUnreachable =
    "internal error: entered unreachable code: a vacant slot";
inline constexpr const char* kChunkIndexOverflow = "chunk index exceeds u32::MAX";
inline constexpr const char* kChunkIndexReserved = "chunk index exceeds u32::MAX - 1";

template <class T>
class ChunkedSlab {
 public:
  ChunkedSlab() = default;
  ChunkedSlab(const ChunkedSlab&) = delete;
  ChunkedSlab& operator=(const ChunkedSlab&) = delete;
  ChunkedSlab(ChunkedSlab&&) noexcept = default;
  ChunkedSlab& operator=(ChunkedSlab&&) noexcept = default;

  std::uint64_t insert(T value) { return emplace(std::move(value)); }

  // Makes the value in its slot from `args` (a default value without
  // any), so that a large value is built where it stays instead of being
  // moved there.
  template <class... Args>
  std::uint64_t emplace(Args&&... args) {
    if (partial_head_ == kNoChunk) return insert_in_new_chunk(std::forward<Args>(args)...);
    std::uint32_t index = partial_head_;
    SlabChunk& chunk = chunks_[index];
    if (!chunk.entries) qel_util::invariant_stop(kPartialWithoutEntries);
    std::uint16_t slot;
    if (chunk.free_head != kNoSlot) {
      slot = chunk.free_head;
      std::uint16_t link = chunk.entries->state[slot];
      if (link == kOccupied) qel_util::invariant_stop(kVacantSlotUnreachable);
      chunk.free_head = link;
    } else {
      slot = chunk.fresh++;
    }
    chunk.entries->emplace(slot, std::forward<Args>(args)...);
    ++chunk.live;
    if (chunk.live == kChunkSize) unlink_partial(index);
    ++len_;
    return std::uint64_t{index} * kChunkSize + slot;
  }

  // Takes the value under an occupied key out; stops with "invalid key" when
  // the key is not occupied.
  T remove(std::uint64_t key) {
    if (!get(key)) qel_util::invariant_stop(kInvalidKey);
    auto index = static_cast<std::uint32_t>(key >> 8);
    auto slot = static_cast<std::uint16_t>(key & 0xFF);
    SlabChunk& chunk = chunks_[index];
    T value = chunk.entries->take(slot, chunk.free_head);
    chunk.free_head = slot;
    std::uint16_t was = chunk.live--;
    --len_;
    if (was == 1) {
      release_chunk(index);
    } else if (was == kChunkSize) {
      link_partial(index);
    }
    return value;
  }

  [[gnu::always_inline]] const T* get(std::uint64_t key) const {
    std::uint64_t index = key >> 8;
    if (index >= chunks_.size()) return nullptr;
    const SlabChunk& chunk = chunks_[index];
    if (!chunk.entries) return nullptr;
    return chunk.entries->value(static_cast<std::size_t>(key & 0xFF));
  }
  [[gnu::always_inline]] T* get_mut(std::uint64_t key) {
    return const_cast<T*>(std::as_const(*this).get(key));
  }
  // The value under a key that must be occupied. The look-up is a few
  // loads and compares, made where it is asked for; the stop is out of line.
  [[gnu::always_inline]] const T& at(std::uint64_t key) const {
    const T* v = get(key);
    if (!v) [[unlikely]] stop_invalid_key();
    return *v;
  }
  [[gnu::always_inline]] T& at_mut(std::uint64_t key) {
    T* v = get_mut(key);
    if (!v) [[unlikely]] stop_invalid_key();
    return *v;
  }

  std::size_t len() const { return len_; }

  // `for_each` with the values writable; the visit must not insert or
  // remove entries.
  template <class F>
  void for_each_mut(F&& visit) {
    std::as_const(*this).for_each(
        [&](std::uint64_t key, const T& value) { visit(key, const_cast<T&>(value)); });
  }

  // Visits every live entry as (key, value) in slab order: chunks in index
  // order, the slots of a chunk in slot order. Chunks without entries are
  // skipped, and only the slots a chunk ever handed out are looked at.
  template <class F>
  void for_each(F&& visit) const {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const SlabChunk& chunk = chunks_[c];
      if (!chunk.entries || chunk.live == 0) continue;
      for (std::size_t s = 0; s < chunk.fresh; ++s) {
        if (const T* v = chunk.entries->value(s)) visit(std::uint64_t{c} * kChunkSize + s, *v);
      }
    }
  }

  // Introspection for tests and diagnostics.
  std::size_t chunk_count() const { return chunks_.size(); }
  std::size_t chunk_capacity() const { return chunks_.capacity(); }
  bool has_spare() const { return spare_ != nullptr; }
  bool chunk_has_storage(std::uint32_t index) const {
    return index < chunks_.size() && chunks_[index].entries != nullptr;
  }
  std::uint32_t partial_head() const { return partial_head_; }
  std::uint32_t empty_head() const { return empty_head_; }

 private:
  // Marks an occupied entry in `state`; vacant entries hold their free-list
  // link (a slot index or kNoSlot) there.
  static constexpr std::uint16_t kOccupied = 0xFFFE;

  [[noreturn, gnu::cold, gnu::noinline]] static void stop_invalid_key() { qel_util::invariant_stop(kInvalidKey); }

  struct Block {
    alignas(T) std::byte storage[kChunkSize][sizeof(T)];
    std::uint16_t state[kChunkSize];

    Block() {
      for (auto& s : state) s = kNoSlot;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
      for (std::size_t i = 0; i < kChunkSize; ++i)
        if (state[i] == kOccupied) slot_ptr(i)->~T();
    }
    T* slot_ptr(std::size_t i) { return std::launder(reinterpret_cast<T*>(storage[i])); }
    const T* slot_ptr(std::size_t i) const {
      return std::launder(reinterpret_cast<const T*>(storage[i]));
    }
    const T* value(std::size_t i) const { return state[i] == kOccupied ? slot_ptr(i) : nullptr; }
    template <class... Args>
    void emplace(std::size_t i, Args&&... args) {
      ::new (static_cast<void*>(storage[i])) T(std::forward<Args>(args)...);
      state[i] = kOccupied;
    }
    T take(std::size_t i, std::uint16_t link) {
      T* p = slot_ptr(i);
      T v = std::move(*p);
      p->~T();
      state[i] = link;
      return v;
    }
  };

  // 32 bytes, so that a key's chunk is found by a shift (the record count
  // too) rather than a multiply.
  struct SlabChunk {
    std::unique_ptr<Block> entries;
    std::uint32_t prev = kNoChunk;
    std::uint32_t next = kNoChunk;
    std::uint16_t live = 0;
    std::uint16_t fresh = 0;
    std::uint16_t free_head = kNoSlot;
    std::uint16_t unused[5] = {};
  };
  static_assert(sizeof(SlabChunk) == 32);

  template <class... Args>
  std::uint64_t insert_in_new_chunk(Args&&... args) {
    std::unique_ptr<Block> block = spare_ ? std::move(spare_) : std::make_unique<Block>();
    block->emplace(0, std::forward<Args>(args)...);
    std::uint32_t index;
    if (empty_head_ != kNoChunk) {
      index = empty_head_;
      unlink_empty(index);
    } else {
      std::size_t count = chunks_.size();
      if (count > 0xFFFFFFFFull) qel_util::invariant_stop(kChunkIndexOverflow);
      if (count == kNoChunk) qel_util::invariant_stop(kChunkIndexReserved);
      index = static_cast<std::uint32_t>(count);
      chunks_.emplace_back();
    }
    SlabChunk& chunk = chunks_[index];
    chunk.entries = std::move(block);
    chunk.live = 1;
    chunk.fresh = 1;
    chunk.free_head = kNoSlot;
    link_partial(index);
    ++len_;
    if (!spare_ && sizeof(Block) >= kWarmedBlockBytes && chunks_.size() >= kWarmAheadFromChunks) take_ahead();
    return std::uint64_t{index} * kChunkSize;
  }

  // The next block, made now as the spare and queued for the page warmer;
  // nothing when there is no warmer or its queue is full.
  void take_ahead() {
    if (!qel_util::page_warmer::available()) return;
    std::unique_ptr<Block> block(new (std::nothrow) Block());
    if (block == nullptr || !qel_util::page_warmer::submit(block.get(), sizeof(Block))) return;
    spare_ = std::move(block);
  }

  void release_chunk(std::uint32_t index) {
    unlink_partial(index);
    SlabChunk& chunk = chunks_[index];
    std::unique_ptr<Block> block = std::move(chunk.entries);
    chunk.fresh = 0;
    chunk.free_head = kNoSlot;
    if (!spare_) spare_ = std::move(block);
    block.reset();
    if (index + 1 == chunks_.size()) {
      chunks_.pop_back();
      while (!chunks_.empty() && !chunks_.back().entries) {
        unlink_empty(static_cast<std::uint32_t>(chunks_.size() - 1));
        chunks_.pop_back();
      }
      trim_records();
    } else {
      chunk.prev = kNoChunk;
      chunk.next = empty_head_;
      if (empty_head_ != kNoChunk) chunks_[empty_head_].prev = index;
      empty_head_ = index;
    }
  }

  void trim_records() {
    std::size_t n = chunks_.size();
    std::size_t cap = chunks_.capacity();
    if (n > 0 && cap > 16 && 4 * n < cap) {
      std::vector<SlabChunk> trimmed;
      trimmed.reserve(n);
      for (SlabChunk& c : chunks_) trimmed.push_back(std::move(c));
      chunks_ = std::move(trimmed);
    } else if (n == 0 && cap > 16) {
      std::vector<SlabChunk>().swap(chunks_);
    }
  }

  void link_partial(std::uint32_t index) {
    SlabChunk& chunk = chunks_[index];
    chunk.prev = kNoChunk;
    chunk.next = partial_head_;
    if (partial_head_ != kNoChunk) chunks_[partial_head_].prev = index;
    partial_head_ = index;
  }
  void unlink_partial(std::uint32_t index) { unlink(index, partial_head_); }
  void unlink_empty(std::uint32_t index) { unlink(index, empty_head_); }
  void unlink(std::uint32_t index, std::uint32_t& head) {
    SlabChunk& chunk = chunks_[index];
    if (chunk.prev != kNoChunk) {
      chunks_[chunk.prev].next = chunk.next;
    } else if (head == index) {
      head = chunk.next;
    }
    if (chunk.next != kNoChunk) chunks_[chunk.next].prev = chunk.prev;
    chunk.prev = kNoChunk;
    chunk.next = kNoChunk;
  }

  std::vector<SlabChunk> chunks_;
  std::unique_ptr<Block> spare_;
  std::size_t len_ = 0;
  std::uint32_t partial_head_ = kNoChunk;
  std::uint32_t empty_head_ = kNoChunk;
};

}  // namespace qel_core::records
