/*
 * Takes the queued work out in one exchange, within a scope on the given runtime, leaving an empty
 * value.
 */
#include "qel_core/core/components/queued_work.h"

namespace qel_core::core::components {

QueuedWork take_queued_work(element::reactive::ReactiveRuntime& runtime) {
  element::reactive::RuntimeScope scope(runtime);
  return std::exchange(element::reactive::current_runtime().queued_work, {});
}

}  // namespace qel_core::core::components
