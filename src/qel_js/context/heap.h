// Heap accounting of the JavaScript runtime.
//
// QuickJS allocates all of its memory through the five callbacks of a
// JSMallocFunctions table. `HeapAccount` is the callbacks' opaque record: it
// counts the usable bytes of the live blocks it handed out and refuses an
// allocation that would take the count past the limit, raising the shared
// out-of-memory flag. The entries into script turn that flag into the "out
// of memory" report after the call returns; the flag is never cleared.
//
// Requests of a page or a little less (the engine's own blocks for its small
// objects) are served from the account's page cache, all others by glibc;
// the usable size of a block, counted in `in_use`, is a whole page for the
// first and glibc's for the second.
//
// Only the accounted limit raises the flag. A genuine out-of-memory of the C
// heap (malloc returning null below the limit) returns null to QuickJS
// without it: QuickJS throws its own error, but the VM is not stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qel_js/context/heap_pages.h"
#include "quickjs.h"

namespace qel_js::inline context::heap {

// The out-of-memory flag, shared by the account and the runtime host.
using OomFlag = std::shared_ptr<std::atomic<bool>>;

struct HeapAccount {
  OomFlag oom;
  // Sum of the usable sizes of the live blocks.
  uint64_t in_use = 0;
  // 0: no limit.
  uint64_t limit = 0;
  // The page-sized blocks of the runtime this account serves (heap_pages.h);
  // given back when the account goes, after the runtime.
  heap_pages::PageCache pages{};
  // The runtime this account serves (new_accounted_runtime).
  JSRuntime* runtime = nullptr;
  // While a bundle runs (runtime::begin_bundle_collection): the collector's
  // threshold as last set for it, and the least it may be; 0 otherwise. A
  // collection sets a threshold of its own (half again what it left), which
  // the next allocation finds and widens to kBundleCollectionGrowth times
  // what is live, so a build that keeps what it makes is walked a few times
  // rather than at every half again of its growth.
  size_t bundle_threshold = 0;
  size_t bundle_floor = 0;
  // A collection ran since the bundle began.
  bool bundle_collected = false;
  // A bundle that ended uncollected and whose threshold is held
  // (runtime::end_bundle_collection with `hold`): the threshold it left
  // set, and the one to restore (runtime::release_bundle_collection); 0
  // when nothing is held.
  size_t held_threshold = 0;
  size_t held_previous = 0;
};

// While a bundle runs, the heap's growth after a collection before the next.
inline constexpr size_t kBundleCollectionGrowth = 4;

// The collector's threshold while a bundle runs: `wanted`, but at most
// halfway from what is in use to the account's limit. A refused allocation
// runs no collection, so a threshold past the limit would stop a bundle
// that makes cycles in a loop with "out of memory" instead of collecting
// them.
size_t bundle_threshold_within_limit(const HeapAccount& account, uint64_t wanted) noexcept;

// Callbacks in QuickJS's order; `opaque` is a HeapAccount.
void* js_calloc(void* opaque, size_t count, size_t size) noexcept;
void* js_malloc(void* opaque, size_t size) noexcept;
void js_free(void* opaque, void* block) noexcept;
void* js_realloc(void* opaque, void* block, size_t size) noexcept;
size_t js_usable_size(const void* block) noexcept;

// The table handed to JS_NewRuntime2 together with a HeapAccount.
const JSMallocFunctions& malloc_functions();

// A runtime whose allocations go through `account`; the account must outlive
// the runtime. Null when QuickJS could not make one.
JSRuntime* new_accounted_runtime(HeapAccount& account);

// Counts `bytes` of a block allocated outside the runtime's callbacks (a
// fetch chunk's bytes, made on the network thread, that a buffer takes
// over) as the runtime's from now on; false, with the out-of-memory flag
// raised as for a refused allocation, when that would pass the limit. A
// runtime without an account counts nothing and refuses nothing.
bool adopt(JSRuntime* rt, size_t bytes) noexcept;
// Takes adopted bytes off the count again, when their block is freed.
void release_adopted(JSRuntime* rt, size_t bytes) noexcept;

// The bytes the account of `rt` can still give before its limit (0 when
// it is reached); the most a uint64_t holds for a runtime without an
// account or without a limit. A caller that must not stop the script
// checks this before a large request, since a refused one raises the
// out-of-memory flag.
uint64_t headroom(JSRuntime* rt) noexcept;

}  // namespace qel_js::context::heap
