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
// A thread heap made under that step is writable whole, but its free end
// (the part no block has used yet) is then the whole 64 MiB: the allocator
// carves every request that fits there from it, the large ones included, so
// a large short-lived block (a layout pass's items, a list handed to another
// thread) lands among the thread's long-lived records, and once freed keeps
// its pages resident for as long as a block after it lives. Which blocks
// fit, and so how much of the peak stays resident, then depends on how much
// room the records before them took. `make_thread_heaps` therefore makes
// kMadeThreadHeaps thread heaps ahead, writable whole, and cuts each one's
// free end back to nothing before any other thread starts:
// the threads the process starts next are handed these heaps (the allocator
// gives a new thread the heap of a thread that ended, before it makes a new
// one), which grow without a change of protection, while a request of
// kMappedBlock or more that their small free end cannot hold is mapped whole
// and unmapped when freed. A large block then lies in a heap only where
// room freed there holds it, whatever the page.
//
// Both are meant for a process's own entry (the runner's), not for a
// library: the setting is the whole process's.
#pragma once

#include <cstddef>

namespace qel_util::heap_growth {

inline constexpr size_t kStartUpStep = size_t{64} << 20;
// glibc's own step (M_TOP_PAD's default).
inline constexpr size_t kDefaultStep = size_t{128} << 10;
// The thread heaps made ahead: one for each thread a start runs at once
// (the UI thread, the engine, the font configuration's loader, the page
// warmer, the frame writer's helpers, the blank signal), so that the busy
// ones find one whichever order they start in.
inline constexpr size_t kMadeThreadHeaps = 8;
// Requests of this size or more that a heap's free end cannot hold are
// mapped whole and unmapped at release. The threshold is fixed: by default
// a freed mapped block raises it to that block's size, so that later
// blocks as large are carved from a heap and stay. Below it, a list that a
// turn grows and frees again finds its room in the heap with its pages in
// place (at glibc's 128 KiB, each such list of 128 to 512 KiB took fresh
// pages every time).
inline constexpr size_t kMappedBlock = size_t{512} << 10;

// Call before the threads that allocate start: a heap takes the step when
// it is made. Requests of kMappedBlock or more are mapped whenever the
// heap's free end cannot hold them, from now on.
void begin_start_up_growth();
// Under the start-up step and before any thread starts (once; later calls
// make none): makes the thread heaps that the threads started next are
// handed, and returns how many (fewer than kMadeThreadHeaps when a thread
// could not start, none without the step).
size_t make_thread_heaps();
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
