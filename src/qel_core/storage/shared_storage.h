// The application's key-value storage: texts under text keys, kept in one
// in-memory store per storage backend and shared by every runtime of the
// process that uses that backend.
//
// A `SharedStorage` loads its map from the backend once, at the first
// operation, and hands each change to the backend before it keeps it. Its
// lock guards every field and is held across the backend's calls, so the
// backend sees the changes in the order the store makes them. The keys and
// values together may take at most 5,242,880 bytes. Each runtime has a
// storage id; a change is sent to the change subscribers of every other
// runtime, never back to the runtime that made it.
//
// Each runtime reaches its store through a service slot of its reactive
// runtime: the engine fills it at start from the per-backend registry, and
// an operation that finds none makes a store of its own without a backend.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/executor/requests.h"

namespace qel_core::reactive {
struct ReactiveRuntime;
}  // namespace qel_core::reactive

namespace qel_core::storage {

inline constexpr std::string_view kStorageLogTarget = "qel_core::storage";
inline constexpr std::uint64_t kStorageQuota = 5'242'880;
inline constexpr const char* kStorageUnreadable = "the app's storage could not be read: {}";
inline constexpr const char* kStorageRefused = "the app's storage refused {}: {}";
inline constexpr const char* kStorageUnwritten = "the app's storage could not be written: {}";
inline constexpr const char* kStorageOverQuota = "storage is full: {} bytes would exceed the quota of 5242880";
inline constexpr const char* kStorageDeviceRefused = "storage is full: the device refused to keep {} bytes";
inline constexpr const char* kStorageQuotaCode = "ERR_QEL_QUOTA_EXCEEDED";

// Keys in the order of their UTF-8 bytes (a prefix before the longer key).
using StorageMap = std::map<std::string, std::string, std::less<>>;

struct StorageChange {
  enum class Kind : std::uint8_t { Set, Removed, Cleared };
  Kind kind = Kind::Cleared;
  std::string key;    // Set, Removed
  std::string value;  // Set
  friend bool operator==(const StorageChange&, const StorageChange&) = default;
};

// Where a store's map is kept between runs.
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;
  // The stored map, none when nothing is stored, or the failure's text.
  virtual std::expected<std::optional<StorageMap>, std::string> load() = 0;
  // Keeps one change; the failure's text when it cannot.
  virtual std::optional<std::string> write(const StorageChange& change) = 0;
  // Whether another process may change what the backend keeps meanwhile (a
  // file that a second runner of the app writes too). Its store then hands
  // on every set, removal and clear, even one that changes nothing in its
  // own map: the kept copy may differ from that map by then.
  virtual bool shared_with_other_processes() const { return false; }
};

// A backend that keeps the map in memory, for as long as it lives.
class MemoryBackend final : public StorageBackend {
 public:
  std::expected<std::optional<StorageMap>, std::string> load() override;
  std::optional<std::string> write(const StorageChange& change) override;
  // How many changes it took.
  std::uint64_t writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<StorageMap> map_;
  std::uint64_t writes_ = 0;
};

// The receiving end of one runtime's changes: an unbounded queue, and the
// waker of the task that drains it. Any thread may push.
class ChangeSubscriber {
 public:
  void push(StorageChange change);
  // The oldest change, or none (and the waker is kept for the next push).
  std::optional<StorageChange> take(const executor::Waker& waker);

 private:
  std::mutex mutex_;
  std::deque<StorageChange> queue_;
  executor::Waker waker_;
};

// Why a write was refused, with the total it would have made.
struct StorageRefusal {
  std::uint64_t total = 0;
  bool over_quota = true;
  friend bool operator==(const StorageRefusal&, const StorageRefusal&) = default;
};

class SharedStorage {
 public:
  explicit SharedStorage(std::shared_ptr<StorageBackend> backend = nullptr) : backend_(std::move(backend)) {}

  std::optional<std::string> get(std::string_view key);
  std::vector<std::string> keys();
  // `caller` is the writing runtime's storage id.
  std::expected<void, StorageRefusal> set(std::uint64_t caller, std::string_view key, std::string_view value);
  // The backend's failure text when it refused the change, which then is
  // not made.
  std::optional<std::string> remove(std::uint64_t caller, std::string_view key);
  std::optional<std::string> clear(std::uint64_t caller);
  void subscribe(const std::shared_ptr<ChangeSubscriber>& subscriber, std::uint64_t owner);
  // The bytes of all keys and values.
  std::uint64_t total();
  const std::shared_ptr<StorageBackend>& backend() const { return backend_; }

 private:
  void load_once();
  void send(std::uint64_t caller, const StorageChange& change);
  std::optional<std::string> write_change(const StorageChange& change);

  std::mutex mutex_;
  bool loaded_ = false;
  StorageMap map_;
  std::vector<std::pair<std::weak_ptr<ChangeSubscriber>, std::uint64_t>> subscribers_;
  std::shared_ptr<StorageBackend> backend_;
  std::uint64_t total_ = 0;
};

// The error a refused write rejects with.
executor::ServiceError storage_full_error(const StorageRefusal& refusal);

// The next storage id of the process (never 0).
std::uint64_t next_storage_id();

// The store of `backend`: the one another runtime of the process already
// shares, else a new empty one. The registry holds both only weakly.
std::shared_ptr<SharedStorage> shared_storage_for(const std::shared_ptr<StorageBackend>& backend);

// A runtime's share of its store, and its storage id.
struct RuntimeStorage {
  std::shared_ptr<SharedStorage> storage;
  std::uint64_t id = 0;
};

// Gives the runtime the store of `backend` and a fresh storage id.
void attach_runtime_storage(reactive::ReactiveRuntime& runtime, const std::shared_ptr<StorageBackend>& backend);
// The runtime's store; a runtime without one gets a store of its own
// without a backend, which it keeps.
const RuntimeStorage& runtime_storage(reactive::ReactiveRuntime& runtime);

}  // namespace qel_core::storage
