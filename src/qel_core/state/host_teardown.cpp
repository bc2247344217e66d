#include "qel_core/state/host_teardown.h"

#include <utility>

#include "qel_core/state/core_state.h"
#include "qel_core/webview/downloads/shutdown.h"

namespace qel_core::state {

void release_reactive_runtime(std::unique_ptr<reactive::ReactiveRuntime> runtime) {
  if (!runtime) return;
  reactive::ReactiveRuntime* const previous = reactive::try_current_runtime();
  reactive::set_current_runtime(runtime.get());
  reactive::ReactiveRuntime& rt = *runtime;
  // By index, each part taken out of its slot before it is let go: what a
  // value's release does to the arena cannot leave a slot half released.
  for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].kind == reactive::NodeKind::Free || rt.nodes[i].disposed != 0) continue;
    { reactive::ValueRef value = std::exchange(rt.nodes[i].value, {}); }
    { reactive::ComputeRef compute = std::exchange(rt.nodes[i].compute, {}); }
    rt.nodes[i].sources.clear();
    if (i < rt.cleanups.size()) {
      // Dropped, never run.
      std::vector<reactive::CleanupBox> cleanups = std::exchange(rt.cleanups[i], {});
    }
    { reactive::ContextRef context = std::exchange(rt.cold(i).context, {}); }
    rt.nodes[i].disposed = 1;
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
