#include "qel_js/context/heap_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "qel_util/heap_growth.h"
#include "qel_util/page_warmer.h"

namespace qel_js::inline context::heap_pages {
namespace {

// The process's range: address space reserved without access, made
// writable kWritableStep at a time as segments are first handed out (the
// access given in range order, so the writable part stays one mapping; a
// writable page costs nothing until it is written), segments given back
// kept writable with their pages released, and handed out again before new
// ones.
class Range {
 public:
  Range() {
    void* base = mmap(nullptr, kRangeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base != MAP_FAILED) base_ = static_cast<char*>(base);
  }

  bool holds(const void* block) const noexcept {
    return base_ != nullptr && static_cast<uintptr_t>(static_cast<const char*>(block) - base_) < kRangeBytes;
  }

  char* take_segment() noexcept {
    std::lock_guard lock(mutex_);
    if (returned_ != nullptr) {
      Returned* segment = returned_;
      returned_ = segment->next;
      return reinterpret_cast<char*>(segment);
    }
    if (base_ == nullptr || used_ == kRangeBytes) return nullptr;
    char* segment = base_ + used_;
    if (used_ == writable_) {
      if (mprotect(segment, kWritableStep, PROT_READ | PROT_WRITE) != 0) return nullptr;
      writable_ += kWritableStep;
    }
    used_ += kSegmentBytes;
    return segment;
  }

  void give_segment(char* segment) noexcept {
    madvise(segment, kSegmentBytes, MADV_DONTNEED);
    std::lock_guard lock(mutex_);
    auto* returned = new (segment) Returned{returned_};
    returned_ = returned;
  }

 private:
  struct Returned {
    Returned* next;
  };
  char* base_ = nullptr;
  std::mutex mutex_;
  size_t used_ = 0;
  // The writable start of the range: used_ up to the next step.
  size_t writable_ = 0;
  Returned* returned_ = nullptr;
};

// Never destroyed: a runtime may be freed while the process exits.
Range& range() {
  static Range* const instance = new Range();
  return *instance;
}

}  // namespace

bool is_slot(const void* block) noexcept { return range().holds(block); }

PageCache::~PageCache() {
  // The ahead segment goes back first: the next cache takes the used ones
  // again before it.
  if (ahead_ != nullptr) range().give_segment(ahead_);
  for (char* segment : segments_) range().give_segment(segment);
}

char* PageCache::take_segment() noexcept {
  char* segment = ahead_;
  ahead_ = nullptr;
  const bool resident = segment != nullptr;
  if (segment == nullptr) segment = range().take_segment();
  if (segment == nullptr) return nullptr;
  try {
    segments_.push_back(segment);
  } catch (const std::bad_alloc&) {
    range().give_segment(segment);
    return nullptr;
  }
  // The segment's slots are written as the engine fills them, one after
  // another: their pages are taken now in one request, unless the warmer
  // populated them.
  if (!resident) qel_util::heap_growth::prefault_pages(segment, kSegmentBytes);
  // A cache past its first segment goes on growing: the next one is made
  // writable now and populated on the warmer's thread.
  if (segments_.size() > 1 && qel_util::page_warmer::available()) {
    char* next = range().take_segment();
    if (next != nullptr && !qel_util::page_warmer::submit(next, kSegmentBytes)) {
      range().give_segment(next);
      next = nullptr;
    }
    ahead_ = next;
  }
  return segment;
}

void* PageCache::take() noexcept {
  if (free_ != nullptr) {
    FreeSlot* slot = free_;
    free_ = slot->next;
    return slot;
  }
  if (next_ == end_) {
    char* segment = take_segment();
    if (segment == nullptr) return nullptr;
    next_ = segment;
    end_ = segment + kSegmentBytes;
  }
  void* slot = next_;
  next_ += kPageBlock;
  return slot;
}

void PageCache::release_ahead() noexcept {
  if (ahead_ == nullptr) return;
  // The warmer may still be populating it: its populate writes nothing, so
  // the link the range keeps in a returned segment's first word stays.
  range().give_segment(std::exchange(ahead_, nullptr));
}

void PageCache::give(void* slot) noexcept { free_ = new (slot) FreeSlot{free_}; }

}  // namespace qel_js::context::heap_pages
