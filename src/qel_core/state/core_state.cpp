#include "qel_core/state/core_state.h"

#include "qel_core/services/calls.h"
#include "qel_core/components/props/component_props.h"
#include "qel_core/services/fetches.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/frame/transitions/shared_transitions.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::core {

CoreState::CoreState(element::reactive::ReactiveRuntime& runtime,
                     std::shared_ptr<element::task::TaskExecutor> executor_in,
                     text::SharedTextSystem text_system_in, CoreSettings settings_in)
    : dispatcher(settings_in.dispatcher),
      reactive_runtime(&runtime),
      executor(std::move(executor_in)),
      text_system(std::move(text_system_in)),
      settings(settings_in),
      window_size{settings_in.window_width, settings_in.window_height},
      device_scale(settings_in.device_scale),
      quit_mode(settings_in.quit_mode) {
  std::optional<std::uint32_t> root = dispatcher.key_of(node_id::kRootNode);
  if (!root) qel_util::invariant_stop("root layout");
  root_key = *root;
  component_props = components::make_component_props(*this);
  dispatcher.set_component_props(component_props.get());
  // The core sets the runtime's executor (element refs and frame waits
  // reach it through the runtime).
  if (!runtime.executor) runtime.executor = executor;
  // Script calls, evaluations and renders are run by the core; the answers
  // they queue on the executor come back through its request runner.
  components::install_command_runner(*this);
  if (executor) {
    executor->set_request_runner([this](element::task::TaskRecord record) {
      if (frame::transitions::run_transition_record(*this, record)) return;
      if (components::run_core_record(*this, record)) return;
      if (fetches::run_record(*this, record)) return;
      QEL_DEBUG(components::kCallsLogTarget, "no runner takes a task record of kind {}",
                static_cast<unsigned>(record.kind));
    });
  }
  // A request of the core's queue that nobody waits for any more stops.
  core_requests.set_release_hook([this](std::uint32_t id) {
    if (request_host) request_host->cancel_request(net::core_requests::kCoreQueue, id);
  });
  if (settings.terminal) tree().layout_tree().set_terminal(settings.terminal);
  windows.emplace(node_id::kRootNode, WindowRecord{});
  // The elements the dispatcher makes itself take ids from the core's one
  // counter.
  dispatcher.set_node_id_source([this] { return components.take_node_id(); });
  // The environment the core starts from: the window it was made for.
  environment.window_size = {settings.window_width, settings.window_height};
  environment.pixel_ratio = settings.device_scale;
  text_pixel_ratio = settings.device_scale > 0 ? settings.device_scale : 1.0f;
  perf_trace = settings.perf_trace;
  // "0" is measured in the font the node's text would have.
  if (text_system) {
    tree().class_context().measure_zero = [system = text_system](const ElementTree& tree, std::uint32_t parent,
                                                                 const style::ComputedStyle& own) {
      return system->zero_width(frame::run_style_under(tree, parent, own));
    };
  }
}

CoreState::~CoreState() = default;

std::pair<std::uint64_t, std::uint64_t> node_counts(const CoreState& core) {
  return {core.dispatcher.live_nodes(), core.tree().layout_tree().size()};
}

}  // namespace qel_core::core
