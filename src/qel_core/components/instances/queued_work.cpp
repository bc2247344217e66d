/*
 * Moves a runtime's queued work out as a batch before running it, so an item that queues more
 * appends to the runtime's list and not to the vector being walked.
 */
#include "qel_core/components/instances/queued_work.h"

namespace qel_core::core::components::inline instances {

QueuedWork take_queued_work(element::reactive::ReactiveRuntime& runtime) {
  element::reactive::RuntimeScope scope(runtime);
  return std::exchange(element::reactive::current_runtime().queued_work, {});
}

void drain_queued_work(element::reactive::ReactiveRuntime& runtime) {
  for (QueuedWork work = take_queued_work(runtime); !work.empty(); work = take_queued_work(runtime)) {
    element::reactive::RuntimeScope scope(runtime);
    for (auto& [id, item] : work) {
      if (item) item();
    }
  }
}

}  // namespace qel_core::core::components::instances
