#include "qel_js/dom/node_pool.h"

#include <algorithm>
#include <new>
#include <thread>

#include "qel_util/heap_growth.h"
#include "qel_util/page_warmer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qel_js::dom {

namespace {

// Under AddressSanitizer a free slot is poisoned whole, its link included,
// so that a record read or written after its finalizer ran is reported as a
// use after free, as a heap block of its own would be. The pool opens a
// slot's link only to read or write it.
#if defined(__SANITIZE_ADDRESS__)
void close_slot(void* slot, size_t size) { ASAN_POISON_MEMORY_REGION(slot, size); }
void open_slot(void* slot, size_t size) { ASAN_UNPOISON_MEMORY_REGION(slot, size); }
#else
void close_slot(void*, size_t) {}
void open_slot(void*, size_t) {}
#endif

}  // namespace

NodePool::Guard::Guard(std::atomic_flag& flag) : flag_(flag) {
  while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

NodePool::NodePool(size_t slot_size, size_t slot_align)
    : slot_size_((std::max(slot_size, sizeof(FreeSlot)) + slot_align - 1) / slot_align * slot_align) {}

void* NodePool::take() {
  Guard guard(lock_);
  if (free_ == nullptr) add_block();
  FreeSlot* slot = free_;
  open_slot(slot, slot_size_);
  free_ = slot->next;
  --free_count_;
  return slot;
}

void NodePool::give(void* slot) noexcept {
  if (slot == nullptr) return;
  Guard guard(lock_);
  auto* freed = static_cast<FreeSlot*>(slot);
  freed->next = free_;
  free_ = freed;
  ++free_count_;
  close_slot(freed, slot_size_);
}

void NodePool::add_block() {
  const size_t count = block_slots(capacity_);
  const size_t bytes = count * slot_size_;
  // The block taken ahead has this size whenever one was taken: the sizes
  // follow the capacity, which only this function changes.
  const bool resident = ahead_ != nullptr;
  std::unique_ptr<std::byte[]> block = resident ? std::move(ahead_) : std::unique_ptr<std::byte[]>(new std::byte[bytes]);
  // The block is kept before its slots are listed: a failure to keep it
  // leaves the pool as it was.
  blocks_.push_back(std::move(block));
  std::byte* base = blocks_.back().get();
  if (!resident && bytes >= kPrefaultedBlock) (void)qel_util::heap_growth::prefault_pages(base, bytes);
  // The block's slots go on the list in address order: a build writes its
  // records one after another.
  for (size_t i = count; i-- > 0;) {
    auto* slot = reinterpret_cast<FreeSlot*>(base + i * slot_size_);
    slot->next = free_;
    free_ = slot;
    close_slot(slot, slot_size_);
  }
  free_count_ += count;
  capacity_ += count;
  if (bytes >= kPrefaultedBlock) take_ahead();
}

size_t NodePool::block_slots(size_t capacity) { return std::min(kLargestBlock, std::max(kFirstBlock, capacity)); }

void NodePool::take_ahead() {
  if (!qel_util::page_warmer::available()) return;
  const size_t bytes = block_slots(capacity_) * slot_size_;
  std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[bytes]);
  if (block == nullptr || !qel_util::page_warmer::submit(block.get(), bytes)) return;
  ahead_ = std::move(block);
}

size_t NodePool::capacity() const {
  Guard guard(lock_);
  return capacity_;
}

size_t NodePool::free_slots() const {
  Guard guard(lock_);
  return free_count_;
}

}  // namespace qel_js::dom
