#include "qel_core/components/props/listening.h"

#include "qel_core/components/instances/queued_work.h"
#include "qel_core/state/core_state.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_core::core::components::inline props {

namespace {

namespace r = element::reactive;

const ComponentInstance* instance_of(ComponentState& state, NodeId id, NodeId taken_id, const ComponentInstance* taken) {
  if (taken && id == taken_id) return taken;
  return state.find(id);
}

// The instance that shows the element: the node's instance, then the root
// components it is shown by; `id` ends at the showing instance's node.
const ComponentInstance& showing_instance(ComponentState& state, NodeId& id, NodeId taken_id,
                                          const ComponentInstance* taken) {
  const ComponentInstance* at = instance_of(state, id, taken_id, taken);
  if (!at) qel_util::invariant_stop(kNoEntryMessage);
  while (at->root_component) {
    const NodeId next = *at->root_component;
    const ComponentInstance* shown_by = instance_of(state, next, taken_id, taken);
    if (!shown_by) qel_util::invariant_stop(kNoEntryMessage);
    id = next;
    at = shown_by;
  }
  return *at;
}

// The instance above: the host whose view placed this one.
std::optional<NodeId> parent_of(const ComponentState& state, NodeId id, const ComponentInstance& instance) {
  if (instance.parent_view) return instance.parent_view;
  if (auto it = state.owner_hosts.find(id); it != state.owner_hosts.end() && it->second != id) return it->second;
  return std::nullopt;
}

}  // namespace

op_record::SetEventListening listen_command(ComponentState& state, NodeId node, uint8_t kind,
                                            const ComponentInstance* taken) {
  if (state.instances.empty() && !taken) qel_util::invariant_stop(kNoEntryMessage);
  NodeId showing_id = node;
  const ComponentInstance& showing = showing_instance(state, showing_id, node, taken);
  // Inherited: an instance on the way up listens on everything it hosts.
  bool inherited = false;
  NodeId at_id = showing_id;
  const ComponentInstance* at = &showing;
  // A walk never visits more instances than the table holds (a broken
  // parent chain cannot loop).
  for (size_t steps = 0; at && steps <= state.instances.size() + 1; ++steps) {
    if (at->subtree_listens[0].has(kind) || at->subtree_listens[1].has(kind)) {
      inherited = true;
      break;
    }
    std::optional<NodeId> parent = parent_of(state, at_id, *at);
    if (!parent) break;
    at_id = *parent;
    at = instance_of(state, at_id, node, taken);
  }
  const bool component = inherited || (showing.own_listens && showing.own_listens->has(kind));
  bool application = set_component_listen_bit(state, showing_id, kind, component);
  // The script's listening on the host element keeps the kind on.
  if (const ComponentInstance* own = instance_of(state, node, node, taken)) {
    application = application || own->listened_events.has(kind);
  }
  return op_record::SetEventListening{node, kind, static_cast<uint8_t>(component || application ? 1 : 0)};
}

bool set_component_listen_bit(ComponentState& state, NodeId node, uint8_t kind, bool on) {
  auto it = state.slot_records.find(node);
  if (it == state.slot_records.end()) return false;
  it->second.listened.set(kind, on);
  return it->second.other.has(kind);
}

bool deliver_event(CoreState& core, NodeId node, uint8_t kind, const element_event::EventPayload& payload) {
  ComponentState& state = core.components;
  if (state.instances.empty()) return false;
  NodeId host = node;
  if (auto it = state.owner_hosts.find(node); it != state.owner_hosts.end()) host = it->second;
  if (!state.find(host)) return false;
  // The list is looked up again after every handler: a handler may change
  // the instance's tables, or take the instance away.
  for (size_t index = 0;; ++index) {
    ComponentInstance* instance = state.find(host);
    if (!instance) break;
    auto list = instance->handler_table.find(node);
    if (list == instance->handler_table.end()) break;
    while (index < list->second.size() && list->second[index].event_kind != kind) ++index;
    if (index >= list->second.size()) break;
    const HandlerEntry entry = list->second[index];
    if (!entry.handler) continue;
    if (!entry.owner.present()) {
      entry.handler->call(payload);
    } else if (element::owner::is_live_handle(entry.owner)) {
      const r::EnterOwnerGuard guard = r::enter_owner(entry.owner);
      entry.handler->call(payload);
      r::restore_owner(guard);
    }
    drain_queued_work(*core.reactive_runtime);
    if (state.instances.empty()) break;
  }
  return true;
}

}  // namespace qel_core::core::components::props
