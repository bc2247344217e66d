#include "qel_core/frame/component_pass.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/services/calls.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/props/apply_binding.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/frame/frame_update.h"
#include "qel_util/log.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::frame {

namespace {

namespace r = reactive;
namespace components = components;

// The owner a component's view runs under: its object's owner, else the
// update owner of an instance without object.
r::OptionalHandle root_owner(components::ComponentInstance& instance) {
  if (auto* box = std::get_if<components::ComponentObjectBox>(&instance.object); box && box->object) {
    const r::OptionalHandle owner = box->object->owner();
    if (owner.present()) return owner;
  }
  return instance.update_owner;
}

std::string instance_name(const components::ComponentInstance& instance) {
  if (!instance.descriptor) return std::string(components::kListRowName);
  return std::string(components::short_type_name(instance.descriptor->type_name));
}

// The host of the live instance whose root owner is the owner or the
// nearest owner above it; none at a detached link or the top.
std::optional<records::NodeId> owning_host(const r::ReactiveRuntime& rt,
                                           const std::unordered_map<std::uint32_t, records::NodeId>& hosts,
                                           r::ReactiveHandle at) {
  while (rt.live(at)) {
    if (auto hit = hosts.find(at.index); hit != hosts.end()) return hit->second;
    const r::ReactiveHandle above = r::slot_owner_link(rt, at.index);
    if (above.index > r::kMaxSlotIndex) return std::nullopt;
    at = above;
  }
  return std::nullopt;
}

// Step 4: every failure the runtime recorded goes to a failure signal, the
// component it happened in, or the log. Answers whether there were any.
bool route_binding_failures(state::CoreState& core) {
  r::ReactiveRuntime& rt = *core.reactive_runtime;
  if (rt.failures.empty()) return false;
  std::vector<r::FailureEntry> taken = std::exchange(rt.failures, {});
  components::ComponentState& state = core.components;
  // Root owner index -> host, for the live instances with a live owner.
  std::unordered_map<std::uint32_t, records::NodeId> hosts;
  for (auto& [host, instance] : state.instances) {
    if (!instance) continue;
    const r::OptionalHandle owner = root_owner(*instance);
    if (owner.present() && rt.live(owner.handle())) hosts.emplace(owner.index, host);
  }
  for (r::FailureEntry& failure : taken) {
    const bool has_owner = failure.owner <= r::kMaxSlotIndex && failure.owner < rt.nodes.size();
    const r::ReactiveHandle owner_handle{failure.owner, has_owner ? r::slot_generation(rt, failure.owner) : 0};
    std::optional<records::NodeId> host;
    if (has_owner) host = owning_host(rt, hosts, owner_handle);
    components::ComponentInstance* instance = host ? state.find(*host) : nullptr;
    std::string name = instance ? instance_name(*instance) : std::string(kNoComponentName);
    if (has_owner && components::report_to_boundary(r::OptionalHandle::of(owner_handle),
                                                    components::FailureRecord{failure.text, name})) {
      continue;
    }
    if (instance) {
      components::run_in_instance(state, *host, std::move(failure.text));
    } else {
      QEL_ERROR(kScriptLogTarget, "{}{}", kBindingFailedText, failure.text);
    }
  }
  return true;
}

// Step 6: the host calls that waited for a busy host; answers whether one
// was delivered.
bool retry_waiting_calls(state::CoreState& core) {
  const std::size_t waiting = core.deferred_host_calls.size();
  if (waiting == 0) return false;
  qel_core::services::retry_host_calls(core);
  return core.deferred_host_calls.size() < waiting;
}

}  // namespace

void component_pass(state::CoreState& core) {
  components::ComponentState& state = core.components;
  components::CycleBudget budget;
  // The view operation pass takes one cycle of the budget each time it
  // runs, so one iteration here is one cycle of the shared budget.
  while (!budget.spent()) {
    // 1. The pending component updates: view ops, children snapshots,
    // insets and host callbacks.
    bool work = components::apply_view_ops(state, budget);
    // 2. Queued core tasks (component work and the executor's records);
    // running them is no work of its own.
    qel_core::services::run_queued_core_tasks(core);
    // 3. Host updates of the queued instances.
    work = components::run_queued_instances(state) || work;
    // 4. Failures of bindings.
    work = route_binding_failures(core) || work;
    // 5. Instances that waited for their element.
    work = components::retry_deferred_instances(state) || work;
    // 6. Host calls that waited for a busy host.
    work = retry_waiting_calls(core) || work;
    // 7. Another cycle while this one did work or left work behind.
    if (work || components::cycle_work_left(state) || !state.queued_instances.empty()) continue;
    // 8. After-render closures, once nothing else is left; what they
    // queue is picked up by the next cycle.
    if (core.executor && executor::run_after_render(*core.executor)) continue;
    // 9. The places whose containers changed show their filling where
    // their most recent container is.
    components::drain_place_changes(state);
    return;
  }
  components::report_cycle_cap(state);
  core.frame_needed = true;
}

}  // namespace qel_core::frame
