// The page warmer: one background thread that makes ranges of fresh
// storage resident before the thread that will write them gets there.
//
// A fresh page costs a fault (or a share of one populate request) on the
// thread that first writes it. An allocator that knows which block it will
// fill next takes that block a step ahead and submits its range here; the
// warmer's thread populates it (`heap_growth::prefault_pages`) while the
// writer is still filling the current block, so the next take finds the
// pages in place and makes no request of its own.
//
// Populating writes no byte, so a range whose storage was freed, reused or
// unmapped before the warmer reached it is harmless: the request's error is
// ignored. The thread starts at the first use, holds a short queue, runs
// only on CPU time no other thread wants (SCHED_IDLE), and is detached
// over state that is never destroyed: it never holds up the process's
// exit. When the thread cannot be made, `submit` answers false
// and the caller populates the range itself as it would without a warmer.
#pragma once

#include <cstddef>

namespace qel_util::page_warmer {

// The ranges the queue holds at once; a submission past them is refused.
inline constexpr size_t kQueueRanges = 16;

// Queues [data, data + bytes) to be made resident, starting the thread at
// the first call. False when there is no thread (it could not be made) or
// the queue is full: the range is then not queued.
bool submit(void* data, size_t bytes) noexcept;

// Whether a warmer's thread gains anything for a process that may run on
// `usable_cpus` CPUs (0: not known). On a single CPU the thread would only
// take the writer's own time, with switches on top, so the warmer does not
// start and the allocators populate their blocks themselves.
bool worth_a_thread(size_t usable_cpus) noexcept;

// The CPUs this process may run on (its affinity); 0 when not known.
size_t usable_cpus() noexcept;

// Whether the warmer's thread runs (starting it at the first call).
bool available() noexcept;

// Waits until every range queued before the call has been populated: for
// tests. Returns at once when there is no thread.
void wait_until_idle() noexcept;

// Keeps the thread from starting, as when it cannot be made: for tests of
// the allocators' fall-back, called before the process's first use.
void refuse_start_for_tests() noexcept;

}  // namespace qel_util::page_warmer
