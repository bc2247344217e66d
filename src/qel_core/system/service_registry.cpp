/*
 * Keeps service states in a plain list searched from the front, with a flag that stops any lookup
 * or append made during an append.
 */
#include "qel_core/system/service_registry.h"

#include <utility>

#include "qel_util/panic.h"

namespace qel_core::system {

std::shared_ptr<void> ServiceRegistry::find(qel_util::TypeId filed, qel_util::TypeId stored) {
  if (writing_) qel_util::invariant_stop(kRegistryInUse);
  for (const Entry& entry : entries_) {
    if (!(entry.filed == filed)) continue;
    // Callers cast the untyped pointer to the type they asked for, so a mismatch must stop here.
    if (!(entry.stored == stored)) qel_util::invariant_stop(kWrongFiledType);
    return entry.state;
  }
  return nullptr;
}

void ServiceRegistry::append(std::shared_ptr<void> state, qel_util::TypeId filed, qel_util::TypeId stored,
                             Teardown teardown) {
  if (writing_) qel_util::invariant_stop(kRegistryInUse);
  writing_ = true;
  entries_.push_back(Entry{std::move(state), filed, stored, std::move(teardown)});
  writing_ = false;
}

void ServiceRegistry::run_teardown() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    // The hook is taken out before it runs, so a nested or later teardown cannot run it twice; the
    // entry and its state stay in the list.
    if (Teardown hook = std::exchange(it->teardown, nullptr)) hook(it->state);
  }
}

}  // namespace qel_core::system
