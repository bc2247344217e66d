// BlockList<T, BlockRecords, KeptRecords>: an append-only list of records
// kept in blocks of BlockRecords records each, linked in order, so that
// growing it never moves a record.
//
// The engine's node command lists are written thousands of records at a
// time (a start that builds 10,000 elements queues 30,000 commands): a
// vector that doubles moves every record it holds each time, and faults in
// its fresh storage page by page. Here an append writes at the end of the
// last block and, when that block is full, takes another: a spare one the
// list kept, or a new one. A block taken after the list's first has its
// pages made resident before it is written; the first block takes its
// pages as they are written, so a list of a few records costs only those
// pages. Once a list has grown past its first block and has no spare one
// left, taking a new block also takes the next one ahead and hands its
// pages to the page warmer (`page_warmer`), which populates them on its
// own thread: the next take finds them resident and makes no request.
// Without the warmer each such block is populated when it is taken
// (`heap_growth::prefault_pages`). The ahead block is one at most, is not
// counted in `capacity`, and is freed when the list frees its surplus
// (`clear` or `consume` of a list past its kept capacity).
//
// Lists hand records to each other by their blocks: a move, a swap and
// `append` (the other list's blocks linked after this one's last) move no
// record. After `append` a block in the middle may be partly filled; the
// iteration walks each block's own records. `clear` destroys the records
// and keeps the emptied blocks for later appends, at most KeptRecords
// records' worth; a list that held more frees the rest, and every block it
// keeps or frees has its pages given back first (the kept ones are empty:
// they take their pages again as they are written).
//
// Indexing walks the blocks (one step a block); the hot paths iterate.
// A record's address stays the same while it is in a list, across moves,
// swaps and appends of the lists, until `clear` or the list's end.
// One thread at a time; records are destroyed exactly once, in `clear`,
// in the destructor or by a move-assignment over the list.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "qel_util/heap_growth.h"
#include "qel_util/page_warmer.h"

namespace qel_util {

template <class T, std::size_t BlockRecords, std::size_t KeptRecords>
class BlockList {
  static_assert(BlockRecords > 0);
  static_assert(KeptRecords % BlockRecords == 0, "the kept capacity is a whole number of blocks");

  struct Block {
    Block* next = nullptr;
    // The records in this block; the last block's count is the list's end
    // pointer's, written here when the block stops being the last.
    std::size_t count = 0;
    alignas(T) unsigned char storage[BlockRecords * sizeof(T)];

    T* records() { return std::launder(reinterpret_cast<T*>(storage)); }
  };

 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;

  static constexpr std::size_t kBlockRecords = BlockRecords;
  static constexpr std::size_t kKeptRecords = KeptRecords;

  template <bool Const>
  class Iterator {
    using List = std::conditional_t<Const, const BlockList, BlockList>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;

    Iterator() = default;
    // A list's iterator reads as its const iterator.
    operator Iterator<true>() const
      requires(!Const)
    {
      return Iterator<true>(list_, block_, pos_, stop_);
    }

    reference operator*() const { return *pos_; }
    pointer operator->() const { return pos_; }
    Iterator& operator++() {
      if (++pos_ == stop_) [[unlikely]] next_block();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.pos_ == b.pos_; }

   private:
    friend class BlockList;
    template <bool>
    friend class Iterator;
    Iterator(List* list, Block* block, T* pos, T* stop) : list_(list), block_(block), pos_(pos), stop_(stop) {}
    // At `block`'s first record, or past it to the first block that holds
    // one; the end (no position) past the last.
    Iterator(List* list, Block* block) : list_(list), block_(block) { enter(); }

    void next_block() {
      block_ = block_->next;
      enter();
    }
    void enter() {
      for (; block_ != nullptr; block_ = block_->next) {
        pos_ = block_->records();
        stop_ = list_->block_end(block_);
        if (pos_ != stop_) return;
      }
      pos_ = stop_ = nullptr;
    }

    List* list_ = nullptr;
    Block* block_ = nullptr;
    T* pos_ = nullptr;
    T* stop_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  BlockList() = default;
  BlockList(std::initializer_list<T> records) {
    for (const T& record : records) push_back(record);
  }
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  BlockList(BlockList&& other) noexcept { swap(other); }
  BlockList& operator=(BlockList&& other) noexcept {
    if (this != &other) {
      BlockList gone(std::move(*this));
      swap(other);
    }
    return *this;
  }
  ~BlockList() {
    destroy_records();
    free_chain(head_);
    free_chain(spare_);
    delete ahead_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The records the blocks the list holds (its records' and its spare
  // ones) have room for.
  std::size_t capacity() const { return (blocks_ + spare_blocks_) * BlockRecords; }

  iterator begin() { return iterator(this, head_); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(this, head_); }
  const_iterator end() const { return const_iterator(); }

  // Walks the blocks to the record: for tests and rare look-ups.
  T& operator[](std::size_t index) { return *find(index); }
  const T& operator[](std::size_t index) const { return *find(index); }

  // Makes a record at the end. When T's constructor throws, nothing is
  // added: no half-made record is left in the list.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (end_ == limit_) [[unlikely]] take_block();
    T* record = ::new (static_cast<void*>(end_)) T(std::forward<Args>(args)...);
    ++end_;
    ++size_;
    return *record;
  }
  void push_back(const T& record) { emplace_back(record); }
  void push_back(T&& record) { emplace_back(std::move(record)); }

  // Links `other`'s records after this list's, block by block: no record
  // moves. `other` is left empty with its spare blocks.
  void append(BlockList&& other) {
    if (&other == this || other.head_ == nullptr) return;
    if (head_ == nullptr) {
      head_ = other.head_;
    } else {
      tail_->count = static_cast<std::size_t>(end_ - tail_->records());
      tail_->next = other.head_;
    }
    tail_ = other.tail_;
    end_ = other.end_;
    limit_ = other.limit_;
    size_ += other.size_;
    blocks_ += other.blocks_;
    other.head_ = other.tail_ = nullptr;
    other.end_ = other.limit_ = nullptr;
    other.size_ = 0;
    other.blocks_ = 0;
  }

  // Hands the records in order to `take(record)` until it answers false,
  // with any that `take` appends meanwhile in their turn.
  // Each block whose records were all taken leaves the list at once, its
  // records destroyed: the blocks the list keeps (the last ones taken, up
  // to the kept capacity with its spare ones) become spares, their pages
  // given back when the list held more than the kept capacity; the others
  // are freed with their pages in place, so what the caller makes from the
  // records reuses them. Answers the position after the last record taken;
  // from there on the records stay in the list, with the taken ones of
  // their block (a `clear` after destroys them).
  template <class Take>
  iterator consume(Take&& take) {
    const bool grown = blocks_ + spare_blocks_ > kKeptBlocks;
    if (grown) drop_ahead();
    while (head_ != nullptr) {
      Block* block = head_;
      // The block's end is read at each record: one that `take` appends
      // into this block is taken in its turn, not destroyed with it.
      for (T* record = block->records(); record != block_end(block); ++record) {
        if (!take(*record)) [[unlikely]] {
          T* const stop = block_end(block);
          iterator next(this, block, record + 1, stop);
          if (record + 1 == stop) next.next_block();
          return next;
        }
      }
      retire_head(grown);
    }
    return end();
  }

  // Destroys every record. The emptied blocks are kept for later appends,
  // KeptRecords records' worth at most; a list that held more frees the
  // rest and gives the kept blocks' pages back.
  void clear() {
    destroy_records();
    if (tail_ != nullptr) {
      tail_->next = spare_;
      spare_ = head_;
      spare_blocks_ += blocks_;
    }
    head_ = tail_ = nullptr;
    end_ = limit_ = nullptr;
    size_ = 0;
    blocks_ = 0;
    if (spare_blocks_ > kKeptBlocks) [[unlikely]] trim_spares();
  }

  void swap(BlockList& other) noexcept {
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    std::swap(end_, other.end_);
    std::swap(limit_, other.limit_);
    std::swap(spare_, other.spare_);
    std::swap(ahead_, other.ahead_);
    std::swap(size_, other.size_);
    std::swap(blocks_, other.blocks_);
    std::swap(spare_blocks_, other.spare_blocks_);
  }
  friend void swap(BlockList& a, BlockList& b) noexcept { a.swap(b); }

 private:
  static constexpr std::size_t kKeptBlocks = KeptRecords / BlockRecords;
  static constexpr std::size_t kBlockBytes = BlockRecords * sizeof(T);

  T* block_end(Block* block) const { return block == tail_ ? end_ : block->records() + block->count; }

  T* find(std::size_t index) const {
    for (Block* block = head_;; block = block->next) {
      const std::size_t count = static_cast<std::size_t>(block_end(block) - block->records());
      if (index < count) return block->records() + index;
      index -= count;
    }
  }

  // Makes an empty block the last one: a spare block first, else the
  // block taken ahead, else a new one. A block that follows another is
  // resident before it is written: the ahead block was populated by the
  // warmer, the others are populated here. Once the spares are used up,
  // the next block is taken ahead.
  [[gnu::noinline]] void take_block() {
    Block* block = spare_;
    bool resident = false;
    if (block != nullptr) {
      spare_ = block->next;
      --spare_blocks_;
      block->next = nullptr;
    } else if (ahead_ != nullptr) {
      block = ahead_;
      ahead_ = nullptr;
      resident = true;
    } else {
      block = new Block;
    }
    ++blocks_;
    block->count = 0;
    if (tail_ == nullptr) {
      head_ = block;
    } else {
      tail_->count = static_cast<std::size_t>(end_ - tail_->records());
      tail_->next = block;
      if (!resident) (void)heap_growth::prefault_pages(block->records(), kBlockBytes);
      if (spare_ == nullptr && ahead_ == nullptr) take_ahead();
    }
    tail_ = block;
    end_ = block->records();
    limit_ = end_ + BlockRecords;
  }

  // Takes the next new block now and has the warmer populate it; nothing
  // when the warmer cannot take it (the next take then populates its own).
  void take_ahead() {
    if (!page_warmer::available()) return;
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) return;
    if (!page_warmer::submit(block->records(), kBlockBytes)) {
      delete block;
      return;
    }
    ahead_ = block;
  }

  // Frees the ahead block with its pages: a list that frees its surplus
  // has spare blocks to take before a new one.
  void drop_ahead() {
    if (ahead_ == nullptr) return;
    (void)heap_growth::release_pages(ahead_, sizeof(Block));
    delete ahead_;
    ahead_ = nullptr;
  }

  // Takes the first block, all of whose records were taken, out of the
  // list (see `consume`).
  void retire_head(bool grown) {
    Block* block = head_;
    T* const stop = block_end(block);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (T* record = block->records(); record != stop; ++record) record->~T();
    }
    size_ -= static_cast<std::size_t>(stop - block->records());
    head_ = block->next;
    --blocks_;
    if (head_ == nullptr) {
      tail_ = nullptr;
      end_ = limit_ = nullptr;
    }
    if (blocks_ + spare_blocks_ < kKeptBlocks) {
      if (grown) (void)heap_growth::release_pages(block->records(), kBlockBytes);
      block->next = spare_;
      spare_ = block;
      ++spare_blocks_;
    } else {
      delete block;
    }
  }

  void destroy_records() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (Block* block = head_; block != nullptr; block = block->next) {
        for (T *record = block->records(), *stop = block_end(block); record != stop; ++record) record->~T();
      }
    }
  }

  // Frees the spare blocks past the kept ones; every spare block's pages
  // go back first.
  [[gnu::noinline]] void trim_spares() {
    Block* kept = spare_;
    for (std::size_t i = 0; i < kKeptBlocks && kept != nullptr; ++i, kept = kept->next) {
      (void)heap_growth::release_pages(kept->records(), kBlockBytes);
    }
    Block** link = &spare_;
    for (std::size_t i = 0; i < kKeptBlocks; ++i) link = &(*link)->next;
    Block* surplus = *link;
    *link = nullptr;
    spare_blocks_ = kKeptBlocks;
    drop_ahead();
    for (Block* block = surplus; block != nullptr;) {
      Block* next = block->next;
      (void)heap_growth::release_pages(block, sizeof(Block));
      delete block;
      block = next;
    }
  }

  static void free_chain(Block* block) {
    while (block != nullptr) {
      Block* next = block->next;
      delete block;
      block = next;
    }
  }

  Block* head_ = nullptr;   // the first block with records
  Block* tail_ = nullptr;   // the last, which appends write into
  T* end_ = nullptr;        // past the last record of `tail_`
  T* limit_ = nullptr;      // past the last slot of `tail_`
  Block* spare_ = nullptr;  // empty blocks for later appends
  Block* ahead_ = nullptr;  // the next new block, its pages being populated
  std::size_t size_ = 0;
  std::size_t blocks_ = 0;        // the blocks from head_ to tail_
  std::size_t spare_blocks_ = 0;  // the blocks from spare_ on
};

}  // namespace qel_util
