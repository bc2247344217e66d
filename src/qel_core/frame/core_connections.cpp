// A core state's connections to the layers above it (state/core_state.h,
// `connect_layers`): the frame pipeline is the top of the library and the
// one place that sees the services and its own phases together.
#include "qel_core/components/rows/teardown.h"
#include "qel_core/events/downloads/coordinator.h"
#include "qel_core/events/touch_routing.h"
#include "qel_core/frame/input_text_block.h"
#include "qel_core/frame/key_phase.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/frame/service_requests.h"
#include "qel_core/overlay/cancel_target.h"
#include "qel_core/overlay/hover.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/core_state.h"
#include "qel_util/log.h"

namespace qel_core::state {

void connect_layers(CoreState& core) {
  // Script calls, evaluations and renders are run by the core; the answers
  // they queue on the executor come back through its request runner.
  services::install_command_runner(core);
  if (core.executor) {
    core.executor->set_request_runner(
        [&core](executor::TaskRecord record) { frame::run_service_request(core, std::move(record)); });
  }
  // A script's download decision reaches the download coordinator.
  core.decide_download = events::downloads::decide_download_for_script;
  // A back press or a cancel closes the overlay the overlay layer picks.
  core.cancel_target = overlay::top_cancel_target;
  // Hover overlays open and close as element events pass.
  core.overlay_event_steps = overlay::make_hover_steps();
  // The script's gesture block is slot 0 of the platform's block, beside
  // the core's responder.
  core.dispatcher.set_script_block_observer(
      [&core](bool blocks, records::NodeId node) { events::set_native_block(core, 0, blocks, node); });
  // A disposed instance's pending method calls are answered at once.
  core.components.on_instance_disposed = [&core](records::NodeId id) { services::answer_calls_of_disposed(core, id); };
  // The orphans the dispatcher frees at the end of a turn go past the host
  // filter: the component runtime takes down what it keeps for them first
  // (their instances, effects and slot records), under the core's runtime.
  core.dispatcher.set_free_observer([&core](records::NodeId id) {
    if (core.components.instances.empty() && core.components.slot_records.empty() &&
        core.components.owner_hosts.empty() && core.components.modal_scopes.empty()) {
      return;
    }
    if (!core.reactive_runtime) return components::free_subtree(core.components, id);
    const reactive::RuntimeScope scope(*core.reactive_runtime);
    components::free_subtree(core.components, id);
  });
  // A list's content classes reach its content style.
  core.tree().class_context().list_content_part = [&core](std::uint32_t key) {
    core.dispatcher.apply_list_content_part(key);
  };
  // A list's direction reaches its row mirroring, a horizontal scroll
  // view's its offset and mirroring.
  core.tree().class_context().scroll_direction = [&core](std::uint32_t key) {
    core.dispatcher.apply_scroll_direction(key);
  };
  // A mounted input whose text style changed is measured again at once.
  core.tree().class_context().measure_input = [&core](std::uint32_t key) {
    frame::update_input_text_block(core, key);
    frame::update_text_block(core, key);
  };
  // env() values come from the windows' insets; the key phase restyles
  // their users when the insets move.
  core.tree().class_context().env_insets = frame::make_env_inset_host(core);
  // "0" is measured in the font the node's text would have, once per font.
  if (core.text_system) {
    core.tree().class_context().measure_zero = frame::cached_zero_width_measure(
        [system = core.text_system](const text::TextRunStyle& run) { return system->zero_width(run); });
  }
}

}  // namespace qel_core::state
