#include "qel_core/state/core_state.h"

#include "qel_core/ambient/text_engine.h"
#include "qel_core/components/props/component_props.h"
#include "qel_util/panic.h"

namespace qel_core::state {

CoreState::CoreState(reactive::ReactiveRuntime& runtime, std::shared_ptr<executor::TaskExecutor> executor_in,
                     text::SharedTextSystem text_system_in, CoreSettings settings_in)
    : dispatcher(settings_in.dispatcher),
      reactive_runtime(&runtime),
      executor(std::move(executor_in)),
      text_system(std::move(text_system_in)),
      settings(settings_in),
      window_size{settings_in.window_width, settings_in.window_height},
      device_scale(settings_in.device_scale),
      quit_mode(settings_in.quit_mode) {
  std::optional<std::uint32_t> root = dispatcher.key_of(records::kRootNode);
  if (!root) qel_util::invariant_stop("root layout");
  root_key = *root;
  component_props = components::make_component_props(components);
  dispatcher.set_component_props(component_props.get());
  // The core sets the runtime's executor (element refs and frame waits
  // reach it through the runtime).
  if (!runtime.executor) runtime.executor = executor;
  // And its text engine: the platform's measuring, once the engine hands
  // it over.
  ambient::set_text_engine(runtime, &text_measurer);
  // A request of the core's queue that nobody waits for any more stops.
  core_requests.set_release_hook([this](std::uint32_t id) {
    if (request_host) request_host->cancel_request(net::kCoreQueue, id);
  });
  if (settings.terminal) tree().layout_tree().set_terminal(settings.terminal);
  windows.emplace(records::kRootNode, WindowRecord{});
  // The elements the dispatcher makes itself take ids from the core's one
  // counter.
  dispatcher.set_node_id_source([this] { return components.take_node_id(); });
  // The environment the core starts from: the window it was made for.
  environment.window_size = {settings.window_width, settings.window_height};
  environment.pixel_ratio = settings.device_scale;
  text_pixel_ratio = settings.device_scale > 0 ? settings.device_scale : 1.0f;
  perf_trace = settings.perf_trace;
  connect_layers(*this);
}

CoreState::~CoreState() {
  release_pending_work(*this);
  ambient::clear_text_engine(*reactive_runtime, &text_measurer);
}

std::pair<std::uint64_t, std::uint64_t> node_counts(const CoreState& core) {
  return {core.dispatcher.live_nodes(), core.tree().layout_tree().size()};
}

}  // namespace qel_core::state
