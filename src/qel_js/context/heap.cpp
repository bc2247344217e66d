#include "qel_js/context/heap.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qel_js::inline context::heap {
namespace {

HeapAccount& account_of(void* opaque) { return *static_cast<HeapAccount*>(opaque); }

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The limit test of the three allocating callbacks. Only the accounted limit
// sets the out-of-memory flag: a genuine out-of-memory of the C heap (malloc
// returning null below the limit) returns null to QuickJS without setting it,
// so QuickJS throws its own out-of-memory error, but the entry does not turn
// it into the "out of memory" stop that ends the VM.
bool refuse(HeapAccount& account, uint64_t requested) {
  if (account.limit == 0) return false;
  if (account.limit >= saturating_add(account.in_use, requested)) return false;
  if (account.oom) account.oom->store(true, std::memory_order_relaxed);
  return true;
}

size_t usable_size(const void* block) {
  return heap_pages::is_slot(block) ? heap_pages::kPageBlock : malloc_usable_size(const_cast<void*>(block));
}

// A new block of `size` bytes for an accepted request: a page slot for a
// page-sized one while the cache has any, else glibc's.
void* new_block(HeapAccount& account, size_t size) {
  if (heap_pages::takes_slot(size)) {
    if (void* slot = account.pages.take()) return slot;
  }
  return std::malloc(size);
}

void release(HeapAccount& account, void* block) {
  if (heap_pages::is_slot(block)) {
    account.pages.give(block);
  } else {
    std::free(block);
  }
}

// While a bundle runs: after a collection (found by the threshold it set),
// the next waits until the heap holds kBundleCollectionGrowth times what is
// live now, and at least the bundle's floor, within the limit.
void follow_bundle_collection(HeapAccount& account) {
  if (JS_GetGCThreshold(account.runtime) == account.bundle_threshold) return;
  const uint64_t grown = account.in_use * kBundleCollectionGrowth;
  account.bundle_threshold = bundle_threshold_within_limit(account, std::max<uint64_t>(account.bundle_floor, grown));
  account.bundle_collected = true;
  JS_SetGCThreshold(account.runtime, account.bundle_threshold);
}

}  // namespace

size_t bundle_threshold_within_limit(const HeapAccount& account, uint64_t wanted) noexcept {
  if (account.limit != 0 && account.limit > account.in_use) {
    wanted = std::min(wanted, account.in_use + (account.limit - account.in_use) / 2);
  }
  return static_cast<size_t>(wanted);
}

void* js_malloc(void* opaque, size_t size) noexcept {
  HeapAccount& account = account_of(opaque);
  // Every new object is allocated here, after the collector's test.
  if (account.bundle_threshold != 0) [[unlikely]] follow_bundle_collection(account);
  if (refuse(account, size)) return nullptr;
  void* block = new_block(account, size);
  if (block == nullptr) return nullptr;
  account.in_use += usable_size(block);
  return block;
}

void* js_calloc(void* opaque, size_t count, size_t size) noexcept {
  HeapAccount& account = account_of(opaque);
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  if (refuse(account, total)) return nullptr;
  void* block = nullptr;
  if (heap_pages::takes_slot(total)) {
    // A slot may be one freed before: zeroed here.
    block = account.pages.take();
    if (block != nullptr) std::memset(block, 0, total);
  }
  if (block == nullptr) block = std::calloc(count, size);
  if (block == nullptr) return nullptr;
  account.in_use += usable_size(block);
  return block;
}

void js_free(void* opaque, void* block) noexcept {
  if (block == nullptr) return;
  HeapAccount& account = account_of(opaque);
  account.in_use -= usable_size(block);
  release(account, block);
}

void* js_realloc(void* opaque, void* block, size_t size) noexcept {
  HeapAccount& account = account_of(opaque);
  // QuickJS routes a null block to allocation and a size of 0 to release
  // itself; handle both anyway so that the count stays right.
  if (block == nullptr) return js_malloc(opaque, size);
  if (size == 0) {
    js_free(opaque, block);
    return nullptr;
  }
  const size_t old = usable_size(block);
  // A shrinking reallocation is never refused, even above the limit.
  if (old < size && refuse(account, size - old)) return nullptr;
  void* moved = nullptr;
  if (heap_pages::is_slot(block)) {
    // A slot keeps a page-sized request; any other moves to a block of
    // its own size.
    if (heap_pages::takes_slot(size)) return block;
    moved = new_block(account, size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, size < old ? size : old);
    account.pages.give(block);
  } else {
    // A glibc block stays in glibc, whatever its new size.
    moved = std::realloc(block, size);
    if (moved == nullptr) return nullptr;
  }
  account.in_use = account.in_use + usable_size(moved) - old;
  return moved;
}

size_t js_usable_size(const void* block) noexcept {
  return block == nullptr ? 0 : usable_size(block);
}

const JSMallocFunctions& malloc_functions() {
  static const JSMallocFunctions table{js_calloc, js_malloc, js_free, js_realloc, js_usable_size};
  return table;
}

JSRuntime* new_accounted_runtime(HeapAccount& account) {
  JSRuntime* rt = JS_NewRuntime2(&malloc_functions(), &account);
  // The account, for the blocks adopted from outside (`adopt`).
  if (rt != nullptr) JS_SetRuntimeOpaque(rt, &account);
  account.runtime = rt;
  return rt;
}

bool adopt(JSRuntime* rt, size_t bytes) noexcept {
  auto* account = static_cast<HeapAccount*>(JS_GetRuntimeOpaque(rt));
  if (account == nullptr) return true;
  if (refuse(*account, bytes)) return false;
  account->in_use += bytes;
  return true;
}

void release_adopted(JSRuntime* rt, size_t bytes) noexcept {
  auto* account = static_cast<HeapAccount*>(JS_GetRuntimeOpaque(rt));
  if (account != nullptr) account->in_use -= bytes;
}

uint64_t headroom(JSRuntime* rt) noexcept {
  const auto* account = static_cast<const HeapAccount*>(JS_GetRuntimeOpaque(rt));
  if (account == nullptr || account->limit == 0) return std::numeric_limits<uint64_t>::max();
  return account->limit > account->in_use ? account->limit - account->in_use : 0;
}

}  // namespace qel_js::context::heap
