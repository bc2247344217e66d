// Component instances queued for an update of their derived value: a
// component whose instance keeps a value derived from its props marks it
// queued once, and the queue is run before the next event delivery.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::components::inline instances {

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
  std::unordered_map<node_id::NodeId, InstanceUpdateEntry> instances;
  std::vector<node_id::NodeId> queue;
};

// Queues the instance of `id` once, when it exists and keeps a derived
// value.
void queue_instance_update(CoreState& core, node_id::NodeId id);

// Runs the queue: each instance still marked queued is unmarked and, when it
// keeps a derived value, recomputed. Instances queued while it runs wait
// for the next call.
void flush_queued_instances(CoreState& core);

}  // namespace qel_core::core::components::instances
