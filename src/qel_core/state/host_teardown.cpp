#include "qel_core/state/host_teardown.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/webview/downloads/shutdown.h"

namespace qel_core::state {

void release_reactive_runtime(std::unique_ptr<reactive::ReactiveRuntime> runtime) {
  if (!runtime) return;
  reactive::ReactiveRuntime* const previous = reactive::try_current_runtime();
  reactive::set_current_runtime(runtime.get());
  reactive::ReactiveRuntime& rt = *runtime;
  // First every live node is marked disposed and loses its cleanups, which
  // are dropped without running: a value let go below that disposes another
  // node then finds nothing to run.
  std::vector<std::uint32_t> live;
  for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].kind == reactive::NodeKind::Free || rt.nodes[i].disposed != 0) continue;
    live.push_back(static_cast<std::uint32_t>(i));
    rt.nodes[i].disposed = 1;
    if (i < rt.cleanups.size()) std::vector<reactive::CleanupBox> dropped = std::exchange(rt.cleanups[i], {});
  }
  // Then their values, computations, sources and contexts, each taken out of
  // its slot before it is let go (by index: a release may grow the arena).
  for (const std::uint32_t i : live) {
    { reactive::ValueRef value = std::exchange(rt.nodes[i].value, {}); }
    { reactive::ComputeRef compute = std::exchange(rt.nodes[i].compute, {}); }
    rt.nodes[i].sources.clear();
    { reactive::ContextRef context = std::exchange(rt.cold(i).context, {}); }
  }
  rt.instances.clear();
  rt.queued_work.clear();
  reactive::set_current_runtime(previous == runtime.get() ? nullptr : previous);
  runtime.reset();
}

void release_pending_work(CoreState& core) {
  // Dropping an entry drops its time-out task from the executor and its
  // reply unanswered.
  core.web_evaluations.pending.clear();
  core.canvas_renders.pending.clear();
  webview::downloads::shutdown(core.downloads);
}

}  // namespace qel_core::state
