/*
 * Puts a host object on a node, either into an instance that already holds one or as a new
 * instance record, and packs a slot's name, host and value into a builder payload.
 */
#include "qel_core/components/instances/host_object.h"

namespace qel_core::components::inline instances {

void attach_host(ComponentState& state, NodeId node, qel_util::Rc<HostObject> host) {
  if (!state.dispatcher().is_live(node)) return;
  if (ComponentInstance* instance = state.find(node)) {
    // An instance of another kind drops the new host, yet its node is still marked pending.
    if (auto* attached = std::get_if<AttachedHost>(&instance->object)) attached->object = std::move(host);
    state.mark_node_pending(node);
    return;
  }
  state.put(node, new_instance_record(AttachedHost{0, std::move(host)}, nullptr, state.dispatcher().child_ids(node),
                                      std::nullopt));
  state.queue_instance(node);
}

ElementBuilder slot_with_value(StrRef name, qel_util::Rc<HostObject> host, PlainValueRecord value) {
  ElementBuilder builder;
  builder.element_kind = std::nullopt;
  builder.payload = SlotWithValuePayload{std::make_shared<SlotValue>(SlotValue{std::move(name), std::move(host), value})};
  return builder;
}

}  // namespace qel_core::components::instances
