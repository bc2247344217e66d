// Taking the component work that the reactive runtime queued.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "qel_core/reactive/reactive.h"

namespace qel_core::core::components::inline instances {

using QueuedWork = std::vector<std::pair<uint32_t, std::move_only_function<void()>>>;

// With `runtime` installed as the thread's runtime for the while, takes its
// queued component work out, leaving an empty list, and puts the previous
// runtime back. A thread without the runtime slot is a broken invariant.
QueuedWork take_queued_work(element::reactive::ReactiveRuntime& runtime);

// Runs the queued component work in order, taking the list again until it
// stays empty (work may queue more work). An item without work is skipped;
// the items after it still run.
void drain_queued_work(element::reactive::ReactiveRuntime& runtime);

}  // namespace qel_core::core::components::instances
