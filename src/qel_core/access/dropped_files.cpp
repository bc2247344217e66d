/*
 * Looks the drop list up in the registry by its type alone.
 */
#include "qel_core/access/dropped_files.h"

namespace qel_core::access {

std::shared_ptr<DroppedFiles> dropped_files_of(system::ServiceRegistry& registry) {
  return registry.service_of<DroppedFiles>();
}

}  // namespace qel_core::access
