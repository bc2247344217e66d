/*
 * Keeps texts in a map under one mutex, with a write count and a process-wide number for each
 * storage.
 */
#include "qel_core/state/storage.h"

#include <atomic>

namespace qel_core::runtime::storage {

namespace {
std::atomic<std::uint64_t> g_storage_ids{0};
}  // namespace

// `fetch_add` answers the old value, so the first storage is number 1; relaxed order is enough for
// distinct numbers.
Storage::Storage() : id_(g_storage_ids.fetch_add(1, std::memory_order_relaxed) + 1) {}

std::optional<std::string> get_item(SharedStorage& handle, std::string_view key) {
  // The handle is taken by reference, so the caller keeps the new storage.
  if (!handle) handle = std::make_shared<Storage>();
  return handle->get(key);
}

std::optional<std::string> Storage::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void Storage::set(std::string_view key, std::string value) {
  std::lock_guard lock(mutex_);
  // Storing an equal text counts too.
  ++writes_;
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

std::uint64_t Storage::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace qel_core::runtime::storage
