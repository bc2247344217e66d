// The engine's storage backends: the backend that each runtime's app
// storage persists its changes through, one per data directory, so that
// the runtimes of one application share one store.
//
// Until the storage thread writes `storage.json`, the backend keeps the
// map in memory: it lives while a runtime's store holds it, and what it
// holds is lost when the process ends.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "qel_core/storage/shared_storage.h"

namespace qel_engine::storage {

// The backend of the data directory `data_dir` (none: the runs without
// one share theirs): the one a live store already uses, else a new one.
std::shared_ptr<qel_core::storage::StorageBackend> backend_for(const std::optional<std::filesystem::path>& data_dir);

}  // namespace qel_engine::storage
