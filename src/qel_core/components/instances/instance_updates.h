// Component instances queued for an update of their derived value: a
// component whose instance keeps a value derived from its props marks it
// queued once, and the queue is run before the next event delivery.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::components::inline instances {

// What the instance of a component keeps for its updates.
struct InstanceUpdateEntry {
  // The instance keeps a value derived from its props in a signal.
  bool keeps_derived_value = false;
  bool queued = false;
  // Recomputes the derived value and stores it into its signal while the
  // signal lives.
  std::move_only_function<void()> recompute;
};

struct InstanceUpdates {
  std::unordered_map<records::NodeId, InstanceUpdateEntry> instances;
  std::vector<records::NodeId> queue;
};

}  // namespace qel_core::components::instances
