// NodePool: the storage of node records.
//
// Every element a script makes has a record beside its object, made with
// it and freed by its finalizer. A build of thousands of elements took one
// heap block per record, each written on a fresh page of the engine's heap
// one fault at a time. The pool hands out fixed-size slots from blocks
// that grow from kFirstBlock slots to kLargestBlock; a block of
// kPrefaultedBlock bytes or more has its pages taken in one request when
// it is made, and takes the next block ahead: its pages are populated by
// the page warmer (`qel_util::page_warmer`) on its own thread, so the next
// block is resident when the pool needs it (without the warmer, each block
// is populated when it is made). A freed slot goes on a free list and is
// the next one taken.
//
// One pool serves the whole process: a record may be freed by a collection
// on another thread than the one that made it, and finalizers run after
// the context's state is gone. Its blocks are never given back; the slots
// of freed records are taken again by the next records of any runtime.
// The list is guarded by a spin lock: each holder runs a few instructions
// (a new block's allocation at most), so a waiter yields rather than
// sleeps, and the uncontended take of every element costs one exchange.
#pragma once

#include <cstddef>
#include <atomic>
#include <memory>
#include <vector>

namespace qel_js::dom {

class NodePool {
 public:
  static constexpr size_t kFirstBlock = 64;
  static constexpr size_t kLargestBlock = 512;
  static constexpr size_t kPrefaultedBlock = size_t{16} << 10;

  // Slots of `slot_size` bytes, aligned to `slot_align` (at most the
  // alignment of new).
  NodePool(size_t slot_size, size_t slot_align);
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // Storage for one record (uninitialized); throws std::bad_alloc as new
  // does when no block can be made.
  void* take();
  // Gives back storage that take() handed out (its record destroyed).
  void give(void* slot) noexcept;

  // Slots in all blocks made so far, and those on the free list.
  size_t capacity() const;
  size_t free_slots() const;

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  void add_block();
  // The slots of the block made when the pool holds `capacity`.
  static size_t block_slots(size_t capacity);
  // Takes the next block now and has the warmer populate it.
  void take_ahead();

  // Holds the spin lock while it lives.
  class Guard {
   public:
    explicit Guard(std::atomic_flag& flag);
    ~Guard() { flag_.clear(std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::atomic_flag& flag_;
  };

  const size_t slot_size_;
  mutable std::atomic_flag lock_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  // The next block, its pages populated by the warmer; not yet in blocks_
  // nor counted in the capacity.
  std::unique_ptr<std::byte[]> ahead_;
  FreeSlot* free_ = nullptr;
  size_t free_count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qel_js::dom
