// The files the user handed the application by dropping or pasting them on
// a window: a per-runtime list of (given path, canonical path) pairs, newest
// last, at most kMaxDroppedFiles, kept in the runtime's service registry.
// A dropped file is readable by its exact path without any fs grant (the
// file-system check consults this list first). Engine thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/system/service_registry.h"

namespace qel_core::access {

inline constexpr std::size_t kMaxDroppedFiles = 4096;

struct DroppedFile {
  // The path as the drop gave it, in normal form.
  std::string normalised;
  // Links resolved.
  std::string canonical;
  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

struct DroppedFiles {
  std::vector<DroppedFile> records;  // oldest first
};

// The runtime's list, made empty on first use.
std::shared_ptr<DroppedFiles> dropped_files_of(system::ServiceRegistry& registry);

}  // namespace qel_core::access
