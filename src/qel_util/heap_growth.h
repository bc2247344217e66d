// The allocator's growth step while a process starts.
//
// glibc grows a thread's own heap (the engine's and the UI thread's) by the
// pages one request needs, each growth a call that changes the mapping's
// protection, and the main heap 128 KiB at a time. A start that makes tens
// of thousands of small records on those threads (element and layout
// nodes, node objects, views) spent a fair share of its time in those
// calls. `begin_start_up_growth` asks for steps of kStartUpStep: a new
// heap is made usable that far at once, and the main heap grows that much
// at a time. The step is a thread heap's largest size (64 MiB): a thread
// heap is usable whole from the start, where one of 32 MiB went on past its
// first step one change of protection per request (the UI thread's views
// of a 100,000-element page made about 1,600 of them, a page each). The step is address space: pages that are never written are
// never resident. `end_start_up_growth` gives the allocator its default
// step back, so that memory freed afterwards is returned to the system as
// before (the allocator keeps up to one step of free memory at a heap's
// end). Ending without beginning changes nothing.
//
// Both are meant for a process's own entry (the runner's), not for a
// library: the setting is the whole process's.
#pragma once

#include <cstddef>

namespace qel_util::heap_growth {

inline constexpr size_t kStartUpStep = size_t{64} << 20;
// glibc's own step (M_TOP_PAD's default).
inline constexpr size_t kDefaultStep = size_t{128} << 10;

// Call before the threads that allocate start: a heap takes the step when
// it is made.
void begin_start_up_growth();
// From any thread, once start-up's records are made (the first frame with
// the application's views); later calls do nothing.
void end_start_up_growth();
// Whether the start-up step is in force.
bool in_start_up_growth();

// Gives the whole pages inside [data, data + bytes) back to the system. A
// block whose contents are no longer needed (a large list about to be
// freed, storage kept empty for later use) stops counting in the resident
// set at once: the heap keeps a freed block's pages, and during start-up's
// step nothing at a thread heap's end is returned. The range stays usable;
// what is read there before it is written again is zero. Only pages wholly
// inside the range are touched, so the allocator's own words beside a block
// are kept. Returns the bytes given back.
size_t release_pages(void* data, size_t bytes);

// Makes every page that [data, data + bytes) touches resident and
// writable in one call, with its contents as they were: a writer that is
// about to fill fresh storage (a list growing by thousands of records)
// takes its pages in one step instead of one fault per page. Pages already
// resident stay as they are. False when the system cannot (a kernel
// without the request): the pages then come on first write, as before.
bool prefault_pages(void* data, size_t bytes);

// Gives back the pages of the calling thread's stack below the frames in
// use (and a page under them): a thread whose start went deep once (the
// font configuration's parse, the first drawing) keeps those pages for
// its life though its later work stays shallow. What runs deeper later
// takes fresh pages again. Not for the process's main thread, whose stack
// bounds are not the thread library's to tell (0 there). Returns the bytes
// given back.
size_t release_unused_stack();

// Storage at least this large has its pages given back when it is
// released; a smaller block goes back to the heap as it is, where the next
// request of its size takes it with its pages still in place.
inline constexpr size_t kReleasedStorage = size_t{256} << 10;

// Releases a vector's storage: its elements are destroyed, the pages of
// storage of kReleasedStorage or more given back, then the storage freed.
template <typename Vector>
void release_storage(Vector& list) {
  list.clear();
  const size_t bytes = list.capacity() * sizeof(typename Vector::value_type);
  if (bytes >= kReleasedStorage) (void)release_pages(list.data(), bytes);
  Vector().swap(list);
}

}  // namespace qel_util::heap_growth
