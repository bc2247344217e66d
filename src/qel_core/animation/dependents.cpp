/*
 * Drains the ids that changed since the last collection into the sets of affected nodes and of
 * views to update, to which each call only adds.
 */
#include "qel_core/animation/dependents.h"

#include <utility>

namespace qel_core::animation {

std::size_t collect_dependents(DependentGraph& graph) {
  // The swap trades buffers, so pending goes on with the queue's storage.
  graph.queue.swap(graph.pending);
  graph.pending.clear();
  graph.collected_changes = graph.changes;
  const std::size_t taken = graph.queue.size();
  for (const std::uint32_t id : graph.queue) {
    auto it = graph.dependents.find(id);
    if (it == graph.dependents.end()) continue;
    for (const std::uint32_t dependent : it->second) {
      graph.affected.insert(dependent);
      if (graph.bound_views.contains(dependent)) graph.views_to_update.insert(dependent);
    }
  }
  graph.queue.clear();
  return taken;
}

}  // namespace qel_core::animation
