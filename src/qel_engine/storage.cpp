#include "qel_engine/storage.h"

#include <map>
#include <mutex>

namespace qel_engine::storage {

std::shared_ptr<qel_core::storage::StorageBackend> backend_for(const std::optional<std::filesystem::path>& data_dir) {
  static std::mutex mutex;
  static auto* backends = new std::map<std::filesystem::path, std::weak_ptr<qel_core::storage::StorageBackend>>;
  const std::filesystem::path key = data_dir ? data_dir->lexically_normal() : std::filesystem::path();
  std::lock_guard lock(mutex);
  std::erase_if(*backends, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = backends->find(key); it != backends->end()) {
    if (std::shared_ptr<qel_core::storage::StorageBackend> held = it->second.lock()) return held;
  }
  std::shared_ptr<qel_core::storage::StorageBackend> made = std::make_shared<qel_core::storage::MemoryBackend>();
  (*backends)[key] = made;
  return made;
}

}  // namespace qel_engine::storage
