/*
 * Keeps key-value texts in a map under one lock, with an optional backend behind it. The first
 * read or change loads the map. A change goes to the backend first, and only once accepted does it
 * alter the map and the total and reach the subscribers of other runtimes. A process-wide registry
 * lets runtimes with the same backend share one store, and each runtime holds its store and id in
 * a service slot.
 */
#include "qel_core/storage/shared_storage.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "qel_core/reactive/reactive.h"
#include "qel_util/log.h"
#include "qel_util/quoted.h"

namespace qel_core::storage {

namespace {

std::atomic<std::uint64_t> g_storage_ids{0};

std::uint64_t entry_bytes(std::string_view key, std::string_view value) { return key.size() + value.size(); }

// The process-wide registry: (backend, store) pairs, both held weakly.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::weak_ptr<StorageBackend>, std::weak_ptr<SharedStorage>>> pairs;
};
Registry& registry() {
  // Never deleted, so a call during static destruction still finds a valid mutex.
  static Registry* held = new Registry;  // lives as long as the process
  return *held;
}

}  // namespace

std::expected<std::optional<StorageMap>, std::string> MemoryBackend::load() {
  std::lock_guard lock(mutex_);
  return map_;
}

std::optional<std::string> MemoryBackend::write(const StorageChange& change) {
  std::lock_guard lock(mutex_);
  ++writes_;
  // The first write of any kind creates the map, so after a mere removal load gives an empty map
  // rather than none.
  if (!map_) map_.emplace();
  switch (change.kind) {
    case StorageChange::Kind::Set: map_->insert_or_assign(change.key, change.value); break;
    case StorageChange::Kind::Removed: map_->erase(change.key); break;
    case StorageChange::Kind::Cleared: map_->clear(); break;
  }
  return std::nullopt;
}

std::uint64_t MemoryBackend::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void ChangeSubscriber::push(StorageChange change) {
  executor::Waker waker;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(change));
    waker = waker_;
  }
  // Woken after the lock is released, because a waker that runs its task at once would lock the
  // same mutex in take.
  waker.wake();
}

std::optional<StorageChange> ChangeSubscriber::take(const executor::Waker& waker) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    // The waker is stored under the lock that push takes, so no change can slip in between the
    // empty check and the registration. Only an empty queue registers it: a task has to take until
    // it gets none before it waits.
    if (!waker_.will_wake(waker)) waker_ = waker;
    return std::nullopt;
  }
  StorageChange change = std::move(queue_.front());
  queue_.pop_front();
  return change;
}

// The caller holds mutex_. The flag is set before the load, so a failed load is logged once and
// not retried, and the store goes on with an empty map.
void SharedStorage::load_once() {
  if (loaded_) return;
  loaded_ = true;
  if (!backend_) return;
  std::expected<std::optional<StorageMap>, std::string> loaded = backend_->load();
  if (!loaded) {
    QEL_WARN(kStorageLogTarget, fmt::runtime(kStorageUnreadable), loaded.error());
    return;
  }
  if (!*loaded) return;
  map_ = std::move(**loaded);
  total_ = 0;
  for (const auto& [key, value] : map_) total_ += entry_bytes(key, value);
}

std::optional<std::string> SharedStorage::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  load_once();
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SharedStorage::keys() {
  std::lock_guard lock(mutex_);
  load_once();
  std::vector<std::string> out;
  out.reserve(map_.size());
  for (const auto& entry : map_) out.push_back(entry.first);
  return out;
}

std::expected<void, StorageRefusal> SharedStorage::set(std::uint64_t caller, std::string_view key,
                                                       std::string_view value) {
  std::lock_guard lock(mutex_);
  load_once();
  auto it = map_.find(key);
  const std::uint64_t old_bytes = it == map_.end() ? 0 : entry_bytes(key, it->second);
  // The old entry is part of total_, so adding before subtracting cannot wrap below zero. With a
  // total of 100, replacing a 3-byte value under a 2-byte key by a 10-byte one gives 100 + 12 - 5
  // = 107. A total of exactly the quota is still accepted.
  const std::uint64_t new_total = total_ + entry_bytes(key, value) - old_bytes;
  // Checked before the unchanged case: a store loaded over the quota takes
  // no write that leaves it there.
  if (new_total > kStorageQuota) return std::unexpected(StorageRefusal{new_total, true});
  const bool unchanged = it != map_.end() && it->second == value;
  if (unchanged && !(backend_ && backend_->shared_with_other_processes())) return {};
  StorageChange change{StorageChange::Kind::Set, std::string(key), std::string(value)};
  if (backend_) {
    if (std::optional<std::string> refused = backend_->write(change)) {
      QEL_WARN(kStorageLogTarget, fmt::runtime(kStorageRefused), qel_util::quoted(key), *refused);
      return std::unexpected(StorageRefusal{new_total, false});
    }
  }
  // Reached only with a backend shared between processes: the kept copy has been written again,
  // but this map stays as it was, so no subscriber is told.
  if (unchanged) return {};
  // Sent before the map is updated, because the update moves the texts out of the change.
  send(caller, change);
  if (it == map_.end()) {
    map_.emplace(std::move(change.key), std::move(change.value));
  } else {
    it->second = std::move(change.value);
  }
  total_ = new_total;
  return {};
}

std::optional<std::string> SharedStorage::remove(std::uint64_t caller, std::string_view key) {
  std::lock_guard lock(mutex_);
  load_once();
  auto it = map_.find(key);
  if (it == map_.end()) {
    if (!backend_ || !backend_->shared_with_other_processes()) return std::nullopt;
    // Another process may have set the key in the kept copy.
    return write_change(StorageChange{StorageChange::Kind::Removed, std::string(key), {}});
  }
  const StorageChange change{StorageChange::Kind::Removed, it->first, {}};
  if (std::optional<std::string> refused = write_change(change)) return refused;
  // Must come before the erase, which destroys the entry that the iterator points to.
  total_ -= entry_bytes(key, it->second);
  map_.erase(it);
  send(caller, change);
  return std::nullopt;
}

std::optional<std::string> SharedStorage::clear(std::uint64_t caller) {
  std::lock_guard lock(mutex_);
  load_once();
  const StorageChange change{StorageChange::Kind::Cleared, {}, {}};
  if (map_.empty()) {
    if (!backend_ || !backend_->shared_with_other_processes()) return std::nullopt;
    // Another process may have set keys in the kept copy.
    return write_change(change);
  }
  if (std::optional<std::string> refused = write_change(change)) return refused;
  map_.clear();
  total_ = 0;
  send(caller, change);
  return std::nullopt;
}

// Held weakly: the subscriber's owner keeps it alive. It gets only changes made from now on, and
// the owner id is what send compares with the caller.
void SharedStorage::subscribe(const std::shared_ptr<ChangeSubscriber>& subscriber, std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  subscribers_.emplace_back(subscriber, owner);
}

std::uint64_t SharedStorage::total() {
  std::lock_guard lock(mutex_);
  load_once();
  return total_;
}

// A returned text means the caller must leave the map and total alone. Having no backend counts as
// success.
std::optional<std::string> SharedStorage::write_change(const StorageChange& change) {
  if (!backend_) return std::nullopt;
  std::optional<std::string> failed = backend_->write(change);
  if (failed) QEL_WARN(kStorageLogTarget, fmt::runtime(kStorageUnwritten), *failed);
  return failed;
}

// Runs with mutex_ held, which keeps every queue in the order of the changes. A waker must
// therefore not call back into this store on the same thread.
void SharedStorage::send(std::uint64_t caller, const StorageChange& change) {
  std::erase_if(subscribers_, [](const auto& entry) { return entry.first.expired(); });
  // Expired entries are dropped here, so the list needs no unsubscribe call.
  std::vector<std::shared_ptr<ChangeSubscriber>> targets;
  for (const auto& [weak, owner] : subscribers_) {
    if (owner == caller) continue;
    if (std::shared_ptr<ChangeSubscriber> held = weak.lock()) targets.push_back(std::move(held));
  }
  for (const std::shared_ptr<ChangeSubscriber>& target : targets) target->push(change);
}

executor::ServiceError storage_full_error(const StorageRefusal& refusal) {
  executor::ServiceError error;
  // Both kinds of refusal carry the same code, and only the message tells them apart.
  error.message = fmt::format(fmt::runtime(refusal.over_quota ? kStorageOverQuota : kStorageDeviceRefused),
                              refusal.total);
  qel_core::system::set_error_prop(error, "code", std::string(kStorageQuotaCode));
  return error;
}

// fetch_add returns the old value, so the first id is 1. Relaxed order is enough since the ids
// only have to differ.
std::uint64_t next_storage_id() { return g_storage_ids.fetch_add(1, std::memory_order_relaxed) + 1; }

std::shared_ptr<SharedStorage> shared_storage_for(const std::shared_ptr<StorageBackend>& backend) {
  Registry& held = registry();
  // Held from the search to the insertion, so two runtimes starting together with one backend get
  // the same store. The store owns its backend, so a pair lasts as long as someone holds the
  // store.
  std::lock_guard lock(held.mutex);
  std::erase_if(held.pairs, [](const auto& pair) { return pair.first.expired() || pair.second.expired(); });
  for (const auto& [weak_backend, weak_storage] : held.pairs) {
    if (weak_backend.lock() != backend) continue;
    if (std::shared_ptr<SharedStorage> storage = weak_storage.lock()) return storage;
  }
  auto storage = std::make_shared<SharedStorage>(backend);
  held.pairs.emplace_back(backend, storage);
  return storage;
}

namespace {

constexpr reactive::TypeId kStorageSlot = reactive::type_id<RuntimeStorage>();

const RuntimeStorage* find_slot(reactive::ReactiveRuntime& runtime) {
  for (const auto& [type, record] : runtime.services) {
    if (type == kStorageSlot) return static_cast<const RuntimeStorage*>(record.get());
  }
  return nullptr;
}

// Replaces the runtime's record, so a reference handed out earlier may dangle afterwards. The
// returned one stays valid when the services vector grows, as the record lives on the heap.
const RuntimeStorage& file_slot(reactive::ReactiveRuntime& runtime, std::shared_ptr<SharedStorage> storage) {
  auto record = std::make_shared<const RuntimeStorage>(RuntimeStorage{std::move(storage), next_storage_id()});
  const RuntimeStorage& out = *record;
  std::erase_if(runtime.services, [](const auto& entry) { return entry.first == kStorageSlot; });
  runtime.services.emplace_back(kStorageSlot, std::move(record));
  return out;
}

}  // namespace

void attach_runtime_storage(reactive::ReactiveRuntime& runtime, const std::shared_ptr<StorageBackend>& backend) {
  (void)file_slot(runtime, shared_storage_for(backend));
}

const RuntimeStorage& runtime_storage(reactive::ReactiveRuntime& runtime) {
  if (const RuntimeStorage* held = find_slot(runtime)) return *held;
  // This store is not put in the registry, so no other runtime can find it there.
  return file_slot(runtime, std::make_shared<SharedStorage>());
}

}  // namespace qel_core::storage
