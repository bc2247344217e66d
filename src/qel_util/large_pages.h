// Large pages for the heaps of the threads that start an application.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel_util::large_pages {

// Large pages for the calling thread's heap while start-up's step is in
// force. A thread that makes tens of thousands of records at start (the
// engine's nodes, script objects and command lists) faults its heap in
// one 4 KiB page at a time, each fault a trip through the kernel; a 2 MiB
// page takes one fault for 512 of them. The system backs memory with them
// only where asked to (its transparent large pages in "madvise" mode), and
// only where a 2 MiB range lies wholly in one mapping: start-up's step
// makes a thread heap usable 32 MiB at once, so its ranges do. A range
// that already holds small pages goes on taking small ones.
//
// A large page is resident whole once written, so the heap's first 2 MiB
// (where its own records lie, written as it is made) keep small pages;
// what a heap grows past them comes in large pages (a small start that
// reaches past them takes one, resident whole). The step's end
// (`heap_growth::end_start_up_growth`) withdraws the request: pages
// faulted later are small again, and the system's page collector leaves
// the heap alone. Call on the thread, once its heap exists (after its
// first allocation); later calls on the same thread do nothing. False (and nothing changes) when start-up's step is
// not in force, the system does not back heaps with large pages on
// request, or the heap is the main one (grown at its end, not usable far
// ahead).
bool use_for_this_threads_heap();

// Withdraws every request made; `heap_growth::end_start_up_growth` calls
// it once the step has ended, after which requests are refused.
void withdraw();

// The range of the mapping that `address` lies in, from the text of the
// process's map list (/proc/<pid>/maps), when the mapping is private,
// readable, writable and of no file: {0, 0} otherwise.
struct MappedRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  friend bool operator==(const MappedRange&, const MappedRange&) = default;
};
MappedRange anonymous_mapping_at(std::string_view maps, uintptr_t address);

}  // namespace qel_util::large_pages
