/*
 * Keeps two records in step: the queue of node ids and the queued flag in each instance's entry.
 * Queueing sets the flag as it appends the id, and a flush clears it before recomputing.
 */
#include "qel_core/components/instances/instance_updates.h"

#include "qel_core/state/core_state.h"

namespace qel_core::core::components::inline instances {

void queue_instance_update(CoreState& core, node_id::NodeId id) {
  auto it = core.instance_updates.instances.find(id);
  if (it == core.instance_updates.instances.end()) return;
  InstanceUpdateEntry& entry = it->second;
  if (!entry.keeps_derived_value || entry.queued) return;
  entry.queued = true;
  core.instance_updates.queue.push_back(id);
}

void flush_queued_instances(CoreState& core) {
  if (core.instance_updates.queue.empty()) return;
  // Walking a taken-out copy lets a recompute append to the live queue without invalidating this
  // loop.
  std::vector<node_id::NodeId> ids = std::exchange(core.instance_updates.queue, {});
  for (node_id::NodeId id : ids) {
    auto it = core.instance_updates.instances.find(id);
    if (it == core.instance_updates.instances.end() || !it->second.queued) continue;
    // Cleared before the recompute, so an instance that queues itself again meanwhile is accepted
    // for the next run.
    it->second.queued = false;
    if (it->second.keeps_derived_value && it->second.recompute) it->second.recompute();
  }
  // The storage goes back when nothing was queued meanwhile.
  ids.clear();
  if (core.instance_updates.queue.empty()) core.instance_updates.queue = std::move(ids);
}

}  // namespace qel_core::core::components::instances
