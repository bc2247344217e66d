#include "qel_js/context/heap.h"

#include <malloc.h>

#include <cstdlib>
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

}  // namespace

void* js_malloc(void* opaque, size_t size) noexcept {
  HeapAccount& account = account_of(opaque);
  if (refuse(account, size)) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  account.in_use += malloc_usable_size(block);
  return block;
}

void* js_calloc(void* opaque, size_t count, size_t size) noexcept {
  HeapAccount& account = account_of(opaque);
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  if (refuse(account, total)) return nullptr;
  void* block = std::calloc(count, size);
  if (block == nullptr) return nullptr;
  account.in_use += malloc_usable_size(block);
  return block;
}

void js_free(void* opaque, void* block) noexcept {
  if (block == nullptr) return;
  HeapAccount& account = account_of(opaque);
  account.in_use -= malloc_usable_size(block);
  std::free(block);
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
  const size_t old = malloc_usable_size(block);
  // A shrinking reallocation is never refused, even above the limit.
  if (old < size && refuse(account, size - old)) return nullptr;
  void* grown = std::realloc(block, size);
  if (grown == nullptr) return nullptr;
  account.in_use = account.in_use + malloc_usable_size(grown) - old;
  return grown;
}

size_t js_usable_size(const void* block) noexcept {
  return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

const JSMallocFunctions& malloc_functions() {
  static const JSMallocFunctions table{js_calloc, js_malloc, js_free, js_realloc, js_usable_size};
  return table;
}

JSRuntime* new_accounted_runtime(HeapAccount& account) {
  return JS_NewRuntime2(&malloc_functions(), &account);
}

}  // namespace qel_js::context::heap
