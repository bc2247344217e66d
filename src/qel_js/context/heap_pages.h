// Page-sized blocks of the script heap, from storage the runtime owns.
//
// The engine serves its small requests (up to about 500 bytes) itself, from
// size-classed blocks of one page each that it asks the heap's callbacks
// for; what reaches the callbacks is therefore mostly requests of at most a
// page, one per refill of a size class, and freed again whenever a class's
// block empties. A build of thousands of objects makes hundreds of them, and
// from glibc each was a fresh page written one fault at a time.
//
// `PageCache` is one runtime's store of such blocks: page-aligned slots of
// kPageBlock bytes carved from segments of kSegmentBytes, each segment's
// pages taken in one request when it is carved, freed slots kept on a list
// and handed out again first. All segments of every runtime lie in one
// address range reserved once per process, so whether a block is a slot, and
// hence its usable size, is read from its address alone (the engine's usable
// size callback has no runtime to ask). A cache gives every segment back to
// the process's range when it goes, the segments' pages released; the next
// cache takes them again. A cache past its first segment takes the next one
// ahead with each new one and has the page warmer (`qel_util::page_warmer`)
// populate it on its own thread, so the engine's next segment is resident
// when it is reached; without the warmer each segment is populated when it
// is taken. A collection gives the segment taken ahead back.
//
// A cache is used by one thread at a time (a runtime is entered under its
// lock); the process's range takes a mutex only when a segment is handed
// out or given back.
#pragma once

#include <cstddef>
#include <vector>

namespace qel_js::inline context::heap_pages {

inline constexpr size_t kPageBlock = 4096;
// Requests of more than this and at most kPageBlock take a slot; smaller and
// larger ones go to glibc (a smaller one would waste most of a page).
inline constexpr size_t kLargestGlibcSmallRequest = kPageBlock / 2;
inline constexpr size_t kSegmentBytes = size_t{64} << 10;
// The range is made writable this much at a time, ahead of the segments
// handed out: each change of access takes the address space's lock for
// writing, which waits for every fault and populate in progress (the
// warmer's among them), and a build of 100,000 elements took 193 segments.
inline constexpr size_t kWritableStep = size_t{2} << 20;
static_assert(kWritableStep % kSegmentBytes == 0);
// The address range reserved for every cache's segments; once it is used up
// page-sized requests go to glibc too.
inline constexpr size_t kRangeBytes = size_t{1} << 30;

inline bool takes_slot(size_t size) { return size > kLargestGlibcSmallRequest && size <= kPageBlock; }

// Whether `block` lies in the process's range: a slot of some cache.
bool is_slot(const void* block) noexcept;

class PageCache {
 public:
  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;
  ~PageCache();

  // A slot of kPageBlock bytes: a freed one if any, else the next one of the
  // current segment. Its contents are undefined. Null when the process's
  // range is used up or could not be reserved.
  void* take() noexcept;
  // `slot` must have come from this cache's take().
  void give(void* slot) noexcept;

  // Gives the segment taken ahead back to the process's range, its pages
  // released: for a quiet moment (the script's collection), when the
  // runtime has stopped growing for now. A start that ends a little past a
  // segment's end would otherwise keep a whole populated segment it never
  // writes. The next segment the cache needs is taken and populated when it
  // is reached, and the one after it is taken ahead again.
  void release_ahead() noexcept;

  size_t segment_count() const { return segments_.size(); }
  // The segment taken ahead, or null.
  const void* ahead() const { return ahead_; }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  // The next segment: the one taken ahead if any, else a new one.
  char* take_segment() noexcept;

  FreeSlot* free_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::vector<char*> segments_;
  char* ahead_ = nullptr;  // taken ahead, its pages populated by the warmer
};

}  // namespace qel_js::context::heap_pages
