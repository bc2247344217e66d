// A core state's connections to the layers above it (state/core_state.h,
// `connect_layers`): the frame pipeline is the top of the library and the
// one place that sees the services and its own phases together.
#include "qel_core/components/rows/teardown.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/frame/transitions/shared_transitions.h"
#include "qel_core/services/calls.h"
#include "qel_core/services/fetches.h"
#include "qel_core/services/request_rows.h"
#include "qel_core/state/core_state.h"
#include "qel_util/log.h"

namespace qel_core::state {

void connect_layers(CoreState& core) {
  // Script calls, evaluations and renders are run by the core; the answers
  // they queue on the executor come back through its request runner.
  services::install_command_runner(core);
  if (core.executor) {
    core.executor->set_request_runner([&core](executor::TaskRecord record) {
      if (frame::transitions::run_transition_record(core, record)) return;
      if (services::run_core_record(core, record)) return;
      if (services::run_record(core, record)) return;
      if (services::run_request_row(core, record)) return;
      QEL_DEBUG(services::kCallsLogTarget, "no runner takes a task record of kind {}",
                static_cast<unsigned>(record.kind));
    });
  }
  // The orphans the dispatcher frees at the end of a turn go past the host
  // filter: the component runtime takes down what it keeps for them first
  // (their instances, effects and slot records), under the core's runtime.
  core.dispatcher.set_free_observer([&core](records::NodeId id) {
    if (core.components.instances.empty() && core.components.slot_records.empty() &&
        core.components.owner_hosts.empty()) {
      return;
    }
    if (!core.reactive_runtime) return components::free_subtree(core.components, id);
    const reactive::RuntimeScope scope(*core.reactive_runtime);
    components::free_subtree(core.components, id);
  });
  // "0" is measured in the font the node's text would have.
  if (core.text_system) {
    core.tree().class_context().measure_zero = [system = core.text_system](const tree::ElementTree& tree,
                                                                           std::uint32_t parent,
                                                                           const style::ComputedStyle& own) {
      return system->zero_width(frame::run_style_under(tree, parent, own));
    };
  }
}

}  // namespace qel_core::state
